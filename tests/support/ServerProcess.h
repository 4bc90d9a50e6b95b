// A real quorserver process on an ephemeral loopback port, for the end-to-end tests; its log is
// captured. QUORSERVER_PATH names the program (a compile definition of each test target).
#pragma once

#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "containers/ZZZUtilFile.h"
#include "tests/support/HttpClient.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace quor::test {

// quorserver started with the given arguments (plus --port 0), ready once it logged its port.
class TServerProcess {
 public:
  explicit TServerProcess(std::vector<std::string> Args) {
    Args.insert(Args.begin(), {QUORSERVER_PATH, "--port", "0"});
    TProcessOptions options;
    options.InheritStdout = true;
    options.ErrorPath = LogDir_ / "quorserver.log";
    Process_ = std::make_unique<TProcess>(std::move(Args), options);
    if (!Process_->Started()) return;
    // Wait for the port line, or for the process to end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      const bool ended = Process_->Exited();
      ReadLog();
      const std::size_t at = Log_.find("Listening on port ");
      if (at != std::string::npos && Log_.find('\n', at) != std::string::npos) {
        Port_ = std::atoi(Log_.c_str() + at + 18);
        break;
      }
      if (ended) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  int Port() const { return Port_; }

  // Sends SIGTERM (unless the process already ended) and returns the exit status, or -1.
  int Stop() {
    const int code = Process_->Stop(SIGTERM);
    ReadLog();
    return code;
  }
  // Waits for the end; the exit status, or -1.
  int Wait() {
    std::optional<int> code;
    while (!(code = Process_->Wait(std::chrono::hours(1)))) {
    }
    ReadLog();
    return *code;
  }
  const std::string& Log() {
    ReadLog();
    return Log_;
  }

 private:
  void ReadLog() { Log_ = Process_->Errors(); }

  // The log goes to a file, so a chatty server can never block on a full pipe.
  TTempDir LogDir_{"quorserver"};
  std::unique_ptr<TProcess> Process_;
  int Port_ = 0;
  std::string Log_;
};

}  // namespace quor::test
