/*
 * Speaks HTTP/1.1 over a plain TCP socket: Connect opens it, Send writes raw bytes, and Receive
 * parses one response from Pending_, which Fill tops up one recv at a time. Bytes past the end of
 * one response stay in Pending_ for the next Receive, so pipelined replies come back in order.
 * Every wait goes through poll with a timeout, so a silent server yields a failed result instead
 * of a hang.
 */
#include "tests/support/HttpClient.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "text/ZZZStrings.h"

namespace quor::test {

// When a header is repeated, the first one in arrival order wins.
const std::string* THttpReply::Find(std::string_view Name) const {
  for (const auto& [n, v] : Headers) {
    if (SameTextAscii(n, std::string(Name))) return &v;
  }
  return nullptr;
}

std::string THttpReply::Header(std::string_view Name) const {
  const std::string* v = Find(Name);
  return v ? *v : std::string();
}

std::string OwnNonLoopbackAddress() {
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

// Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back. The
// socket is closed at once, so another process may take the port first.
int FreeLoopbackPort() {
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

// The result of Connect is dropped, so callers check Connected().
THttpClient::THttpClient(int Port, const char* Bind, const char* Host) {
  Connect(Host, Port, Bind != nullptr ? Bind : "");
}

THttpClient::THttpClient(THttpClient&& Other) noexcept
    : Fd_(std::exchange(Other.Fd_, -1)),
      Connected_(std::exchange(Other.Connected_, false)),
      Pending_(std::move(Other.Pending_)) {}

THttpClient::~THttpClient() {
  if (Fd_ >= 0) ::close(Fd_);
}

bool THttpClient::Connect(const std::string& Host, int Port, const std::string& LocalIPv4) {
  sockaddr_storage address{};
  socklen_t length = 0;
  const bool v6 = Host.find(':') != std::string::npos;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<std::uint16_t>(Port));
    if (::inet_pton(AF_INET6, Host.c_str(), &a->sin6_addr) != 1) return false;
    length = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<std::uint16_t>(Port));
    if (::inet_pton(AF_INET, Host.c_str(), &a->sin_addr) != 1) return false;
    length = sizeof(sockaddr_in);
  }
  Fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (Fd_ < 0) return false;
  // Sends never block a test for good either.
  timeval timeout{10, 0};
  ::setsockopt(Fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  const int one = 1;
  ::setsockopt(Fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!LocalIPv4.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, LocalIPv4.c_str(), &local.sin_addr) != 1) return false;
    if (::bind(Fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
  }
  Connected_ = ::connect(Fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
  return Connected_;
}

bool THttpClient::Send(std::string_view Bytes) {
  while (!Bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a closed peer return false instead of raising a SIGPIPE that
    // would end the test process.
    const ssize_t n = ::send(Fd_, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    Bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

THttpReply THttpClient::Receive(bool Head, int TimeoutMs) {
  THttpReply reply;
  std::size_t end;
  while ((end = Pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill(TimeoutMs)) return reply;
  }
  const std::size_t line_end = Pending_.find("\r\n");
  reply.StatusLine = Pending_.substr(0, line_end);
  // "HTTP/1.1 200" is exactly 12 characters, and atoi at offset 9 reads "200 OK" as 200.
  reply.WellFormed =
      reply.StatusLine.size() >= 12 && reply.StatusLine.compare(0, 9, "HTTP/1.1 ") == 0;
  if (reply.StatusLine.size() >= 12) reply.Status = std::atoi(reply.StatusLine.c_str() + 9);
  // For "HTTP/1.1 200 OK\r\nA: b\r\n\r\n", line_end is 15 and end is 21, so substr(17, 6) keeps
  // "A: b\r\n" with its CR LF. With no headers the two are equal and the block is empty.
  reply.HeaderBlock = end > line_end ? Pending_.substr(line_end + 2, end - line_end) : "";
  std::string_view lines = reply.HeaderBlock;
  while (!lines.empty()) {
    const std::size_t eol = lines.find("\r\n");
    const std::string_view line = lines.substr(0, eol);
    lines.remove_prefix(eol + 2);
    const std::size_t colon = line.find(':');
    // A line such as "A:b" marks the reply as not well-formed but is still stored, with value "b".
    // A line with no colon is dropped.
    if (colon == std::string_view::npos || line.compare(colon, 2, ": ") != 0)
      reply.WellFormed = false;
    if (colon == std::string_view::npos) continue;
    std::size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    reply.Headers.emplace_back(line.substr(0, colon), line.substr(v));
  }
  Pending_.erase(0, end + 4);
  // A missing Content-Length parses as 0, which means an empty body.
  const bool no_body = Head || reply.Status == 304 || reply.Status < 200;
  const std::size_t length =
      no_body ? 0 : std::strtoul(reply.Header("Content-Length").c_str(), nullptr, 10);
  // On timeout the parsed head comes back with Complete false.
  while (Pending_.size() < length) {
    if (!Fill(TimeoutMs)) return reply;
  }
  reply.Body = Pending_.substr(0, length);
  Pending_.erase(0, length);
  reply.Complete = true;
  return reply;
}

std::optional<THttpReply> THttpClient::Read(bool Head) {
  THttpReply reply = Receive(Head);
  if (!reply.Complete || !reply.WellFormed) return std::nullopt;
  return reply;
}

// The timeout restarts at each poll. The bytes read here are discarded and Pending_ is left
// untouched.
bool THttpClient::ClosedByPeer(int TimeoutMs) {
  while (true) {
    pollfd p{Fd_, POLLIN, 0};
    if (::poll(&p, 1, TimeoutMs) <= 0) return false;
    char c[4096];
    const ssize_t n = ::recv(Fd_, c, sizeof c, 0);
    if (n <= 0) return true;
  }
}

// Buffered bytes, or a newly received byte, give false, and that received byte is consumed.
bool THttpClient::WaitClosed(int TimeoutMs) {
  if (!Pending_.empty()) return false;
  pollfd p{Fd_, POLLIN, 0};
  if (::poll(&p, 1, TimeoutMs) <= 0) return false;
  char byte;
  const ssize_t n = ::recv(Fd_, &byte, 1, 0);
  return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
}

// A closed peer also counts, because end of stream makes poll report the socket as readable.
bool THttpClient::Readable() {
  if (!Pending_.empty()) return true;
  pollfd p{Fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

bool THttpClient::Fill(int TimeoutMs) {
  pollfd p{Fd_, POLLIN, 0};
  if (::poll(&p, 1, TimeoutMs) <= 0) return false;
  char chunk[16384];
  const ssize_t n = ::recv(Fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  Pending_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// ExtraHeaders must end each of its lines with CR LF. The lone CR LF sent after them ends the
// head.
THttpReply Fetch(int Port, const std::string& Target, const std::string& ExtraHeaders,
                 const std::string& Method) {
  THttpClient client(Port);
  client.Send(Method + " " + Target + " HTTP/1.1\r\nHost: localhost\r\n" + ExtraHeaders + "\r\n");
  return client.Receive(Method == "HEAD");
}

THttpReply PostForm(int Port, const std::string& Target, const std::string& Body) {
  THttpClient client(Port);
  client.Send("POST " + Target +
              " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: " +
              std::to_string(Body.size()) + "\r\n\r\n" + Body);
  return client.Receive(false);
}

}  // namespace quor::test
