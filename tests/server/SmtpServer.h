// End-to-end test support: a real SMTP server on a loopback port (Debian's python3-aiosmtpd,
// run by Debian's own interpreter, since the python3 first on PATH may lack Debian's modules)
// that stores what it receives in a Maildir, and the messages read back by Python's mail parser.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ServerProcess.h"

namespace quor::test {

// A loopback port that was free a moment ago.
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class TSmtpServer {
 public:
  explicit TSmtpServer(const std::string& MailDir) : MailDir_(MailDir), Port_(FreeLoopbackPort()) {
    // The Maildir handler makes its folder with the subfolders it needs; it must not exist yet.
    std::filesystem::create_directories(std::filesystem::path(MailDir_).parent_path());
    const std::string log = MailDir_ + ".log";
    Pid_ = ::fork();
    if (Pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that crashed
      const int fd = ::open(log.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      const std::string listen = "127.0.0.1:" + std::to_string(Port_);
      ::execl("/usr/bin/python3", "python3", "-m", "aiosmtpd", "-n", "-d", "-l", listen.c_str(),
              "-c", "aiosmtpd.handlers.Mailbox", MailDir_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready once it accepts connections.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Ready_ && std::chrono::steady_clock::now() < deadline) {
      Ready_ = TClient(Port_).Connected();
      if (!Ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TSmtpServer() { Stop(); }

  bool Ready() const { return Ready_; }
  int Port() const { return Port_; }
  // Ends the server; its port refuses connections afterwards.
  void Stop() {
    if (Pid_ > 0) {
      ::kill(Pid_, SIGTERM);
      ::waitpid(Pid_, nullptr, 0);
      Pid_ = -1;
    }
  }
  // What the server wrote about its dialogues.
  std::string Log() const {
    std::string log;
    ReadFileToString(MailDir_ + ".log", log);
    return log;
  }
  // The received messages, as ReadMail.py prints them (oldest first).
  std::string Messages() const {
    std::string out;
    RunCommand("/usr/bin/python3 '" READMAIL_PATH "' '" + MailDir_ + "' 2>&1", out);
    return out;
  }

 private:
  std::string MailDir_;
  int Port_ = 0;
  pid_t Pid_ = -1;
  bool Ready_ = false;
};

}  // namespace quor::test
