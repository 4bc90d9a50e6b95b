/*
 * Runs a child program for tests. TProcess forks and execs at construction, sending the child's
 * stdout and stderr to files, and Exited, Wait, Stop or Kill later reap it with waitpid, storing
 * the status that ExitCode reads. The destructor kills the child, then removes any temporary
 * output files the object named itself. RunProgram and its shell wrappers start, wait, kill and
 * collect the output in one call.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "containers/ZZZUtilFile.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace quor::test {
namespace {

std::string OwnFile(const char* Kind) {
  // The pid and a per-process counter keep file names distinct across parallel test processes and
  // within one process.
  static std::atomic<int> counter{0};
  std::filesystem::create_directories(TestTmpRoot());
  return (TestTmpRoot() /
          ("process-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "." + Kind))
      .string();
}

}  // namespace

TProcess::TProcess(std::vector<std::string> Argv, TProcessOptions Options) {
  if (Argv.empty()) return;
  OwnOutput_ = !Options.InheritStdout && Options.OutputPath.empty();
  OwnErrors_ = !Options.InheritStderr && Options.ErrorPath.empty();
  if (!Options.InheritStdout) OutputPath_ = OwnOutput_ ? OwnFile("out") : Options.OutputPath;
  if (!Options.InheritStderr) ErrorPath_ = OwnErrors_ ? OwnFile("err") : Options.ErrorPath;

  // Everything the child needs is made before the fork: between fork and exec a threaded program
  // may call only async-signal-safe functions.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : Options.Environment)
      replaced |= entry.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : Options.Environment) env.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  // envp and argv point into env and Argv, which must outlive execvpe.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& a : Argv) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out = -1, err = -1;
  if (!OutputPath_.empty()) out = ::open(OutputPath_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (!ErrorPath_.empty()) {
    // When both paths are equal, the duplicated descriptor shares one file offset, so stdout and
    // stderr interleave instead of overwriting each other.
    err = ErrorPath_ == OutputPath_
              ? ::dup(out)
              : ::open(ErrorPath_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  }
  // If a file cannot be opened, no fork happens at all.
  if ((!OutputPath_.empty() && out < 0) || (!ErrorPath_.empty() && err < 0)) {
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    return;
  }
  const pid_t parent = ::getpid();
  Pid_ = ::fork();
  if (Pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the test died before the line above
    if (out >= 0) ::dup2(out, 1);
    if (err >= 0) ::dup2(err, 2);
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent closes its copies, so only the child keeps the files open.
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
}

TProcess::~TProcess() {
  Kill();
  // Only files this object named are removed; paths given by the caller stay.
  if (OwnOutput_) ::unlink(OutputPath_.c_str());
  if (OwnErrors_) ::unlink(ErrorPath_.c_str());
}

bool TProcess::Exited() {
  if (Pid_ <= 0 || Exited_) return true;
  // WNOHANG makes this a check that does not block.
  if (::waitpid(Pid_, &Status_, WNOHANG) == Pid_) Exited_ = true;
  return Exited_;
}

std::optional<int> TProcess::Wait(std::chrono::milliseconds Timeout) {
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  while (!Exited()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ExitCode();
}

// Sends Signal, then blocks until the child is reaped. A child that catches Signal and exits
// normally reports its code; one killed by the signal gives -1.
int TProcess::Stop(int Signal) {
  if (Pid_ <= 0) return -1;
  if (!Exited_) {
    ::kill(Pid_, Signal);
    ::waitpid(Pid_, &Status_, 0);
    Exited_ = true;
  }
  return ExitCode();
}

void TProcess::Kill() {
  if (Pid_ > 0 && !Exited_) Stop(SIGKILL);
}

int TProcess::ExitCode() const {
  // Gives -1 when the child was never started, is not yet reaped, or was ended by a signal.
  return Pid_ > 0 && Exited_ && WIFEXITED(Status_) ? WEXITSTATUS(Status_) : -1;
}

std::string TProcess::Output() const {
  std::string text;
  if (!OutputPath_.empty()) ReadFileToString(OutputPath_, text);
  return text;
}

std::string TProcess::Errors() const {
  std::string text;
  if (!ErrorPath_.empty()) ReadFileToString(ErrorPath_, text);
  return text;
}

TRunResult RunProgram(std::vector<std::string> Argv, std::chrono::milliseconds Timeout,
                      TProcessOptions Options) {
  TProcess process(std::move(Argv), std::move(Options));
  TRunResult result;
  if (!process.Started()) return result;
  // A timeout gives -1, and Kill then ends the child, so the output files are no longer being
  // written when they are read.
  result.ExitCode = process.Wait(Timeout).value_or(-1);
  process.Kill();
  result.Stdout = process.Output();
  result.Stderr = process.Errors();
  return result;
}

TRunResult RunShell(const std::string& Command, std::chrono::milliseconds Timeout) {
  return RunProgram({"/bin/sh", "-c", Command}, Timeout);
}

TRunResult RunTool(const std::string& Program, const std::string& Arguments) {
  // Program is single-quoted so a path with spaces stays one word, while the shell splits
  // Arguments.
  return RunShell("'" + Program + "' " + Arguments);
}

int RunCommand(const std::string& Command, std::string& Output) {
  TProcessOptions options;
  // Only stdout is captured; stderr goes to the test's own stderr.
  options.InheritStderr = true;
  const TRunResult result =
      RunProgram({"/bin/sh", "-c", Command}, std::chrono::minutes(5), options);
  Output = result.Stdout;
  return result.ExitCode;
}

}  // namespace quor::test
