// End-to-end test support: a real SMTP server on a loopback port (Debian's python3-aiosmtpd,
// run by Debian's own interpreter, since the python3 first on PATH may lack Debian's modules)
// that stores what it receives in a Maildir, and the messages read back by Python's mail parser
// (READMAIL_PATH, a compile definition of each test target that uses it).
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "containers/ZZZUtilFile.h"
#include "tests/support/HttpClient.h"
#include "tests/support/Process.h"

namespace quor::test {

class TSmtpServer {
 public:
  explicit TSmtpServer(const std::string& MailDir) : MailDir_(MailDir), Port_(FreeLoopbackPort()) {
    // The Maildir handler makes its folder with the subfolders it needs; it must not exist yet.
    std::filesystem::create_directories(std::filesystem::path(MailDir_).parent_path());
    TProcessOptions options;
    options.OutputPath = options.ErrorPath = MailDir_ + ".log";
    Process_ = std::make_unique<TProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-d", "-l",
                                 "127.0.0.1:" + std::to_string(Port_), "-c",
                                 "aiosmtpd.handlers.Mailbox", MailDir_},
        options);
    // Ready once it accepts connections.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Process_->Started() && !Ready_ && std::chrono::steady_clock::now() < deadline) {
      Ready_ = THttpClient(Port_).Connected();
      if (!Ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TSmtpServer() { Stop(); }

  bool Ready() const { return Ready_; }
  int Port() const { return Port_; }
  // Ends the server; its port refuses connections afterwards.
  void Stop() { Process_->Stop(SIGTERM); }
  // What the server wrote about its dialogues.
  std::string Log() const { return Process_->Output(); }
  // The received messages, as ReadMail.py prints them (oldest first).
  std::string Messages() const {
    std::string out;
    RunCommand("/usr/bin/python3 '" READMAIL_PATH "' '" + MailDir_ + "' 2>&1", out);
    return out;
  }

 private:
  std::string MailDir_;
  int Port_ = 0;
  std::unique_ptr<TProcess> Process_;
  bool Ready_ = false;
};

}  // namespace quor::test
