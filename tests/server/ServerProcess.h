// End-to-end test support: a real quorserver process on an ephemeral loopback port, and a small
// HTTP client over raw sockets so tests control every byte they send.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "containers/ZZZUtilFile.h"
#include "text/ZZZStrings.h"

namespace quor::test {

struct THttpReply {
  int Status = 0;
  std::string StatusLine;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  bool Complete = false;

  // The first header of that name (case-insensitive), or nullptr when absent.
  const std::string* Find(const std::string& Name) const {
    for (const auto& [n, v] : Headers) {
      if (SameTextAscii(n, Name)) return &v;
    }
    return nullptr;
  }
  std::string Header(const std::string& Name) const {
    const std::string* v = Find(Name);
    return v ? *v : std::string();
  }
  bool HasHeader(const std::string& Name) const { return Find(Name) != nullptr; }
};

// An IPv4 address of this machine outside 127.0.0.0/8, or empty when it has none: a client bound
// to it is seen by the server as another host.
inline std::string OwnNonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::string found;
  for (const ifaddrs* item = list; item && found.empty(); item = item->ifa_next) {
    if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

// A connected client socket; Bind chooses the local IPv4 address (a non-loopback address of this
// machine, see OwnNonLoopbackAddress, acts as another host).
class TClient {
 public:
  TClient(int Port, const char* Bind = nullptr, const char* Host = "127.0.0.1") {
    const bool v6 = std::strchr(Host, ':') != nullptr;
    Fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (Bind) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, Bind, &local.sin_addr);
      ::bind(Fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    if (v6) {
      sockaddr_in6 addr{};
      addr.sin6_family = AF_INET6;
      addr.sin6_port = htons(static_cast<std::uint16_t>(Port));
      ::inet_pton(AF_INET6, Host, &addr.sin6_addr);
      Connected_ = ::connect(Fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    } else {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<std::uint16_t>(Port));
      ::inet_pton(AF_INET, Host, &addr.sin_addr);
      Connected_ = ::connect(Fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
  }
  ~TClient() { ::close(Fd_); }
  bool Connected() const { return Connected_; }

  bool Send(const std::string& Bytes) {
    std::size_t sent = 0;
    while (sent < Bytes.size()) {
      const ssize_t n = ::send(Fd_, Bytes.data() + sent, Bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads one response; a HEAD response or a 304 has no body whatever Content-Length says.
  THttpReply Receive(bool Head = false, int TimeoutMs = 10000) {
    THttpReply reply;
    std::size_t header_end;
    while ((header_end = Buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(TimeoutMs)) return reply;
    }
    const std::string head = Buffer_.substr(0, header_end);
    Buffer_.erase(0, header_end + 4);
    std::size_t line_end = head.find("\r\n");
    reply.StatusLine = head.substr(0, line_end);
    if (reply.StatusLine.size() >= 12) reply.Status = std::atoi(reply.StatusLine.c_str() + 9);
    while (line_end != std::string::npos) {
      const std::size_t next = head.find("\r\n", line_end + 2);
      const std::string line = head.substr(line_end + 2, next - line_end - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        reply.Headers.emplace_back(line.substr(0, colon), line.substr(v));
      }
      line_end = next;
    }
    std::size_t length = 0;
    const std::string cl = reply.Header("Content-Length");
    if (!cl.empty()) length = std::stoul(cl);
    if (Head || reply.Status == 304) length = 0;
    while (Buffer_.size() < length) {
      if (!Fill(TimeoutMs)) return reply;
    }
    reply.Body = Buffer_.substr(0, length);
    Buffer_.erase(0, length);
    reply.Complete = true;
    return reply;
  }

  // True when the server closed the connection within the timeout.
  bool ClosedByPeer(int TimeoutMs = 5000) {
    while (true) {
      pollfd p{Fd_, POLLIN, 0};
      if (::poll(&p, 1, TimeoutMs) <= 0) return false;
      char c[4096];
      const ssize_t n = ::recv(Fd_, c, sizeof c, 0);
      if (n <= 0) return true;
    }
  }

 private:
  bool Fill(int TimeoutMs) {
    pollfd p{Fd_, POLLIN, 0};
    if (::poll(&p, 1, TimeoutMs) <= 0) return false;
    char chunk[16384];
    const ssize_t n = ::recv(Fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    Buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int Fd_ = -1;
  bool Connected_ = false;
  std::string Buffer_;
};

// quorserver started with the given arguments (plus --port 0); its log is captured.
class TServerProcess {
 public:
  explicit TServerProcess(std::vector<std::string> Args) {
    Args.insert(Args.begin(), {QUORSERVER_PATH, "--port", "0"});
    // The log goes to a file, so a chatty server can never block on a full pipe.
    static int counter = 0;
    LogPath_ = ::testing::TempDir() + "quorserver-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter++) + ".log";
    const int log_fd = ::open(LogPath_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (log_fd < 0) return;
    Pid_ = ::fork();
    if (Pid_ == 0) {
      // A test that crashes must not leave a server behind, holding ctest's output pipe open.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(log_fd, 2);
      ::close(log_fd);
      std::vector<char*> argv;
      for (std::string& a : Args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(log_fd);
    // Wait for the port line, or for the process to end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      ReadLog();
      const std::size_t at = Log_.find("Listening on port ");
      if (at != std::string::npos && Log_.find('\n', at) != std::string::npos) {
        Port_ = std::atoi(Log_.c_str() + at + 18);
        break;
      }
      if (::waitpid(Pid_, &Status_, WNOHANG) == Pid_) {
        Exited_ = true;
        ReadLog();
        break;
      }
      ::usleep(20000);
    }
  }
  ~TServerProcess() {
    if (Pid_ > 0 && !Exited_) {
      ::kill(Pid_, SIGKILL);
      ::waitpid(Pid_, nullptr, 0);
    }
    ::unlink(LogPath_.c_str());
  }

  int Port() const { return Port_; }

  // Sends SIGTERM (unless the process already ended) and returns the exit status, or -1.
  int Stop() {
    if (!Exited_) ::kill(Pid_, SIGTERM);
    return Wait();
  }
  int Wait() {
    if (!Exited_) {
      ::waitpid(Pid_, &Status_, 0);
      Exited_ = true;
    }
    ReadLog();
    return WIFEXITED(Status_) ? WEXITSTATUS(Status_) : -1;
  }
  const std::string& Log() {
    ReadLog();
    return Log_;
  }

 private:
  void ReadLog() { ReadFileToString(LogPath_, Log_); }

  std::string LogPath_;
  pid_t Pid_ = -1;
  int Port_ = 0;
  int Status_ = 0;
  bool Exited_ = false;
  std::string Log_;
};

// Runs a shell command; its exit status, with stdout (and whatever it redirects) in Output.
inline int RunCommand(const std::string& Command, std::string& Output) {
  Output.clear();
  FILE* pipe = ::popen(Command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) Output.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One request on a fresh connection.
inline THttpReply Fetch(int Port, const std::string& Target, const std::string& ExtraHeaders = "",
                        const std::string& Method = "GET") {
  TClient client(Port);
  client.Send(Method + " " + Target + " HTTP/1.1\r\nHost: localhost\r\n" + ExtraHeaders + "\r\n");
  return client.Receive(Method == "HEAD");
}

// A form sent with POST (application/x-www-form-urlencoded) on a fresh connection.
inline THttpReply PostForm(int Port, const std::string& Target, const std::string& Body) {
  TClient client(Port);
  client.Send("POST " + Target +
              " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: " +
              std::to_string(Body.size()) + "\r\n\r\n" + Body);
  return client.Receive(false);
}

// The figures of a stopped server's page cache line: hits, misses, evictions; empty without one.
inline std::vector<long> CacheFigures(const std::string& Log) {
  std::smatch m;
  static const std::regex line("Page cache: (\\d+) hits, (\\d+) misses, (\\d+) evictions");
  if (!std::regex_search(Log, m, line)) return {};
  return {std::stol(m[1]), std::stol(m[2]), std::stol(m[3])};
}

// A kept answer equals the one a server that keeps nothing gives, but for its Date.
inline void ExpectSameAnswer(const THttpReply& Fresh, const THttpReply& Kept,
                             const std::string& What) {
  EXPECT_EQ(Kept.Status, Fresh.Status) << What;
  EXPECT_TRUE(Kept.Complete) << What;
  EXPECT_TRUE(Kept.Body == Fresh.Body) << What << ": bodies differ";
  for (const char* header : {"Content-Type", "Content-Length", "Last-Modified", "Cache-Control"})
    EXPECT_EQ(Kept.Header(header), Fresh.Header(header)) << What << ": " << header;
  EXPECT_TRUE(Kept.HasHeader("Date")) << What;
}

// A request of the page-cache comparisons: the status it is answered with, and whether a server
// that keeps pages keeps the answer.
struct TKeptCase {
  std::string Target;
  int Status;
  bool Kept;
};

// Asks the server that keeps nothing once and the keeping one twice (the first answer may be made
// and kept, the second taken from the cache); both must equal the fresh one, which is returned.
inline THttpReply ExpectKeptLikeFresh(int FreshPort, int KeptPort, const TKeptCase& Case) {
  const THttpReply fresh = Fetch(FreshPort, Case.Target);
  EXPECT_EQ(fresh.Status, Case.Status) << Case.Target;
  for (int round = 0; round < 2; ++round)
    ExpectSameAnswer(fresh, Fetch(KeptPort, Case.Target), Case.Target);
  return fresh;
}

}  // namespace quor::test
