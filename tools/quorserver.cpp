// quorserver: the headless server. Serves the libraries of a data directory over HTTP until
// SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "containers/ZZZUtilFile.h"
#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "server/QuorServerSingleton.h"
#include "text/ZZZLog.h"
#include "tools/QuorServerAllocator.h"
#include "tools/QuorToolVersion.h"

namespace {

// Writes the help text to Out; main sends it to stderr before exiting with 64 on bad arguments,
// and to stdout before exiting with 0 for --help.
void Usage(std::ostream& Out) {
  Out << "usage: quorserver [options]\n"
         "  --data DIR        data directory with the .quor files (default: the program's)\n"
         "  --images DIR      image directory with further .quor files\n"
         "  --port N          TCP port (default 8080; 0 picks a free one)\n"
         "  --listen ADDRESS  listen only on this address (repeatable; default: every\n"
         "                    interface, IPv6 and IPv4)\n"
         "  --local-only      answer only requests from this machine (default)\n"
         "  --any-host        answer requests from every host\n"
         "  --windowed        keep only a window of each directory in memory\n"
         "  --threads N       worker threads for page generation (default 64)\n"
         "  --config PATH     configuration file (default: QuorServer.ini next to the program)\n"
         "  --help            this text\n"
         "  --version         the version\n";
}

// Accepts only a whole decimal number in Min..Max and leaves Value untouched otherwise; for
// example, "80x" stops with used at 2 of 3 characters and is refused, while text without digits or
// beyond long makes stol throw, which is caught as a refusal.
bool ParseCount(const std::string& Text, int Min, int Max, int& Value) {
  try {
    std::size_t used = 0;
    const long v = std::stol(Text, &used);
    if (used != Text.size() || v < Min || v > Max) return false;
    Value = static_cast<int>(v);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (quor::PrintVersion(argc, argv, "quorserver")) return 0;
  quor::InitExePaths(argv[0]);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string data_dir = quor::ExeDir(), image_dir, config;
  std::vector<std::string> listen;
  int port = 8080, threads = 64;
  bool local_only = true, windowed = false;
  // Options may come in any order: a later --data, --port or --local-only/--any-host overrides an
  // earlier one, while each --listen adds one more address.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the option and advances i so the loop does not read it as an
    // option; it returns false when the option is the last argument.
    auto value = [&](std::string& Out) {
      if (i + 1 >= args.size()) return false;
      Out = args[++i];
      return true;
    };
    std::string text;
    // "/f" is taken only as the first argument; anywhere else it falls through to the
    // unknown-option branch, and a later --windowed still turns windowing on.
    if (a == "/f" && i == 0) {
      windowed = false;  // whole directories, as the desktop program's switch asks
    } else if (a == "--data") {
      // Each usage error prints the help to stderr and ends with status 64, the comma operator
      // doing both in one return.
      if (!value(data_dir)) return Usage(std::cerr), 64;
    } else if (a == "--images") {
      if (!value(image_dir)) return Usage(std::cerr), 64;
    } else if (a == "--config") {
      if (!value(config)) return Usage(std::cerr), 64;
    } else if (a == "--port") {
      if (!value(text) || !ParseCount(text, 0, 65535, port)) return Usage(std::cerr), 64;
    } else if (a == "--threads") {
      if (!value(text) || !ParseCount(text, 1, 4096, threads)) return Usage(std::cerr), 64;
    } else if (a == "--listen") {
      if (!value(text) || text.empty()) return Usage(std::cerr), 64;
      listen.push_back(text);
    } else if (a == "--local-only") {
      local_only = true;
    } else if (a == "--any-host") {
      local_only = false;
    } else if (a == "--windowed") {
      windowed = true;
    } else if (a == "--help") {
      Usage(std::cout);
      return 0;
    } else {
      std::cerr << "quorserver: unknown option " << a << "\n";
      Usage(std::cerr);
      return 64;
    }
  }

  // Signals are taken by sigwait below; every thread started later inherits the mask.
  sigset_t signals;
  // Blocking must happen before Start creates any thread; otherwise a thread with the signal
  // unblocked could take SIGINT's default action and end the process without server.Stop.
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // With SIGPIPE ignored, writing to a connection the client has closed fails with an error
  // instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  quor::TuneAllocatorForServer();
  // A flood of alike lines (a refused picture per request) must not fill the log.
  quor::SetLogRepeatLimit(true);
  // Every connection holds a descriptor.
  if (const long long Files = quor::RaiseOpenFileLimit(); Files >= 0)
    quor::AddFormat("  Open files: %lld", Files);

  // Every setting is assigned before Start, which is what reads them.
  quor::TQuorServerSingleton server;
  server.WindowedDirectory = windowed;
  server.SetPort(port);
  server.LocalHostOnly = local_only;
  server.WorkerThreads = threads;
  server.ListenAddresses = listen;
  server.ConfigPath = config;
  std::string error;
  // Start reports failure either by returning false with a message in error or by throwing
  // EQuorTreeError; both paths log the reason and exit with 1.
  try {
    if (!server.Start(data_dir, image_dir, error)) {
      quor::AddLine("! " + error);
      return 1;
    }
  } catch (const quor::EQuorTreeError& e) {
    quor::AddFormat("! Der Server konnte nicht gestartet werden: %s", e.what());
    return 1;
  }
  // The port is logged from BoundPort rather than port, since port may be 0.
  quor::AddFormat("  Listening on port %d", server.BoundPort());

  int received = 0;
  // The main thread sleeps here until SIGINT or SIGTERM arrives; which of the two it was is not
  // used.
  sigwait(&signals, &received);
  quor::AddLine("  Stopping");
  server.Stop();
  quor::SetLogRepeatLimit(false);  // writes the counts still held
  return 0;
}
