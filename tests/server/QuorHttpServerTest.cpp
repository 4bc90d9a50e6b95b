// Drives a real server on an ephemeral loopback port through raw sockets, so that every byte on
// the wire is the test's choice.
#include "server/QuorHttpMessage.h"
#include "server/QuorHttpServer.h"
#include "tests/support/HttpClient.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/Seed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quor {
namespace {

using namespace std::chrono_literals;
using TStrings = std::vector<std::string>;

using TClient = test::THttpClient;
using TResponse = test::THttpReply;

// Records every request and answers with "<Method> <Document>" as text/plain; a few documents
// ask for special answers.
class TRecordingHandler {
 public:
  // Records the request before anything can throw or block, so Last() and All() also see "/throw"
  // and "/block" requests.
  TQuorHttpResponse Handle(const TQuorHttpRequest& Request) {
    {
      const std::lock_guard<std::mutex> Lock(Lock_);
      Requests_.push_back(Request);
    }
    TQuorHttpResponse Response;
    Response.ContentType = "text/plain";
    Response.Server = "QuorTest/1.0";
    Response.Body = Request.Method + " " + Request.Document;
    const std::string& Doc = Request.Document;
    // The server turns this into a 500 answer; see ThrowingHandlerGives500AndKeepsServing.
    if (Doc == "/throw") throw std::runtime_error("handler failed");
    if (Doc == "/block") {
      // The lock_guard above has gone out of scope, so this lock on the same mutex does not
      // deadlock; WaitEntered() wakes on Entered_.
      std::unique_lock<std::mutex> Lock(Lock_);
      Entered_ = true;
      Changed_.notify_all();
      // Bounded, so that a broken test cannot hang the server's Stop.
      Changed_.wait_for(Lock, 20s, [this] { return Released_; });
    } else if (Doc == "/close") {
      Response.CloseConnection = true;
    } else if (Doc == "/crlf") {
      // Two good fields surround names and values with CR, LF, NUL or a space, plus Content-Length
      // and Connection; DropsHeadersThatCouldBreakTheResponse expects only X-Good and X-Last to
      // reach the wire.
      Response.Headers = {{"X-Good", "1"},
                          {"X-Bad", "a\r\nInjected: yes"},
                          {"X-Bad-Name\r\nInjected", "v"},
                          {"X-Lf", "a\nInjected: yes"},
                          {"X-Nul", std::string("a\0b", 3)},
                          {"Bad Name", "v"},
                          {"Content-Length", "999"},
                          {"Connection", "close"},
                          {"X-Last", "2"}};
    } else if (Doc.rfind("/status/", 0) == 0) {
      // substr(8) skips the eight characters of "/status/", so "/status/304" gives 304.
      Response.Status = std::stoi(Doc.substr(8));
      // Eleven bytes, which is the Content-Length that StatusLinesAndHeaderOrder expects.
      Response.Body = "status body";
    }
    return Response;
  }

  // Returns a copy of the most recent request, or nullopt when none has arrived yet.
  std::optional<TQuorHttpRequest> Last() {
    const std::lock_guard<std::mutex> Lock(Lock_);
    if (Requests_.empty()) return std::nullopt;
    return Requests_.back();
  }
  std::vector<TQuorHttpRequest> All() {
    const std::lock_guard<std::mutex> Lock(Lock_);
    return Requests_;
  }

  // Waits up to 10 s for a "/block" request to reach the handler; false on timeout.
  bool WaitEntered() {
    std::unique_lock<std::mutex> Lock(Lock_);
    return Changed_.wait_for(Lock, 10s, [this] { return Entered_; });
  }
  bool Released() {
    const std::lock_guard<std::mutex> Lock(Lock_);
    return Released_;
  }
  // Safe to call more than once; TearDown calls it too, so a held "/block" handler returns and
  // Stop need not wait out the 20 s.
  void Release() {
    const std::lock_guard<std::mutex> Lock(Lock_);
    Released_ = true;
    Changed_.notify_all();
  }

 private:
  std::mutex Lock_;
  std::condition_variable Changed_;
  std::vector<TQuorHttpRequest> Requests_;
  // Neither flag is ever reset, so a fixture serves one "/block" round; each TEST_F gets a new
  // fixture.
  bool Entered_ = false;
  bool Released_ = false;
};

class QuorHttpServerTest : public ::testing::Test {
 protected:
  // Small limits, so that the limit rows stay short; long deadlines unless a test shortens them.
  static TQuorHttpOptions TestOptions() {
    TQuorHttpOptions Options;
    // Port 0 lets the system choose a free port; Server_->Port() reports the one chosen.
    Options.Port = 0;
    Options.WorkerThreads = 8;
    Options.MaxRequestLine = 1024;
    Options.MaxHeaderBytes = 2048;
    Options.MaxBodyBytes = 4096;
    Options.IdleTimeout = 30s;
    Options.HeaderTimeout = 30s;
    return Options;
  }

  void StartServer(TQuorHttpOptions Options = TestOptions()) {
    // The callback captures this and forwards to Handler_, so the handler must outlive the server.
    Server_ = std::make_unique<TQuorHttpServer>(
        Options, [this](const TQuorHttpRequest& R) { return Handler_.Handle(R); });
    std::string Error;
    ASSERT_TRUE(Server_->Start(Error)) << Error;
    ASSERT_GT(Server_->Port(), 0);
  }

  // Release comes before Stop, so a handler still waiting in "/block" returns at once instead of
  // holding Stop up.
  void TearDown() override {
    Handler_.Release();
    if (Server_) Server_->Stop();
  }

  // LocalIPv4, when not empty, is the source address of the client socket; ReportsThePeerAddress
  // uses it to show up as 127.0.0.2.
  TClient Connect(const std::string& Host = "127.0.0.1", const std::string& LocalIPv4 = "") {
    TClient Client;
    EXPECT_TRUE(Client.Connect(Host, Server_->Port(), LocalIPv4)) << std::strerror(errno);
    return Client;
  }

  // Sends Request on a fresh connection and reads one response.
  std::optional<TResponse> Exchange(std::string_view Request, bool Head = false) {
    // A new connection for each call, so no earlier request's state on the server can affect the
    // answer.
    TClient Client = Connect();
    if (!Client.Send(Request)) return std::nullopt;
    // Head tells the reader that the answer announces a length but carries no body.
    return Client.Read(Head);
  }

  // Declared before Server_, so it is destroyed after the server whose callback refers to it.
  TRecordingHandler Handler_;
  std::unique_ptr<TQuorHttpServer> Server_;
};

TEST(QuorHttpTexts, ReasonPhrasesAndStandardBody) {
  // The phrases are compared as raw bytes, matching the charset=iso-8859-1 that error pages
  // declare.
  EXPECT_STREQ(ReasonPhrase(302), "Tempor\xE4r verschoben");
  EXPECT_STREQ(ReasonPhrase(304), "Nicht ge\xE4ndert");
  EXPECT_STREQ(ReasonPhrase(100), "Continue");
  EXPECT_STREQ(ReasonPhrase(431), "Request Header Fields Too Large");
  EXPECT_STREQ(ReasonPhrase(505), "HTTP Version Not Supported");
  // 299 has no phrase of its own and falls back to "Unknown".
  EXPECT_STREQ(ReasonPhrase(299), "Unknown");
  // The standard body wraps the code and its phrase in bold HTML.
  EXPECT_EQ(StandardBody(404), "<HTML><BODY><B>404 Nicht gefunden</B></BODY></HTML>");
  EXPECT_EQ(StandardBody(401), "<HTML><BODY><B>401 Nicht autorisiert</B></BODY></HTML>");
}

TEST(QuorHttpTexts, LoopbackAddresses) {
  const struct {
    const char* Address;
    bool Loopback;
  } Rows[] = {
      {"127.0.0.1", true},
      {"127.0.0.2", true},
      {"127.255.255.254", true},
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:127.1.2.3", true},
      {"0:0:0:0:0:0:0:1", true},
      {"128.0.0.1", false},
      {"126.255.255.255", false},
      {"192.0.2.2", false},
      {"::2", false},
      {"::ffff:10.0.0.1", false},
      {"::", false},
      {"0.0.0.0", false},
      {"", false},
      {"localhost", false},
      {"127.0.0.1 ", false},
      {"127.1", false},
      {"fe80::1", false},
      {"::127.0.0.1", false},
  };
  for (const auto& Row : Rows)
    EXPECT_EQ(IsLoopbackAddress(Row.Address), Row.Loopback) << Row.Address;
}

TEST_F(QuorHttpServerTest, FillsRequestFields) {
  StartServer();
  struct TRow {
    const char* Name;
    std::string Request;
    std::string Method, Document, Query;
    TStrings Params;
    int Version;
  };
  // %FC decodes to one byte and "+" to a space; "empty=" stays, the empty piece between "&&" is
  // dropped, and "flag" stays without "=".
  const std::string Form = "name=J%FCrgen+M%FCller&empty=&&flag";
  // Query parameters come before form parameters; the form type matches in any case and with
  // parameters, but only a POST body is read as a form, and an absolute target is cut to its path,
  // "/" when it has none.
  const TRow Rows[] = {
      {"get with query",
       "GET /Wikipedia/A/Goethe?hl=faust&x=1 HTTP/1.1\r\nHost: h\r\n\r\n",
       "GET",
       "/Wikipedia/A/Goethe",
       "hl=faust&x=1",
       {"hl=faust", "x=1"},
       11},
      {"head", "HEAD /a?b HTTP/1.1\r\nHost: x\r\n\r\n", "HEAD", "/a", "b", {"b"}, 11},
      {"http/1.0", "GET /old HTTP/1.0\r\n\r\n", "GET", "/old", "", {}, 10},
      {"form after query",
       "POST /f?q=1 HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: " +
           std::to_string(Form.size()) + "\r\n\r\n" + Form,
       "POST",
       "/f",
       "q=1",
       {"q=1", "name=J\xFCrgen M\xFCller", "empty=", "flag"},
       11},
      {"form type with parameter",
       "POST /f HTTP/1.1\r\nHost: x\r\nContent-Type: Application/X-WWW-Form-Urlencoded; "
       "charset=ISO-8859-1"
       "\r\nContent-Length: 3\r\n\r\na=1",
       "POST",
       "/f",
       "",
       {"a=1"},
       11},
      {"chunked form",
       "POST /c HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\n2\r\na=\r\n3\r\n1&b\r\n0\r\n\r\n",
       "POST",
       "/c",
       "",
       {"a=1", "b"},
       11},
      {"other body type",
       "POST /t?q=2 HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: "
       "3\r\n\r\na=1",
       "POST",
       "/t",
       "q=2",
       {"q=2"},
       11},
      {"get body is no form",
       "GET /g HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 3\r\n\r\na=1",
       "GET",
       "/g",
       "",
       {},
       11},
      {"absolute form",
       "GET http://localhost:8080/x/y?z=1 HTTP/1.1\r\nHost: x\r\n\r\n",
       "GET",
       "/x/y",
       "z=1",
       {"z=1"},
       11},
      {"absolute form without path",
       "GET HTTP://localhost HTTP/1.1\r\nHost: x\r\n\r\n",
       "GET",
       "/",
       "",
       {},
       11},
      {"empty lines first", "\r\n\r\nGET /lead HTTP/1.0\r\n\r\n", "GET", "/lead", "", {}, 10},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    // A HEAD answer carries no body, so the expected body is empty and the reader must not wait
    // for one.
    const bool Head = Row.Method == "HEAD";
    const auto Response = Exchange(Row.Request, Head);
    ASSERT_TRUE(Response);
    EXPECT_EQ(Response->Status, 200);
    EXPECT_EQ(Response->Body, Head ? "" : Row.Method + " " + Row.Document);
    const auto Request = Handler_.Last();
    ASSERT_TRUE(Request);
    EXPECT_EQ(Request->Method, Row.Method);
    EXPECT_EQ(Request->Document, Row.Document);
    EXPECT_EQ(Request->Query, Row.Query);
    EXPECT_EQ(Request->Params, Row.Params);
    EXPECT_EQ(Request->Version, Row.Version);
    EXPECT_EQ(Request->RemoteIP, "127.0.0.1");
  }
}

TEST_F(QuorHttpServerTest, PercentDecodesDocumentAndParams) {
  StartServer();
  struct TRow {
    std::string Target, Document;
    TStrings Params;
  };
  // Decoding splits the target first, so "%23" gives a "#" inside the document while a literal "#"
  // starts a fragment that hides "?x=1"; "%3D" and "%26" do not split a parameter, bytes are not
  // checked for UTF-8, and "%=%" is one "%" with two non-hex characters, so all three become a
  // single "_".
  const TRow Rows[] = {
      {"/a%41b", "/aAb", {}},
      {"/%2f%2F", "///", {}},
      {"/a+b%2Bc?x=a+b", "/a b+c", {"x=a b"}},
      {"/100%", "/100%", {}},
      {"/%4", "/%4", {}},
      // A "%" before two characters that are no hexadecimal number stands for "_", as in forms.
      {"/%zz%4g", "/__", {}},
      {"/p#frag?x=1", "/p", {}},
      {"/C%23?x=%23", "/C#", {"x=#"}},
      {"/%00x", std::string("/\0x", 3), {}},
      {"/%C3%A4%e4", "/\xC3\xA4\xE4", {}},
      {"/p?a%3Db=c%26d", "/p", {"a=b=c&d"}},
      {"/p?%2B=%2b&%=%", "/p", {"+=+", "_"}},
      {"/x?", "/x", {}},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Target);
    const auto Response = Exchange("GET " + Row.Target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(Response);
    EXPECT_EQ(Response->Status, 200);
    const auto Request = Handler_.Last();
    ASSERT_TRUE(Request);
    EXPECT_EQ(Request->Document, Row.Document);
    EXPECT_EQ(Request->Params, Row.Params);
  }
}

TEST_F(QuorHttpServerTest, KeepsHeaderNamesAsSentInOrder) {
  StartServer();
  // The same field is sent as "X-MiXeD" and as "x-mixed", and "X-Space" has blanks around its
  // value.
  const auto Response = Exchange(
      "GET / HTTP/1.1\r\nHost: x\r\nuser-AGENT: Probe/1.0\r\nX-MiXeD: a\r\nx-mixed: b\r\n"
      "If-Modified-Since: Sat, 29 Oct 1994 19:43:31 GMT\r\nX-Space:   padded  \r\n\r\n");
  ASSERT_TRUE(Response);
  const auto Request = Handler_.Last();
  ASSERT_TRUE(Request);
  // Names keep their case and order and duplicates stay separate lines, while the value's
  // surrounding blanks are trimmed to "padded".
  EXPECT_EQ(Request->RawHeaders,
            (TStrings{"Host: x", "user-AGENT: Probe/1.0", "X-MiXeD: a", "x-mixed: b",
                      "If-Modified-Since: Sat, 29 Oct 1994 19:43:31 GMT", "X-Space: padded"}));
  // Found under "user-AGENT", so this field's name is matched without regard to case.
  EXPECT_EQ(Request->UserAgent, "Probe/1.0");
}

TEST_F(QuorHttpServerTest, KeepAliveFollowsVersionAndConnectionHeader) {
  StartServer();
  struct TRow {
    const char* Version;
    const char* ConnectionLine;
    const char* Document;
    bool StaysOpen;
    const char* ConnectionHeader;  // "" when the answer has none
  };
  // HTTP/1.1 stays open by default and sends no Connection field; HTTP/1.0 closes by default and
  // says "close", while a 1.0 keep-alive request in any case is echoed as "keep-alive"; the
  // handler's "/close" overrides both.
  const TRow Rows[] = {
      {"HTTP/1.1", "", "/", true, ""},
      {"HTTP/1.1", "Connection: close\r\n", "/", false, "close"},
      {"HTTP/1.1", "Connection: Keep-Alive\r\n", "/", true, ""},
      {"HTTP/1.1", "", "/close", false, "close"},
      {"HTTP/1.0", "", "/", false, "close"},
      {"HTTP/1.0", "Connection: keep-alive\r\n", "/", true, "keep-alive"},
      {"HTTP/1.0", "Connection: Keep-Alive\r\n", "/", true, "keep-alive"},
      {"HTTP/1.0", "Connection: keep-alive\r\n", "/close", false, "close"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(std::string(Row.Version) + " " + Row.ConnectionLine + Row.Document);
    TClient Client = Connect();
    const std::string Request = std::string("GET ") + Row.Document + " " + Row.Version +
                                "\r\nHost: x\r\n" + Row.ConnectionLine + "\r\n";
    ASSERT_TRUE(Client.Send(Request));
    const auto First = Client.Read();
    ASSERT_TRUE(First);
    EXPECT_EQ(First->Status, 200);
    // The field must be present exactly when the row names a value, since an empty
    // ConnectionHeader starts with a zero byte.
    EXPECT_EQ(First->HasHeader("Connection"), *Row.ConnectionHeader != 0);
    EXPECT_EQ(First->Header("Connection"), Row.ConnectionHeader);
    if (Row.StaysOpen) {
      // A second answer on the same socket proves the connection stayed open; rows that stay open
      // all ask for "/", hence "GET /".
      ASSERT_TRUE(Client.Send(Request));
      const auto Second = Client.Read();
      ASSERT_TRUE(Second);
      EXPECT_EQ(Second->Body, "GET /");
    } else {
      // Rows that close must see the server end the connection after the first answer.
      EXPECT_TRUE(Client.WaitClosed());
    }
  }
}

TEST_F(QuorHttpServerTest, AnswersPipelinedRequestsInOrder) {
  StartServer();
  TClient Client = Connect();
  // HEAD's answer announces a body length but carries no body, or the next answer would be
  // read from the wrong place.
  ASSERT_TRUE(Client.Send(
      "GET /one HTTP/1.1\r\nHost: x\r\n\r\nHEAD /two HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /three HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 3\r\n\r\na=1GET /four HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Reads follow the send order; only the HEAD answer is read with Head set.
  const auto One = Client.Read();
  const auto Two = Client.Read(true);
  const auto Three = Client.Read();
  const auto Four = Client.Read();
  ASSERT_TRUE(One && Two && Three && Four);
  EXPECT_EQ(One->Body, "GET /one");
  // Nine bytes, the length of the body that a GET would have carried.
  EXPECT_EQ(Two->Header("Content-Length"), "9");  // "HEAD /two"
  EXPECT_EQ(Two->Body, "");
  EXPECT_EQ(Three->Body, "POST /three");
  EXPECT_EQ(Four->Body, "GET /four");
  const auto All = Handler_.All();
  ASSERT_EQ(All.size(), 4u);
  EXPECT_EQ(All[2].Params, TStrings{"a=1"});
  // Nothing follows the four answers, so no stray body bytes were sent.
  EXPECT_FALSE(Client.Readable());
}

// A waiting connection reads into a small buffer and gives back what a long header needed; requests
// longer than that first read, one after another and pipelined, still arrive whole.
TEST_F(QuorHttpServerTest, KeepsRequestsOfEverySizeWholeOnOneConnection) {
  TQuorHttpOptions Options = TestOptions();
  // Raised so the 12000-byte fill fits; each request stays below this limit on its own.
  Options.MaxHeaderBytes = 16 * 1024;
  StartServer(Options);
  // Builds a GET whose X-Fill value cycles through a to z up to FillSize bytes, and returns the
  // fill so the recorded header can be compared.
  const auto Request = [](int N, std::size_t FillSize) {
    std::string Fill;
    for (std::size_t I = 0; Fill.size() < FillSize; ++I) Fill += static_cast<char>('a' + I % 26);
    return std::pair{
        "GET /r" + std::to_string(N) + " HTTP/1.1\r\nHost: x\r\nX-Fill: " + Fill + "\r\n\r\n",
        Fill};
  };
  // Each row goes out in one send: the fill sizes of its requests.
  const std::vector<std::vector<std::size_t>> Sends = {{10},    {900}, {1100},           {10},
                                                       {12000}, {10},  {3000, 10, 9000}, {10}};
  TClient Client = Connect();
  int N = 0;
  for (const auto& Sizes : Sends) {
    std::string Bytes;
    std::vector<std::string> Fills;
    for (const std::size_t Size : Sizes) {
      // Requests within one send are numbered from N upward, matching the order in which the read
      // loop below increments N.
      auto [Text, Fill] = Request(N + static_cast<int>(Fills.size()), Size);
      Bytes += Text;
      Fills.push_back(Fill);
    }
    ASSERT_TRUE(Client.Send(Bytes));
    for (const std::string& Fill : Fills) {
      const auto Answer = Client.Read();
      ASSERT_TRUE(Answer) << N;
      EXPECT_EQ(Answer->Body, "GET /r" + std::to_string(N));
      // The next pipelined request may be under way already.
      const auto All = Handler_.All();
      // Makes sure request N is recorded before it is indexed.
      ASSERT_GT(All.size(), static_cast<std::size_t>(N));
      EXPECT_EQ(All[static_cast<std::size_t>(N)].RawHeaders,
                (TStrings{"Host: x", "X-Fill: " + Fill}))
          << N;
      ++N;
    }
  }
}

// The quick handler answers on the network thread what it can; the rest reaches the workers, and
// pipelined answers keep their order across both.
TEST_F(QuorHttpServerTest, QuickHandlerAnswersFirstAndPassesTheRest) {
  TQuorHttpOptions Options = TestOptions();
  // Returning false hands the request on to the normal handler; returning true sends Response as
  // filled here, its body given through SharedBody.
  Options.QuickHandler = [](const TQuorHttpRequest& R, TQuorHttpResponse& Response) {
    if (R.Document != "/schnell") return false;
    Response.ContentType = "text/plain";
    Response.SharedBody = std::make_shared<const std::string>("schnell " + R.Method);
    return true;
  };
  StartServer(Options);
  TClient Client = Connect();
  ASSERT_TRUE(Client.Send(
      "GET /schnell HTTP/1.1\r\nHost: x\r\n\r\nGET /langsam HTTP/1.1\r\nHost: x\r\n\r\n"
      "HEAD /schnell HTTP/1.1\r\nHost: x\r\n\r\nGET /schnell HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto One = Client.Read();
  const auto Two = Client.Read();
  const auto Three = Client.Read(true);
  const auto Four = Client.Read();
  ASSERT_TRUE(One && Two && Three && Four);
  EXPECT_EQ(One->Body, "schnell GET");
  EXPECT_EQ(Two->Body, "GET /langsam");
  // Twelve bytes, the length of "schnell HEAD".
  EXPECT_EQ(Three->Header("Content-Length"), "12");  // "schnell HEAD", not sent
  EXPECT_EQ(Three->Body, "");
  EXPECT_EQ(Four->Body, "schnell GET");
  const auto All = Handler_.All();
  // Only "/langsam" reached the main handler; the three quick answers never touched it.
  ASSERT_EQ(All.size(), 1u);
  EXPECT_EQ(All[0].Document, "/langsam");
  EXPECT_FALSE(Client.Readable());
}

// A request the admission holds back waits without a worker and reaches the handler only when
// its run is called; a refused one gets the admission's answer. The ticket lives until the
// handler has returned.
TEST_F(QuorHttpServerTest, AdmissionHoldsBackAndRefusesWithoutAWorker) {
  std::mutex Lock;
  std::vector<TAdmitRun> Held;
  TQuorHttpOptions Options = TestOptions();
  // A single worker: if held requests took a worker, "/sofort" could not be answered while they
  // wait.
  Options.WorkerThreads = 1;
  // "Later" keeps the moved Run for calling afterwards, "Refused" sends the filled Refusal, and
  // "Now" goes on to the handler.
  Options.Admit = [&](const TQuorHttpRequest& R, TAdmitRun& Run, TQuorHttpResponse& Refusal) {
    if (R.Document.starts_with("/warten")) {
      const std::lock_guard<std::mutex> Guard(Lock);
      Held.push_back(std::move(Run));
      return TAdmission::Later;
    }
    if (R.Document == "/voll") {
      Refusal.Status = 503;
      Refusal.ContentType = "text/plain";
      Refusal.Body = "voll";
      Refusal.Headers = {{"Retry-After", "5"}};
      return TAdmission::Refused;
    }
    return TAdmission::Now;
  };
  StartServer(Options);
  TClient First = Connect();
  TClient Second = Connect();
  ASSERT_TRUE(First.Send("GET /warten1 HTTP/1.1\r\nHost: h\r\n\r\n"));
  ASSERT_TRUE(Second.Send("GET /warten2 HTTP/1.1\r\nHost: h\r\n\r\n"));
  // Polls up to 1000 times 5 ms for both held requests to reach the admission.
  for (int i = 0; i < 1000; ++i) {
    {
      const std::lock_guard<std::mutex> Guard(Lock);
      if (Held.size() == 2) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  // Others are answered meanwhile, and none of the held ones reached the handler.
  const auto Now = Exchange("GET /sofort HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(Now);
  EXPECT_EQ(Now->Body, "GET /sofort");
  const auto Full = Exchange("GET /voll HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(Full);
  EXPECT_EQ(Full->Status, 503);
  EXPECT_EQ(Full->Header("Retry-After"), "5");
  EXPECT_EQ(Full->Body, "voll");
  // Only "/sofort" was recorded: "/voll" was refused before the handler and both held requests are
  // still waiting.
  ASSERT_EQ(Handler_.All().size(), 1u);
  EXPECT_FALSE(First.Readable());

  std::atomic<int> Released{0};
  std::vector<TAdmitRun> Runs;
  {
    const std::lock_guard<std::mutex> Guard(Lock);
    ASSERT_EQ(Held.size(), 2u);
    Runs.swap(Held);
  }
  for (TAdmitRun& Run : Runs)
    Run(std::shared_ptr<void>(&Released,
                              [](void* Count) { ++*static_cast<std::atomic<int>*>(Count); }));
  const auto One = First.Read();
  const auto Two = Second.Read();
  ASSERT_TRUE(One && Two);
  EXPECT_EQ(One->Body, "GET /warten1");
  EXPECT_EQ(Two->Body, "GET /warten2");
  EXPECT_EQ(Released.load(), 2);
  // The request carries the moment it was complete, for deadlines that count the wait.
  for (const TQuorHttpRequest& R : Handler_.All())
    EXPECT_NE(R.Received, std::chrono::steady_clock::time_point{}) << R.Document;
}

TEST_F(QuorHttpServerTest, ParsesRequestSplitAtEveryByte) {
  StartServer();
  // Content-Length 7 is the size of "a=%41&b"; the cuts fall everywhere, inside the method, inside
  // "\r\n" pairs and inside "%41".
  const std::string Request =
      "POST /split?x=1 HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 7\r\n\r\na=%41&b";
  for (std::size_t Cut = 1; Cut < Request.size(); ++Cut) {
    SCOPED_TRACE(Cut);
    TClient Client = Connect();
    ASSERT_TRUE(Client.Send(Request.substr(0, Cut)));
    std::this_thread::sleep_for(1ms);  // lets the server see the two parts apart, mostly
    ASSERT_TRUE(Client.Send(Request.substr(Cut)));
    const auto Response = Client.Read();
    ASSERT_TRUE(Response);
    EXPECT_EQ(Response->Body, "POST /split");
    const auto Recorded = Handler_.Last();
    ASSERT_TRUE(Recorded);
    // Query parameter first, then the body's with "%41" decoded to "A".
    EXPECT_EQ(Recorded->Params, (TStrings{"x=1", "a=A", "b"}));
  }
}

TEST_F(QuorHttpServerTest, RefusesRequestsOverLimitsOrMalformed) {
  StartServer();
  // Request line "GET /aaa... HTTP/1.1" is 14 bytes plus the a's (Line adds the Host field);
  // fields "Host: x\r\n" and "X-Fill: ...\r\n" are 19 bytes plus the filler.
  const auto Line = [](std::size_t Length) {
    // Line(1024) gives 14 + 1010 a's, a request line of exactly 1024 bytes without its CR LF, so
    // the limit does not count the line end.
    return "GET /" + std::string(Length - 14, 'a') + " HTTP/1.1\r\nHost: x\r\n";
  };
  const auto Fields = [](std::size_t Length) {
    // Fields(2048) is exactly 2048 bytes with each field's CR LF counted but not the final empty
    // line.
    return "Host: x\r\nX-Fill: " + std::string(Length - 19, 'f') + "\r\n";
  };
  // Splits the body into chunks of at most 1000 bytes: 4096 becomes four chunks of 3e8 and one of
  // 60 (hex), 4097 ends with 61.
  const auto Chunked = [](std::size_t Length) {
    std::string Body;
    for (std::size_t Left = Length; Left > 0;) {
      const std::size_t Part = std::min<std::size_t>(Left, 1000);
      char Size[16];
      std::snprintf(Size, sizeof(Size), "%zx\r\n", Part);
      Body += Size + std::string(Part, 'x') + "\r\n";
      Left -= Part;
    }
    return "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + Body + "0\r\n\r\n";
  };
  struct TRow {
    const char* Name;
    std::string Request;
    int Status;
  };
  // A long line fails with 414 and long fields with 431, even with no end in sight; a declared
  // length too big fails with 413 before any body is sent; unknown or lower-case methods give 501;
  // a version other than 1 gives 505, while a version that is not a number gives 400.
  const TRow Rows[] = {
      {"line at limit", Line(1024) + "\r\n", 200},
      {"line over limit", Line(1025) + "\r\n", 414},
      {"endless line", "GET /" + std::string(3000, 'a'), 414},
      {"fields at limit", "GET / HTTP/1.1\r\n" + Fields(2048) + "\r\n", 200},
      {"fields over limit", "GET / HTTP/1.1\r\n" + Fields(2049) + "\r\n", 431},
      {"endless fields", "GET / HTTP/1.1\r\nX: " + std::string(5000, 'f'), 431},
      {"body at limit",
       "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'x'), 200},
      {"length over limit", "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 4097\r\n\r\n", 413},
      {"chunks at limit", Chunked(4096), 200},
      {"chunks over limit", Chunked(4097), 413},
      {"garbage", "\x01\x02 junk\r\n\r\n", 400},
      {"bad length", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400},
      {"two lengths",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"bad version", "GET / HTTP/x.y\r\n\r\n", 400},
      {"field without colon", "GET / HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n", 400},
      {"bad chunk", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"bare line feeds", "GET / HTTP/1.1\nHost: x\n\r\n\r\n", 400},
      {"put", "PUT /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", 501},
      {"lower-case get", "get / HTTP/1.1\r\nHost: x\r\n\r\n", 501},
      {"options", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", 501},
      {"version 2", "GET / HTTP/2.0\r\n\r\n", 505},
      {"version 0.9", "GET / HTTP/0.9\r\n\r\n", 505},
      {"version 1.x", "GET / HTTP/1.x\r\n\r\n", 400},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    TClient Client = Connect();
    ASSERT_TRUE(Client.Send(Row.Request));
    const auto Response = Client.Read();
    ASSERT_TRUE(Response);
    EXPECT_EQ(Response->Status, Row.Status);
    // Rows within the limits are only checked for status.
    if (Row.Status == 200) continue;
    // Every refusal uses an HTTP/1.1 status line, the standard ISO-8859-1 HTML body and
    // "Connection: close", and then the server ends the connection.
    EXPECT_EQ(Response->StatusLine,
              "HTTP/1.1 " + std::to_string(Row.Status) + " " + ReasonPhrase(Row.Status));
    EXPECT_EQ(Response->Header("Content-Type"), "text/html; charset=iso-8859-1");
    EXPECT_EQ(Response->Header("Connection"), "close");
    EXPECT_EQ(Response->Body, StandardBody(Row.Status));
    EXPECT_TRUE(Client.WaitClosed());
  }
}

// Only one Content-Length or "Transfer-Encoding: chunked" alone frames a body, and a request
// names its host once. A proxy in front could read any other framing with another length, and
// what one side takes for a body the other takes for a second request. Such a request gets one
// 400 and the connection ends: the request behind it reaches nobody. Line ends are CR LF only,
// refused at once otherwise instead of waiting for a header end that never comes.
TEST_F(QuorHttpServerTest, RefusesAmbiguousFramingWithOneAnswer) {
  StartServer();
  // Behind each row; where the framing is read as meant it is just a second request and must be
  // answered.
  const std::string Next = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  // A POST with these fields and an empty chunked body, then Next.
  const auto Post = [&](const std::string& Fields) {
    // "0\r\n\r\n" is an empty chunked body, so the POST ends right before Next.
    return "POST /p HTTP/1.1\r\n" + Fields + "\r\n0\r\n\r\n" + Next;
  };
  struct TRow {
    const char* Name;
    std::string Request;
    int Status;  // 200: read as the POST and then Next
  };
  const TRow Rows[] = {
      {"chunked", Post("Host: x\r\nTransfer-Encoding: chunked\r\n"), 200},
      {"chunked in capitals", Post("Host: x\r\nTransfer-Encoding: CHUNKED\r\n"), 200},
      {"gzip", Post("Host: x\r\nTransfer-Encoding: gzip\r\n"), 400},
      {"identity", Post("Host: x\r\nTransfer-Encoding: identity\r\n"), 400},
      {"xchunked with length 0",
       Post("Host: x\r\nTransfer-Encoding: xchunked\r\nContent-Length: 0\r\n"), 400},
      {"chunked, identity", Post("Host: x\r\nTransfer-Encoding: chunked, identity\r\n"), 400},
      {"gzip, chunked", Post("Host: x\r\nTransfer-Encoding: gzip, chunked\r\n"), 400},
      {"chunked, chunked", Post("Host: x\r\nTransfer-Encoding: chunked, chunked\r\n"), 400},
      {"codings in two fields",
       Post("Host: x\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"), 400},
      {"empty coding", Post("Host: x\r\nTransfer-Encoding: \r\n"), 400},
      {"chunked and length", Post("Host: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n"),
       400},
      {"length and chunked", Post("Host: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n"),
       400},
      {"chunked in HTTP/1.0",
       "POST /p HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + Next, 400},
      {"one length twice",
       "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n" + Next, 400},
      {"length list", "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 0, 0\r\n\r\n" + Next, 400},
      {"signed length", "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: +0\r\n\r\n" + Next, 400},
      {"no host", "GET /p HTTP/1.1\r\n\r\n" + Next, 400},
      {"two hosts", "GET /p HTTP/1.1\r\nHost: x\r\nHost: x\r\n\r\n" + Next, 400},
      {"two hosts in HTTP/1.0", "GET /p HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n" + Next, 400},
      {"bare line feeds", "GET /p HTTP/1.1\nHost: x\n\n", 400},
      {"bare line feed ends the header", "GET /p HTTP/1.1\r\nHost: x\r\n\n", 400},
      {"bare line feed first", "\nGET /p HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"bare carriage returns", "GET /p HTTP/1.1\rHost: x\r\r", 400},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    // The handler count before the row; a refused row must leave it unchanged, so neither the POST
    // nor Next reached the handler.
    const std::size_t Handled = Handler_.All().size();
    TClient Client = Connect();
    ASSERT_TRUE(Client.Send(Row.Request));
    const auto Response = Client.Read();
    ASSERT_TRUE(Response);
    EXPECT_EQ(Response->Status, Row.Status);
    if (Row.Status == 200) {
      EXPECT_EQ(Response->Body, "POST /p");
      const auto Second = Client.Read();
      ASSERT_TRUE(Second);
      EXPECT_EQ(Second->Body, "GET /smuggled");
      EXPECT_EQ(Handler_.All().size(), Handled + 2);
      continue;
    }
    EXPECT_EQ(Response->Header("Connection"), "close");
    EXPECT_EQ(Response->Body, StandardBody(Row.Status));
    EXPECT_TRUE(Client.WaitClosed());
    EXPECT_EQ(Handler_.All().size(), Handled);
  }
}

TEST_F(QuorHttpServerTest, SurvivesRandomBytes) {
  StartServer();
  const test::TTestSeed Seed;
  std::mt19937 Random(Seed);
  using namespace std::string_view_literals;
  // Request tokens mixed with a NUL and a 0xFF byte, so random strings often look like partial
  // requests.
  const std::string_view Alphabet =
      "GETPOSHAD /?%=&:\r\n HTTP/1.0 Content-Length: 12 chunked\x00\xFF"sv;
  for (int Round = 0; Round < 200; ++Round) {
    std::string Bytes;
    const std::size_t Length = Random() % 300;
    for (std::size_t I = 0; I < Length; ++I)
      Bytes += (Random() % 4 == 0) ? static_cast<char>(Random() % 256)
                                   : Alphabet[Random() % Alphabet.size()];
    TClient Client = Connect();
    // The result is ignored: the server may close before all bytes have gone out.
    Client.Send(Bytes);
    // The connection ends here, answered or not; closing our side is enough.
  }
  // After 200 random connections the server still answers a well-formed request.
  const auto Response = Exchange("GET /still HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(Response);
  EXPECT_EQ(Response->Body, "GET /still");
}

TEST_F(QuorHttpServerTest, ReportsThePeerAddress) {
  StartServer();
  struct TRow {
    std::string Host, Local, Expected;
  };
  std::vector<TRow> Rows = {{"127.0.0.1", "", "127.0.0.1"},
                            {"127.0.0.1", "127.0.0.2", "127.0.0.2"}};
  // The IPv6 row only where the host has IPv6 loopback.
  const int Probe = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 Loopback{};
  Loopback.sin6_family = AF_INET6;
  Loopback.sin6_addr = in6addr_loopback;
  const bool HasV6 =
      Probe >= 0 && bind(Probe, reinterpret_cast<sockaddr*>(&Loopback), sizeof(Loopback)) == 0;
  if (Probe >= 0) close(Probe);
  if (HasV6) Rows.push_back({"::1", "", "::1"});
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Host + " from " + Row.Local);
    TClient Client = Connect(Row.Host, Row.Local);
    ASSERT_TRUE(Client.Send("GET /ip HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(Client.Read());
    const auto Request = Handler_.Last();
    ASSERT_TRUE(Request);
    EXPECT_EQ(Request->RemoteIP, Row.Expected);
  }
}

TEST_F(QuorHttpServerTest, StatusLinesAndHeaderOrder) {
  StartServer();
  struct TRow {
    int Status;
    std::string StatusLine;
    bool HasBody;
  };
  // 304 is the only row without a body; it also gets no Content-Length.
  const TRow Rows[] = {
      {200, "HTTP/1.1 200 OK", true},
      {301, "HTTP/1.1 301 Permanent verschoben", true},
      {302, "HTTP/1.1 302 Tempor\xE4r verschoben", true},
      {304, "HTTP/1.1 304 Nicht ge\xE4ndert", false},
      {401, "HTTP/1.1 401 Nicht autorisiert", true},
      {403, "HTTP/1.1 403 Verboten", true},
      {404, "HTTP/1.1 404 Nicht gefunden", true},
      {500, "HTTP/1.1 500 Interner Server-Fehler", true},
      {503, "HTTP/1.1 503 Der Server ist ausgelastet", true},
  };
  TClient Client = Connect();
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Status);
    // One connection for all: a stray body byte after the 304 would spoil the next answer.
    ASSERT_TRUE(
        Client.Send("GET /status/" + std::to_string(Row.Status) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto Response = Client.Read();
    ASSERT_TRUE(Response);
    EXPECT_EQ(Response->StatusLine, Row.StatusLine);
    if (Row.HasBody) {
      // Fields come in the order Content-Type, Content-Length, Server; 11 is the length of "status
      // body".
      EXPECT_EQ(Response->HeaderBlock,
                "Content-Type: text/plain\r\nContent-Length: 11\r\nServer: QuorTest/1.0\r\n");
      EXPECT_EQ(Response->Body, "status body");
    } else {
      EXPECT_EQ(Response->HeaderBlock, "Content-Type: text/plain\r\nServer: QuorTest/1.0\r\n");
    }
  }
  // A status that cannot be framed becomes 500.
  ASSERT_TRUE(Client.Send("GET /status/100 HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto Interim = Client.Read();
  ASSERT_TRUE(Interim);
  EXPECT_EQ(Interim->Status, 500);
  EXPECT_EQ(Interim->Body, StandardBody(500));
}

TEST_F(QuorHttpServerTest, DropsHeadersThatCouldBreakTheResponse) {
  StartServer();
  const auto Response = Exchange("GET /crlf HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(Response);
  // The handler's Content-Length 999 and Connection field are dropped; the server writes its own
  // length, 9 for "GET /crlf", and keeps X-Good and X-Last in their order.
  EXPECT_EQ(Response->HeaderBlock,
            "Content-Type: text/plain\r\nContent-Length: 9\r\nX-Good: 1\r\nX-Last: 2\r\n"
            "Server: QuorTest/1.0\r\n");
  EXPECT_EQ(Response->Body, "GET /crlf");
}

TEST_F(QuorHttpServerTest, ThrowingHandlerGives500AndKeepsServing) {
  StartServer();
  TClient Client = Connect();
  // Both requests go out together, so the answer to "/next" shows the 500 left the connection
  // usable.
  ASSERT_TRUE(
      Client.Send("GET /throw HTTP/1.1\r\nHost: x\r\n\r\nGET /next HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto Failed = Client.Read();
  ASSERT_TRUE(Failed);
  EXPECT_EQ(Failed->StatusLine, "HTTP/1.1 500 Interner Server-Fehler");
  EXPECT_EQ(Failed->Header("Content-Type"), "text/html; charset=iso-8859-1");
  EXPECT_EQ(Failed->Body, StandardBody(500));
  const auto Next = Client.Read();
  ASSERT_TRUE(Next);
  EXPECT_EQ(Next->Body, "GET /next");
}

TEST_F(QuorHttpServerTest, SendsContinueBeforeTheBody) {
  StartServer();
  TClient Client = Connect();
  // Only the header is sent; the 100 Continue must come before any body byte.
  ASSERT_TRUE(
      Client.Send("POST /e HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\n"));
  const auto Continue = Client.Read();
  ASSERT_TRUE(Continue);
  EXPECT_EQ(Continue->StatusLine, "HTTP/1.1 100 Continue");
  ASSERT_TRUE(Client.Send("a=1"));
  const auto Response = Client.Read();
  ASSERT_TRUE(Response);
  EXPECT_EQ(Response->Body, "POST /e");
  const auto Request = Handler_.Last();
  ASSERT_TRUE(Request);
  EXPECT_EQ(Request->Params, TStrings{"a=1"});
}

TEST_F(QuorHttpServerTest, BlockedHandlerDoesNotDelayOtherConnections) {
  StartServer();
  TClient Blocked = Connect();
  ASSERT_TRUE(Blocked.Send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The first request is now holding one of the 8 workers.
  ASSERT_TRUE(Handler_.WaitEntered());
  TClient Other = Connect();
  ASSERT_TRUE(Other.Send("GET /other HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto Answer = Other.Read();
  ASSERT_TRUE(Answer);
  EXPECT_EQ(Answer->Body, "GET /other");
  // The other answer came while the first handler still waits.
  EXPECT_FALSE(Handler_.Released());
  // The blocked client has nothing to read until Release.
  EXPECT_FALSE(Blocked.Readable());
  Handler_.Release();
  const auto Late = Blocked.Read();
  ASSERT_TRUE(Late);
  EXPECT_EQ(Late->Body, "GET /block");
}

TEST_F(QuorHttpServerTest, ClosesIdleConnections) {
  TQuorHttpOptions Options = TestOptions();
  // Shortened so the silent and the used connection are both closed within a few seconds.
  Options.IdleTimeout = 1s;
  StartServer(Options);
  TClient AfterRequest = Connect();
  ASSERT_TRUE(AfterRequest.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(AfterRequest.Read());
  TClient Silent = Connect();
  // The connection that had a request is closed as well as the one that never sent anything.
  EXPECT_TRUE(AfterRequest.WaitClosed());
  EXPECT_TRUE(Silent.WaitClosed());
}

TEST_F(QuorHttpServerTest, DropsSlowHeaderWhileServingOthers) {
  TQuorHttpOptions Options = TestOptions();
  Options.HeaderTimeout = 1s;  // the idle deadline stays long: each byte would renew that one
  StartServer(Options);
  TClient Slow = Connect();
  ASSERT_TRUE(Slow.Send("GET /slow HTTP/1.1\r\nHost: x\r\nX-Slow: "));
  bool Dropped = false;
  bool Answered = false;
  // Each drip sends one byte and waits up to 100 ms for data, so the 1 s header deadline ends the
  // connection after about ten drips, well within 100.
  for (int Drip = 0; Drip < 100 && !Dropped; ++Drip) {
    if (Drip == 3) {
      // A separate connection is answered while the slow one is still open.
      const auto Other = Exchange("GET /other HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_TRUE(Other);
      EXPECT_EQ(Other->Body, "GET /other");
    }
    // Sending fails once the server has closed the connection.
    if (!Slow.Send("x")) {
      Dropped = true;
      break;
    }
    pollfd P{Slow.Fd(), POLLIN, 0};
    if (poll(&P, 1, 100) == 1) {
      char Byte;
      const ssize_t N = recv(Slow.Fd(), &Byte, 1, 0);
      // A drop shows as end of stream or an error; any byte read would be an answer, which must
      // not come.
      Answered = N > 0;
      Dropped = true;
    }
  }
  EXPECT_TRUE(Dropped);
  EXPECT_FALSE(Answered);
  const auto After = Exchange("GET /after HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(After);
  EXPECT_EQ(After->Body, "GET /after");
}

TEST_F(QuorHttpServerTest, StopClosesOpenConnectionsAndAllowsRestart) {
  StartServer();
  const int Port = Server_->Port();
  TClient Idle = Connect();
  ASSERT_TRUE(Idle.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Idle.Read());
  TClient Silent = Connect();
  TClient Partial = Connect();
  ASSERT_TRUE(Partial.Send("GET /part"));
  // Stop must return without waiting for the 30 s deadlines of the idle, silent and partial
  // connections.
  const auto Before = std::chrono::steady_clock::now();
  Server_->Stop();
  // Returned before any of the connections' deadlines could have closed them.
  EXPECT_LT(std::chrono::steady_clock::now() - Before, TestOptions().IdleTimeout);
  // The port reads 0 once stopped, and calling Stop again has no effect the test can see.
  EXPECT_EQ(Server_->Port(), 0);
  EXPECT_TRUE(Idle.WaitClosed());
  EXPECT_TRUE(Silent.WaitClosed());
  EXPECT_TRUE(Partial.WaitClosed());
  Server_->Stop();

  TQuorHttpOptions Options = TestOptions();
  // The same port is bound again right after Stop.
  Options.Port = Port;
  Server_ = std::make_unique<TQuorHttpServer>(
      Options, [this](const TQuorHttpRequest& R) { return Handler_.Handle(R); });
  std::string Error;
  ASSERT_TRUE(Server_->Start(Error)) << Error;
  EXPECT_EQ(Server_->Port(), Port);
  const auto Again = Exchange("GET /again HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(Again);
  EXPECT_EQ(Again->Body, "GET /again");
}

TEST_F(QuorHttpServerTest, StartFailsWithTheSystemsReason) {
  StartServer();
  struct TRow {
    const char* Name;
    std::string BindAddress;
    int Port;
    std::string Error;  // empty: any text
  };
  // Binding the running server's port fails with the system's EADDRINUSE text on both the IPv6 and
  // the IPv4 wildcard; an unresolvable name and a port above 65535 fail with any text.
  const TRow Rows[] = {
      {"port in use", "::", Server_->Port(), std::generic_category().message(EADDRINUSE)},
      {"port in use on IPv4", "0.0.0.0", Server_->Port(),
       std::generic_category().message(EADDRINUSE)},
      {"no address", "no-such-address", 0, ""},
      {"port out of range", "::", 70000, ""},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    TQuorHttpOptions Options = TestOptions();
    Options.BindAddresses = {Row.BindAddress};
    Options.Port = Row.Port;
    TQuorHttpServer Second(Options, [](const TQuorHttpRequest&) { return TQuorHttpResponse{}; });
    std::string Error;
    EXPECT_FALSE(Second.Start(Error));
    EXPECT_FALSE(Error.empty());
    if (!Row.Error.empty()) {
      EXPECT_EQ(Error, Row.Error);
    }
    // A failed start leaves the port at 0.
    EXPECT_EQ(Second.Port(), 0);
  }
  // The running server is untouched.
  const auto Response = Exchange("GET /first HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(Response);
  EXPECT_EQ(Response->Body, "GET /first");
}

// Several listen addresses share one port; an address that is not listened on is not reached.
TEST(QuorHttpListen, ListensOnEveryGivenAddressAndNoOther) {
  TQuorHttpOptions Options;
  // The default options apply apart from the addresses and port.
  Options.BindAddresses = {"127.0.0.1", "127.0.0.3"};
  Options.Port = 0;
  TQuorHttpServer Server(Options, [](const TQuorHttpRequest& Request) {
    TQuorHttpResponse Response;
    Response.Body = Request.Document;
    return Response;
  });
  std::string Error;
  ASSERT_TRUE(Server.Start(Error)) << Error;
  const int Port = Server.Port();
  ASSERT_NE(Port, 0);
  const auto Connects = [Port](const char* Address) {
    const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(static_cast<std::uint16_t>(Port));
    ::inet_pton(AF_INET, Address, &Addr.sin_addr);
    const bool Ok = ::connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0;
    ::close(Fd);
    return Ok;
  };
  EXPECT_TRUE(Connects("127.0.0.1"));
  EXPECT_TRUE(Connects("127.0.0.3"));
  EXPECT_FALSE(Connects("127.0.0.2"));
  Server.Stop();

  // One address that cannot be bound fails the whole start and names the address.
  Options.BindAddresses = {"127.0.0.1", "192.0.2.254"};
  TQuorHttpServer Failing(Options, [](const TQuorHttpRequest&) { return TQuorHttpResponse{}; });
  EXPECT_FALSE(Failing.Start(Error));
  // The message must begin with the failing address and ": ".
  EXPECT_EQ(Error.rfind("192.0.2.254: ", 0), 0u) << Error;
  EXPECT_EQ(Failing.Port(), 0);
}

TEST_F(QuorHttpServerTest, HoldsAThousandIdleConnections) {
  constexpr int Count = 1000;
  // Each connection costs a descriptor on both ends.
  rlimit Limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Limit), 0);
  // Two descriptors for each of the 1000 connections, plus 100 to spare.
  const rlim_t Needed = 2 * Count + 100;
  std::optional<test::TScopedRlimit> Raised;
  if (Limit.rlim_cur < Needed) {
    // The hard limit cannot be raised without privileges, so the test is skipped.
    if (Limit.rlim_max < Needed) GTEST_SKIP() << "descriptor limit " << Limit.rlim_max;
    Raised.emplace(RLIMIT_NOFILE, Needed);
    ASSERT_TRUE(Raised->Ok());
  }
  StartServer();
  std::vector<TClient> Clients;
  Clients.reserve(Count);
  for (int I = 0; I < Count; ++I) {
    Clients.push_back(Connect());
    // Each client sends one request and reads its answer, so every connection is open and idle on
    // the server.
    ASSERT_TRUE(Clients.back().Send("GET /c" + std::to_string(I) + " HTTP/1.1\r\nHost: x\r\n\r\n"))
        << I;
    const auto Response = Clients.back().Read();
    ASSERT_TRUE(Response) << I;
  }
  // A new connection is still accepted with 1000 idle ones open.
  const auto Extra = Exchange("GET /extra HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(Extra);
  EXPECT_EQ(Extra->Body, "GET /extra");
  // The first, the middle and the last idle connection are still served.
  for (const int I : {0, Count / 2, Count - 1}) {
    ASSERT_TRUE(Clients[I].Send("GET /again HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto Again = Clients[I].Read();
    ASSERT_TRUE(Again) << I;
    EXPECT_EQ(Again->Body, "GET /again");
  }
}

}  // namespace
}  // namespace quor
