// A small HTTP/1.1 client over raw sockets for tests that talk to a real server on loopback: the
// test chooses every byte it sends, and reads the answers as they come.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quor::test {

struct THttpReply {
  int Status = 0;
  std::string StatusLine;
  std::string HeaderBlock;  // the header lines after the status line, each with its CR LF
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  bool Complete = false;    // head and body arrived in full
  bool WellFormed = false;  // "HTTP/1.1 NNN ..." and every header line "Name: value"

  // The first header of that name (case-insensitive), or nullptr when absent.
  const std::string* Find(std::string_view Name) const;
  std::string Header(std::string_view Name) const;
  bool HasHeader(std::string_view Name) const { return Find(Name) != nullptr; }
};

// An IPv4 address of this machine outside 127.0.0.0/8, or empty when it has none: a client bound
// to it is seen by the server as another host.
std::string OwnNonLoopbackAddress();

// A loopback port that was free a moment ago.
int FreeLoopbackPort();

// A client socket. Every wait for the server gives up after a timeout (10 s unless told), so that
// a server fault fails the test instead of hanging it.
class THttpClient {
 public:
  THttpClient() = default;
  // Connects at once to Host (an IPv4 or IPv6 literal); Bind chooses the local IPv4 address.
  explicit THttpClient(int Port, const char* Bind = nullptr, const char* Host = "127.0.0.1");
  THttpClient(THttpClient&& Other) noexcept;
  THttpClient& operator=(THttpClient&&) = delete;
  ~THttpClient();

  // Host is an IPv4 or IPv6 literal; LocalIPv4, if not empty, the address the client binds to.
  bool Connect(const std::string& Host, int Port, const std::string& LocalIPv4 = "");
  bool Connected() const { return Connected_; }
  int Fd() const { return Fd_; }

  bool Send(std::string_view Bytes);

  // Reads one response; after a HEAD request (Head), a 304 or a 1xx, no body follows whatever
  // Content-Length says. Incomplete answers come back with Complete false.
  THttpReply Receive(bool Head = false, int TimeoutMs = 10000);
  // The same, but only a complete, well-formed response.
  std::optional<THttpReply> Read(bool Head = false);

  // True when the server closed the connection within the timeout; bytes before the end are
  // read and dropped.
  bool ClosedByPeer(int TimeoutMs = 5000);
  // True when the server ends the connection (end of stream or reset) with no further bytes.
  bool WaitClosed(int TimeoutMs = 10000);
  // Whether bytes wait to be read right now.
  bool Readable();

 private:
  bool Fill(int TimeoutMs);

  int Fd_ = -1;
  bool Connected_ = false;
  std::string Pending_;
};

// One request on a fresh connection to 127.0.0.1.
THttpReply Fetch(int Port, const std::string& Target, const std::string& ExtraHeaders = "",
                 const std::string& Method = "GET");

// A form sent with POST (application/x-www-form-urlencoded) on a fresh connection.
THttpReply PostForm(int Port, const std::string& Target, const std::string& Body);

}  // namespace quor::test
