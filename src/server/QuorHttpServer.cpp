// Threads: NetworkThreads run one io_context that accepts and moves bytes; every connection is a
// session on a strand of its own. A complete request is handed to the worker pool (at most
// WorkerThreads threads), and the composed answer is posted back to the session's strand for
// writing. Requests of one connection are never in flight at the same time, so answers keep request
// order.
//
// Deadlines (all on the session's tcp_stream): waiting for a request's first byte and each write
// of an answer, IdleTimeout; the header from its first byte, HeaderTimeout; the body after the
// header, HeaderTimeout again. An expired deadline closes the connection without an answer.
#include <utility>  // first: g++ 12 in C++20 mode trips over Boost.Asio without it

#include "server/QuorHttpServer.h"

#include "server/QuorHttpMessage.h"
#include "server/QuorWorkerPool.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string_type.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace quor {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

std::string_view View(beast::string_view Text) { return {Text.data(), Text.size()}; }

std::string AddressText(const net::ip::address& Address) {
  if (Address.is_v6() && Address.to_v6().is_v4_mapped())
    return net::ip::make_address_v4(net::ip::v4_mapped, Address.to_v6()).to_string();
  return Address.to_string();
}

TQuorHttpRequest BuildRequest(const http::request<http::string_body>& Message,
                              const std::string& RemoteIP) {
  TQuorHttpRequest Request;
  Request.Method = std::string(View(Message.method_string()));
  SetRequestTarget(View(Message.target()), Request);
  if (Message.method() == http::verb::post &&
      IsFormContentType(View(Message[http::field::content_type])))
    AppendFormParams(Message.body(), Request.Params);
  for (const auto& Field : Message) {
    Request.RawHeaders.push_back(std::string(View(Field.name_string())) + ": " +
                                 std::string(View(Field.value())));
  }
  Request.RemoteIP = RemoteIP;
  Request.UserAgent = std::string(View(Message[http::field::user_agent]));
  Request.Version = Message.version() >= 11 ? 11 : 10;
  Request.Received = std::chrono::steady_clock::now();
  return Request;
}

enum class TAfterWrite { NextRequest, ReadBody, Shutdown };

// One answer ready for the wire; the body is kept apart so that it is not copied.
struct TOutgoing {
  std::string Head;
  std::string Body;
  std::shared_ptr<const std::string> SharedBody;  // sent instead of Body when set
  TAfterWrite After = TAfterWrite::NextRequest;

  std::string_view BodyView() const { return SharedBody ? *SharedBody : Body; }
};

// The layer's own answers: the standard body as HTML.
TQuorHttpResponse StatusResponse(int Status) {
  TQuorHttpResponse Response;
  Response.Status = Status;
  Response.ContentType = "text/html; charset=iso-8859-1";
  Response.Body = StandardBody(Status);
  return Response;
}

TOutgoing Compose(TQuorHttpResponse Response, int Version, bool KeepAlive, bool IsHead) {
  // Interim or nonsense statuses would break the framing.
  if (Response.Status < 200 || Response.Status > 599) Response = StatusResponse(500);
  // RFC 9110 section 8.6: a 304 carries no body and no Content-Length of its own.
  const bool NoBody = Response.Status == 304 || Response.Status == 204;
  const bool Close = !KeepAlive || Response.CloseConnection;
  TOutgoing Out;
  Out.Head = ResponseHead(Response, !NoBody, Close ? "close" : Version < 11 ? "keep-alive" : "");
  if (!IsHead && !NoBody) {
    Out.Body = std::move(Response.Body);
    Out.SharedBody = std::move(Response.SharedBody);
  }
  Out.After = Close ? TAfterWrite::Shutdown : TAfterWrite::NextRequest;
  return Out;
}

// Whether Header has a line end other than CR LF: a bare LF or a bare CR. RFC 9112 section 2.2
// lets a server take a bare LF for a line end, but a proxy in front may not, and then the two
// disagree on where the header ends. Refused instead, and at once: the header is only complete
// at CR LF CR LF, so such a request would otherwise wait for its deadline. A final CR may still
// be followed by its LF.
bool HasBareLineEnd(std::string_view Header) {
  for (std::size_t I = 0; I < Header.size(); ++I) {
    if (Header[I] == '\n' && (I == 0 || Header[I - 1] != '\r')) return true;
    if (Header[I] == '\r' && I + 1 < Header.size() && Header[I + 1] != '\n') return true;
  }
  return false;
}

// 400 for a request whose body length or host is ambiguous, else 0. The one transfer coding
// read is "chunked", alone (any case); an unknown one is refused with 400 as well, not 501, so
// that every framing refusal looks the same (RFC 9112 section 6.3: a length that cannot be
// determined reliably is 400, and the connection closes). An HTTP/1.0 request has no transfer
// codings (section 6.1); a Content-Length is one number in one field. Section 3.2: an HTTP/1.1
// request has exactly one Host field, an older one at most one.
int FramingStatus(const http::request<http::string_body>& Message) {
  int Hosts = 0, Codings = 0, Lengths = 0;
  for (const auto& Field : Message) {
    const std::string_view Value = Trim(View(Field.value()));
    switch (Field.name()) {
      case http::field::host:
        ++Hosts;
        break;
      case http::field::transfer_encoding:
        if (++Codings > 1 || !SameTextAscii(Value, "chunked")) return 400;
        break;
      case http::field::content_length:
        if (++Lengths > 1 || Value.empty() ||
            !std::all_of(Value.begin(), Value.end(), [](char C) { return C >= '0' && C <= '9'; }))
          return 400;
        break;
      default:
        break;
    }
  }
  if (Hosts > 1 || (Hosts == 0 && Message.version() >= 11)) return 400;
  if (Codings > 0 && (Lengths > 0 || Message.version() < 11)) return 400;
  return 0;
}

constexpr std::size_t ReadChunk = 8192;
// A connection waiting for its next request reads into no more than this: most requests fit,
// and thousands of idle keep-alive connections then hold little memory each.
constexpr std::size_t IdleReadChunk = 1024;

}  // namespace

class TQuorHttpServer::TImpl {
 public:
  class TSession;

  TImpl(TQuorHttpOptions Options, THttpHandler Handler)
      : Options_(std::move(Options)), Handler_(std::move(Handler)) {}

  bool Start(std::string& Error);
  void Stop();
  int Port() const { return Port_.load(); }

 private:
  using TStrand = net::strand<net::io_context::executor_type>;

  struct TListener {
    explicit TListener(TStrand& Strand) : Acceptor(Strand), RetryTimer(Strand) {}
    tcp::acceptor Acceptor;
    net::steady_timer RetryTimer;
  };

  bool Listen(const std::string& BindAddress, std::string& Error);
  bool ListenOn(TListener& Listener, const tcp::endpoint& Endpoint, boost::system::error_code& Ec,
                bool& Unavailable);
  void Accept(TListener& Listener);
  void OnAccept(TListener& Listener, const boost::system::error_code& Ec, tcp::socket Socket);
  void RunNetwork();
  bool Register(const std::shared_ptr<TSession>& Session);
  void Unregister(const TSession* Session);

  const TQuorHttpOptions Options_;
  const THttpHandler Handler_;
  std::atomic<int> Port_{0};
  std::atomic<bool> Stopping_{false};
  bool Running_ = false;

  // Exist while running; Stop tears them down after every thread has ended.
  std::unique_ptr<net::io_context> Io_;
  std::optional<TStrand> AcceptStrand_;
  std::vector<std::unique_ptr<TListener>> Listeners_;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> Guard_;
  std::unique_ptr<TWorkerPool> Workers_;
  std::vector<std::thread> NetworkThreads_;

  // Open sessions, so that Stop can close them; a session removes itself when it ends.
  std::mutex SessionsLock_;
  std::unordered_map<const TSession*, std::weak_ptr<TSession>> Sessions_;
};

// One connection. Every member function runs on the session's strand, except Work, which runs
// the handler on a worker and touches no session state.
class TQuorHttpServer::TImpl::TSession : public std::enable_shared_from_this<TSession> {
 public:
  TSession(TImpl& Server, tcp::socket Socket, std::string RemoteIP)
      : Server_(Server), Stream_(std::move(Socket)), RemoteIP_(std::move(RemoteIP)) {}
  ~TSession() { Server_.Unregister(this); }

  auto Executor() { return Stream_.get_executor(); }
  void Begin() { StartRequest(); }

  void Close() {
    if (Closed_) return;
    Closed_ = true;
    if (DelayTimer_) DelayTimer_->cancel();
    Stream_.close();
  }

 private:
  const TQuorHttpOptions& Options() const { return Server_.Options_; }

  void StartRequest() {
    Parser_.emplace();
    // The parser's own header limit stays above ours: the sizes are judged in ParseHeader.
    const std::uint64_t Limit =
        std::uint64_t{Options().MaxRequestLine} + Options().MaxHeaderBytes + 64;
    Parser_->header_limit(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(Limit, std::numeric_limits<std::uint32_t>::max())));
    Parser_->body_limit(std::uint64_t{Options().MaxBodyBytes});
    RequestStarted_ = false;
    IsHead_ = false;
    ParseHeader();
  }

  std::string_view Buffered() const {
    const auto Data = Buffer_.data();
    return {static_cast<const char*>(Data.data()), Data.size()};
  }

  // The header is collected whole before the parser sees it, so that its size is judged on the
  // bytes as sent; the parser would take the request line and each field as they arrive.
  void ParseHeader() {
    if (Closed_) return;
    // RFC 9112 section 2.2: empty lines before a request line are skipped.
    // They count as the request's start, so that a stream of them meets the header deadline.
    bool Skipped = false;
    for (; Buffered().substr(0, 2) == "\r\n"; Skipped = true) Buffer_.consume(2);
    const std::string_view Bytes = Buffered();
    if (Bytes.empty() || Bytes == "\r") return ReadHeader(Skipped || !Bytes.empty());
    const std::size_t HeaderEnd = Bytes.find("\r\n\r\n");
    // Only up to the header's end: a pipelined body may hold any bytes.
    if (HasBareLineEnd(
            Bytes.substr(0, HeaderEnd == std::string_view::npos ? Bytes.size() : HeaderEnd + 4)))
      return Refuse(400);
    if (const int Status = HeaderSizeStatus(Bytes, HeaderEnd)) return Refuse(Status);
    if (HeaderEnd == std::string_view::npos) return ReadHeader(true);
    const std::string_view Header = Bytes.substr(0, HeaderEnd + 4);
    beast::error_code Ec;
    const std::size_t Used = Parser_->put(net::buffer(Header.data(), Header.size()), Ec);
    if (Ec == http::error::body_limit) return Refuse(413);
    if (Ec == http::error::bad_version) return Refuse(VersionStatus(Header));
    if (Ec || !Parser_->is_header_done()) return Refuse(400);
    Buffer_.consume(Used);
    OnHeader();
  }

  // 414 or 431 when the buffered start of a request shows a line or header fields over the
  // limits, else 0. Bytes hold the request from its line on, complete up to HeaderEnd or not.
  int HeaderSizeStatus(std::string_view Bytes, std::size_t HeaderEnd) const {
    const std::size_t MaxLine = Options().MaxRequestLine;
    const std::size_t MaxFields = Options().MaxHeaderBytes;
    const std::size_t LineEnd = Bytes.find("\r\n");
    // Without CR LF yet, a final CR may still be the start of it.
    if (LineEnd == std::string_view::npos) return Bytes.size() > MaxLine + 1 ? 414 : 0;
    if (LineEnd > MaxLine) return 414;
    const std::size_t FieldsStart = LineEnd + 2;
    // Incomplete: everything after the line but a final CR belongs to the fields.
    if (HeaderEnd == std::string_view::npos)
      return Bytes.size() - FieldsStart > MaxFields + 1 ? 431 : 0;
    // The fields end with the CR LF that starts the "\r\n\r\n".
    return HeaderEnd + 2 - FieldsStart > MaxFields ? 431 : 0;
  }

  // A well-formed version other than 1.x is unsupported rather than malformed.
  static int VersionStatus(std::string_view Header) {
    const std::string_view Line = Header.substr(0, Header.find("\r\n"));
    if (Line.size() < 8) return 400;
    const std::string_view Version = Line.substr(Line.size() - 8);
    const auto Digit = [](char C) { return C >= '0' && C <= '9'; };
    const bool WellFormed = Version.substr(0, 5) == "HTTP/" && Digit(Version[5]) &&
                            Version[6] == '.' && Digit(Version[7]);
    return WellFormed && Version[5] != '1' ? 505 : 400;
  }

  void ReadHeader(bool Started) {
    if (Started && !RequestStarted_) {
      RequestStarted_ = true;
      HeaderDeadline_ = std::chrono::steady_clock::now() + Options().HeaderTimeout;
    }
    if (RequestStarted_)
      Stream_.expires_at(HeaderDeadline_);
    else
      Stream_.expires_after(Options().IdleTimeout);
    std::size_t Chunk = ReadChunk;
    if (Buffer_.size() == 0) {
      // The room a long header needed is given back while the connection waits.
      if (Buffer_.capacity() > IdleReadChunk) Buffer_.shrink_to_fit();
      Chunk = IdleReadChunk;
    }
    Stream_.async_read_some(Buffer_.prepare(Chunk),
                            [Self = shared_from_this()](beast::error_code Ec, std::size_t N) {
                              Self->Buffer_.commit(N);
                              // Timeout, end of stream, reset: nothing to answer.
                              if (Ec) return Self->Close();
                              Self->ParseHeader();
                            });
  }

  void OnHeader() {
    const auto& Message = Parser_->get();
    IsHead_ = Message.method() == http::verb::head;
    if (Message.version() < 10 || Message.version() > 19) return Refuse(505);
    if (const int Status = FramingStatus(Message)) return Refuse(Status);
    const auto Method = Message.method();
    if (Method != http::verb::get && Method != http::verb::head && Method != http::verb::post)
      return Refuse(501);
    if (Parser_->is_done()) return Dispatch();
    // RFC 9110 section 10.1.1: a client waiting for "100 Continue" gets it before the body.
    if (Message.version() >= 11 &&
        SameTextAscii(View(Message[http::field::expect]), "100-continue")) {
      TOutgoing Out;
      Out.Head = "HTTP/1.1 100 Continue\r\n\r\n";
      Out.After = TAfterWrite::ReadBody;
      return Send(std::move(Out));
    }
    ReadBody();
  }

  void ReadBody() {
    Stream_.expires_after(Options().HeaderTimeout);
    http::async_read(
        Stream_, Buffer_, *Parser_,
        [Self = shared_from_this()](beast::error_code Ec, std::size_t) { Self->OnBody(Ec); });
  }

  void OnBody(const beast::error_code& Ec) {
    if (Closed_) return;
    if (!Ec) return Dispatch();
    if (Ec == http::error::body_limit || Ec == http::error::buffer_overflow) return Refuse(413);
    if (Ec == http::error::end_of_stream || Ec == http::error::partial_message) return Close();
    // Any other parser complaint is the client's fault; socket errors and timeouts are not
    // worth an answer.
    if (Ec.category() == http::make_error_code(http::error::bad_chunk).category())
      return Refuse(400);
    Close();
  }

  void Dispatch() {
    if (Server_.Stopping_) return Close();
    Stream_.expires_never();
    TQuorHttpRequest Request = BuildRequest(Parser_->get(), RemoteIP_);
    const bool KeepAlive = Parser_->get().keep_alive();
    const bool IsHead = IsHead_;
    Parser_.reset();
    if (Options().QuickHandler) {
      try {
        TQuorHttpResponse Response;
        if (Options().QuickHandler(Request, Response)) {
          return Send(Compose(std::move(Response), Request.Version, KeepAlive && !Server_.Stopping_,
                              IsHead));
        }
      } catch (...) {
        // Left to a worker, which answers or fails as the handler decides.
        LogCurrentException("the quick handler");
      }
    }
    auto Shared = std::make_shared<const TQuorHttpRequest>(std::move(Request));
    // May run on another thread, later (see Admit): it only posts to the workers.
    TAdmitRun Run = [Self = shared_from_this(), Shared, KeepAlive,
                     IsHead](std::shared_ptr<void> Ticket) {
      Self->Server_.Workers_->Post(
          [Self, Shared, KeepAlive, IsHead, Ticket = std::move(Ticket)]() mutable {
            Self->Work(*Shared, KeepAlive, IsHead, std::move(Ticket));
          });
    };
    if (Options().Admit) {
      TQuorHttpResponse Refusal;
      TAdmission Admission = TAdmission::Now;
      try {
        Admission = Options().Admit(*Shared, Run, Refusal);
      } catch (...) {
        LogCurrentException("the admission");
      }
      if (Admission == TAdmission::Later) return;
      if (Admission == TAdmission::Refused) {
        return Send(
            Compose(std::move(Refusal), Shared->Version, KeepAlive && !Server_.Stopping_, IsHead));
      }
    }
    Run(nullptr);
  }

  // On a worker: the handler's answer, posted back to the strand for writing. Ticket is released
  // once the handler has returned.
  void Work(const TQuorHttpRequest& Request, bool KeepAlive, bool IsHead,
            std::shared_ptr<void> Ticket) {
    const std::shared_ptr<TSession> Self = shared_from_this();
    TOutgoing Out;
    std::chrono::milliseconds Delay{0};
    try {
      TQuorHttpResponse Response;
      try {
        Response = Self->Server_.Handler_(Request);
      } catch (...) {
        LogCurrentException("the request handler");
        Response = StatusResponse(500);
      }
      Ticket.reset();
      Delay = Response.Delay;
      // Composed here so that the strand only writes.
      Out = Compose(std::move(Response), Request.Version, KeepAlive && !Self->Server_.Stopping_,
                    IsHead);
    } catch (...) {
      // Out of memory composing even that: the connection is given up, the worker lives
      // on.
      LogCurrentException("composing an answer");
      return net::post(Self->Executor(), [Self] { Self->Close(); });
    }
    net::post(Self->Executor(), [Self, Out = std::move(Out), Delay]() mutable {
      Self->SendAfter(Delay, std::move(Out));
    });
  }

  void SendAfter(std::chrono::milliseconds Delay, TOutgoing Out) {
    if (Delay <= std::chrono::milliseconds::zero()) return Send(std::move(Out));
    if (Closed_) return;
    DelayTimer_.emplace(Executor());
    DelayTimer_->expires_after(Delay);
    DelayTimer_->async_wait([Self = shared_from_this(),
                             Out = std::move(Out)](const boost::system::error_code& Ec) mutable {
      if (Ec || Self->Closed_) return Self->Close();
      Self->Send(std::move(Out));
    });
  }

  // Answers a request the layer itself refuses and closes: after such an error the framing of
  // what follows on the connection is unknown.
  void Refuse(int Status) {
    TOutgoing Out = Compose(StatusResponse(Status), 11, false, IsHead_);
    Send(std::move(Out));
  }

  void Send(TOutgoing Out) {
    if (Closed_) return;
    Out_ = std::move(Out);
    Written_ = 0;
    WriteSome();
  }

  // Writes piecewise so that the deadline measures progress, not the size of the answer.
  void WriteSome() {
    const std::size_t HeadSize = Out_.Head.size();
    const std::string_view Body = Out_.BodyView();
    const std::size_t Total = HeadSize + Body.size();
    if (Written_ >= Total) return AfterWrite();
    std::array<net::const_buffer, 2> Pieces;
    if (Written_ < HeadSize) {
      Pieces[0] = net::buffer(Out_.Head.data() + Written_, HeadSize - Written_);
      Pieces[1] = net::buffer(Body.data(), Body.size());
    } else {
      Pieces[0] = net::buffer(Body.data() + (Written_ - HeadSize), Total - Written_);
    }
    Stream_.expires_after(Options().IdleTimeout);
    Stream_.async_write_some(Pieces,
                             [Self = shared_from_this()](beast::error_code Ec, std::size_t N) {
                               if (Ec || Self->Closed_) return Self->Close();
                               Self->Written_ += N;
                               Self->WriteSome();
                             });
  }

  void AfterWrite() {
    const TAfterWrite After = Out_.After;
    Out_ = TOutgoing{};
    switch (After) {
      case TAfterWrite::NextRequest:
        return StartRequest();
      case TAfterWrite::ReadBody:
        return ReadBody();
      case TAfterWrite::Shutdown:
        return Shutdown();
    }
  }

  // Closing at once could reset the connection while the client is still sending, and the
  // reset may destroy the answer before the client reads it (RFC 9112 section 9.6). So: stop
  // sending, read and drop what comes until the client closes, for a while and a bounded amount.
  void Shutdown() {
    beast::error_code Ignored;
    Stream_.socket().shutdown(tcp::socket::shutdown_send, Ignored);
    Buffer_.clear();
    Drained_ = 0;
    Drain();
  }

  void Drain() {
    Stream_.expires_after(Options().IdleTimeout);
    Stream_.async_read_some(Buffer_.prepare(ReadChunk), [Self = shared_from_this()](
                                                            beast::error_code Ec, std::size_t N) {
      Self->Drained_ += N;
      Self->Buffer_.clear();
      if (Ec || Self->Closed_ || Self->Drained_ > Self->Options().MaxBodyBytes + 65536)
        return Self->Close();
      Self->Drain();
    });
  }

  TImpl& Server_;
  beast::tcp_stream Stream_;
  const std::string RemoteIP_;
  beast::flat_buffer Buffer_;
  std::optional<http::request_parser<http::string_body>> Parser_;
  bool RequestStarted_ = false;
  bool IsHead_ = false;
  bool Closed_ = false;
  std::chrono::steady_clock::time_point HeaderDeadline_;
  TOutgoing Out_;
  std::optional<net::steady_timer> DelayTimer_;  // a held-back answer
  std::size_t Written_ = 0;
  std::size_t Drained_ = 0;
};

bool TQuorHttpServer::TImpl::Start(std::string& Error) {
  if (Running_) {
    Error = "server is already running";
    return false;
  }
  if (Options_.Port < 0 || Options_.Port > 65535) {
    Error = "invalid port " + std::to_string(Options_.Port);
    return false;
  }
  const int NetworkCount = std::max(1, Options_.NetworkThreads);
  Io_ = std::make_unique<net::io_context>(NetworkCount);
  AcceptStrand_.emplace(net::make_strand(*Io_));
  Port_ = Options_.Port;
  for (const std::string& Address : Options_.BindAddresses) {
    if (!Listen(Address, Error)) {
      Listeners_.clear();
      AcceptStrand_.reset();
      Io_.reset();
      Port_ = 0;
      return false;
    }
    // The others share the port the first one got.
    if (Port_ == 0) Port_ = Listeners_.back()->Acceptor.local_endpoint().port();
  }
  if (Listeners_.empty()) {
    Error = "no address to listen on";
    AcceptStrand_.reset();
    Io_.reset();
    return false;
  }
  Guard_.emplace(Io_->get_executor());
  Workers_ = std::make_unique<TWorkerPool>(Options_.WorkerThreads);
  Stopping_ = false;
  Running_ = true;
  net::post(*AcceptStrand_, [this] {
    for (auto& Listener : Listeners_) Accept(*Listener);
  });
  try {
    for (int I = 0; I < NetworkCount; ++I) NetworkThreads_.emplace_back([this] { RunNetwork(); });
  } catch (const std::exception& E) {
    Error = E.what();
    Stop();
    return false;
  }
  return true;
}

// Adds a listener on BindAddress and the port in Port_ (0: any).
bool TQuorHttpServer::TImpl::Listen(const std::string& BindAddress, std::string& Error) {
  boost::system::error_code Ec;
  const net::ip::address Address = net::ip::make_address(BindAddress, Ec);
  if (Ec) {
    Error = "invalid bind address \"" + BindAddress + "\": " + Ec.message();
    return false;
  }
  const auto Port = static_cast<unsigned short>(Port_.load());
  auto Listener = std::make_unique<TListener>(*AcceptStrand_);
  bool Unavailable = false;
  // A host without IPv6 still serves IPv4 when asked for the dual-stack wildcard.
  if (ListenOn(*Listener, tcp::endpoint(Address, Port), Ec, Unavailable) ||
      (Unavailable && Address.is_v6() && Address.is_unspecified() &&
       ListenOn(*Listener, tcp::endpoint(net::ip::address_v4::any(), Port), Ec, Unavailable))) {
    Listeners_.push_back(std::move(Listener));
    return true;
  }
  Error = Options_.BindAddresses.size() > 1 ? BindAddress + ": " + Ec.message() : Ec.message();
  return false;
}

bool TQuorHttpServer::TImpl::ListenOn(TListener& Listener, const tcp::endpoint& Endpoint,
                                      boost::system::error_code& Ec, bool& Unavailable) {
  tcp::acceptor& Acceptor = Listener.Acceptor;
  boost::system::error_code Ignored;
  Acceptor.close(Ignored);
  Unavailable = true;
  if (Acceptor.open(Endpoint.protocol(), Ec)) return false;
  if (Endpoint.address().is_v6() && Acceptor.set_option(net::ip::v6_only(false), Ec)) return false;
  Unavailable = false;
  // Lets a restarted server bind while old connections linger in TIME_WAIT; a port that is
  // really in use still fails.
  if (Acceptor.set_option(tcp::acceptor::reuse_address(true), Ec)) return false;
  if (Acceptor.bind(Endpoint, Ec)) {
    Unavailable = Ec == boost::system::errc::address_family_not_supported ||
                  Ec == boost::system::errc::address_not_available;
    return false;
  }
  if (Acceptor.listen(std::max(1, Options_.ListenQueue), Ec)) return false;
  return true;
}

void TQuorHttpServer::TImpl::Accept(TListener& Listener) {
  Listener.Acceptor.async_accept(
      net::make_strand(*Io_),
      [this, &Listener](const boost::system::error_code& Ec, tcp::socket Socket) {
        OnAccept(Listener, Ec, std::move(Socket));
      });
}

void TQuorHttpServer::TImpl::OnAccept(TListener& Listener, const boost::system::error_code& Ec,
                                      tcp::socket Socket) {
  if (Stopping_ || Ec == net::error::operation_aborted) return;
  if (Ec) {
    // Out of descriptors or memory: try again shortly instead of spinning.
    Listener.RetryTimer.expires_after(std::chrono::milliseconds(50));
    Listener.RetryTimer.async_wait([this, &Listener](const boost::system::error_code& WaitEc) {
      if (!WaitEc && !Stopping_) Accept(Listener);
    });
    return;
  }
  boost::system::error_code Ignored;
  const tcp::endpoint Remote = Socket.remote_endpoint(Ignored);
  if (!Ignored) {
    Socket.set_option(tcp::no_delay(true), Ignored);
    auto Session =
        std::make_shared<TSession>(*this, std::move(Socket), AddressText(Remote.address()));
    if (Register(Session)) net::post(Session->Executor(), [Session] { Session->Begin(); });
  }
  Accept(Listener);
}

void TQuorHttpServer::TImpl::RunNetwork() {
  // A handler that throws must not end the thread: the other connections still need it.
  for (;;) {
    try {
      Io_->run();
      return;
    } catch (...) {
      LogCurrentException("a network thread");
    }
  }
}

bool TQuorHttpServer::TImpl::Register(const std::shared_ptr<TSession>& Session) {
  const std::lock_guard<std::mutex> Lock(SessionsLock_);
  if (Stopping_) return false;
  Sessions_.emplace(Session.get(), Session);
  return true;
}

void TQuorHttpServer::TImpl::Unregister(const TSession* Session) {
  const std::lock_guard<std::mutex> Lock(SessionsLock_);
  Sessions_.erase(Session);
}

void TQuorHttpServer::TImpl::Stop() {
  if (!Running_) return;
  std::vector<std::shared_ptr<TSession>> Open;
  {
    // Under the lock, so that no session registers after the list is taken.
    const std::lock_guard<std::mutex> Lock(SessionsLock_);
    Stopping_ = true;
    for (const auto& Entry : Sessions_) {
      if (auto Session = Entry.second.lock()) Open.push_back(std::move(Session));
    }
  }
  net::post(*AcceptStrand_, [this] {
    for (auto& Listener : Listeners_) {
      boost::system::error_code Ignored;
      Listener->Acceptor.close(Ignored);
      Listener->RetryTimer.cancel();
    }
  });
  for (auto& Session : Open) net::post(Session->Executor(), [Session] { Session->Close(); });
  Open.clear();
  // Handlers still running finish and post their answers, which closed sessions drop; then the
  // io_context runs out of work and the network threads end.
  Workers_->Join();
  Guard_.reset();
  for (auto& Thread : NetworkThreads_) Thread.join();
  NetworkThreads_.clear();
  Workers_.reset();
  Listeners_.clear();
  AcceptStrand_.reset();
  Io_.reset();
  Port_ = 0;
  Running_ = false;
}

TQuorHttpServer::TQuorHttpServer(TQuorHttpOptions Options, THttpHandler Handler)
    : Impl(std::make_unique<TImpl>(std::move(Options), std::move(Handler))) {}

TQuorHttpServer::~TQuorHttpServer() { Stop(); }

bool TQuorHttpServer::Start(std::string& Error) { return Impl->Start(Error); }

int TQuorHttpServer::Port() const { return Impl->Port(); }

void TQuorHttpServer::Stop() { Impl->Stop(); }

}  // namespace quor
