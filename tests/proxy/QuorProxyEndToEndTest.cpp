// Two quorserver instances on one data directory behind nginx, configured by the site file we
// ship (packaging/nginx/quorserver.conf): the cache honours the pages' s-maxage, a captcha drawn
// by one instance passes the other, the mail form goes through, and stopping an instance under
// load loses no request.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "containers/ZZZUtilFile.h"
#include "library/QuorUtil.h"
#include "mail/ZZZCaptchas.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/Process.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SmtpServer.h"
#include "tests/support/TempDir.h"
#include "text/ZZZStrings.h"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

bool Installed(const char* Program) {
  std::string out;
  return RunCommand(std::string("command -v ") + Program + " >/dev/null 2>&1", out) == 0;
}

// Replaces the one occurrence of From in Text; false when it occurs not exactly once, so that a
// changed site file fails here instead of being tested with our values left out.
bool ReplaceOnce(std::string& Text, const std::string& From, const std::string& To) {
  const std::size_t at = Text.find(From);
  if (at == std::string::npos || Text.find(From, at + 1) != std::string::npos) return false;
  Text.replace(at, From.size(), To);
  return true;
}

// nginx as this user, in the foreground and one process (so that it dies with the test), with
// pid file, logs, temporary files and cache under Dir and the shipped site file included.
class TNginx {
 public:
  TNginx(const std::string& Dir, int PortA, int PortB) : Dir_(Dir), Port_(FreeLoopbackPort()) {
    std::string site;
    if (!ReadFileToString(QUOR_NGINX_SITE, site)) {
      Error_ = "cannot read " QUOR_NGINX_SITE;
      return;
    }
    if (!ReplaceOnce(site, "/var/cache/nginx/quorserver", Dir_ + "cache") ||
        !ReplaceOnce(site, "127.0.0.1:8081", "127.0.0.1:" + std::to_string(PortA)) ||
        !ReplaceOnce(site, "127.0.0.1:8082", "127.0.0.1:" + std::to_string(PortB)) ||
        !ReplaceOnce(site, "listen 80 default_server;",
                     "listen 127.0.0.1:" + std::to_string(Port_) + " default_server;") ||
        !ReplaceOnce(site, "listen [::]:80 default_server;", "")) {
      Error_ = "the site file no longer has the cache path, ports or listen lines this test sets";
      return;
    }
    WriteStringToFile(Dir_ + "quorserver.conf", site);
    // Which instance answered each request, and whether nginx had to try the other.
    WriteStringToFile(Dir_ + "nginx.conf",
                      "daemon off;\nmaster_process off;\npid " + Dir_ + "nginx.pid;\nerror_log " +
                          Dir_ + "error.log info;\nevents { worker_connections 512; }\nhttp {\n" +
                          "  log_format quor '$status \"$upstream_addr\" \"$upstream_status\" "
                          "$upstream_cache_status $request_uri';\n  access_log " +
                          Dir_ + "access.log quor;\n  client_body_temp_path " + Dir_ +
                          "body;\n  proxy_temp_path " + Dir_ + "proxy;\n  fastcgi_temp_path " +
                          Dir_ + "fastcgi;\n  uwsgi_temp_path " + Dir_ + "uwsgi;\n" +
                          "  scgi_temp_path " + Dir_ + "scgi;\n  include " + Dir_ +
                          "quorserver.conf;\n}\n");
    TProcessOptions options;
    options.OutputPath = options.ErrorPath = Dir_ + "nginx.out";
    Process_ = std::make_unique<TProcess>(
        std::vector<std::string>{"nginx", "-p", Dir_, "-e", Dir_ + "error.log", "-c",
                                 Dir_ + "nginx.conf"},
        options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Process_->Started() && std::chrono::steady_clock::now() < deadline) {
      if (THttpClient(Port_).Connected()) return;
      if (Process_->Exited()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Error_ = "nginx did not start: " + Log();
  }
  ~TNginx() {
    if (Process_) Process_->Stop(SIGTERM);
  }
  const std::string& Error() const { return Error_; }
  int Port() const { return Port_; }
  std::string Log() const {
    std::string out, errors;
    ReadFileToString(Dir_ + "nginx.out", out);
    ReadFileToString(Dir_ + "error.log", errors);
    return out + errors;
  }
  // The access log once it has Lines lines or more: nginx writes a request's line after its
  // answer has gone out, so the client may be faster.
  std::string AccessLog(long Lines) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string log;
    while (ReadFileToString(Dir_ + "access.log", log) &&
           std::count(log.begin(), log.end(), '\n') < Lines &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return log;
  }

 private:
  std::string Dir_;
  int Port_;
  std::unique_ptr<TProcess> Process_;
  std::string Error_;
};

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Installed("nginx") || !Installed("wrk"))
      GTEST_SKIP() << "nginx and wrk are needed (scripts/install-deps.sh installs nginx-light "
                      "and wrk)";
    dir_ = temp_.Slash();
    fs::create_directories(dir_ + "data");
    fs::create_directories(dir_ + "nginx");
    smtp_ = std::make_unique<TSmtpServer>(dir_ + "maildir");
    ASSERT_TRUE(smtp_->Ready()) << "the SMTP server (python3-aiosmtpd) did not start";
    WriteLibrary(
        dir_ + "data/Quor.quor",
        {{'-', "Per E-Mail versenden - Text",
          "{{ownemail}} empfiehlt https://www.quorweb.example{{url}}\r\n{{text}}\r\n", 1}});
    WriteLibrary(dir_ + "data/Wikipedia.quor",
                 {{'-', "Hauptseite", "<p>Start</p>"}, {'A', "Goethe", "<p>Goethe</p>"}});
    // One file for both instances, as on a real host: the shared secret lets either check the
    // other's captchas; pages may be kept 2 s by the proxy, though 600 s by a browser.
    WriteStringToFile(dir_ + "QuorServer.ini",
                      "[Main]\r\nMailServer=127.0.0.1:" + std::to_string(smtp_->Port()) +
                          "\r\nCaptchaKey=geheim\r\nCaptchaTriesPerMinute=2\r\n"
                          "TrustedProxies=127.0.0.1 ::1\r\n[Caching]\r\nMaxAge=600\r\n"
                          "SMaxAge=2\r\n");
    for (auto* server : {&a_, &b_}) {
      *server = std::make_unique<TServerProcess>(std::vector<std::string>{
          "--data", dir_ + "data", "--config", dir_ + "QuorServer.ini", "--threads", "8"});
      ASSERT_NE((*server)->Port(), 0) << (*server)->Log();
    }
    nginx_ = std::make_unique<TNginx>(dir_ + "nginx/", a_->Port(), b_->Port());
    ASSERT_EQ(nginx_->Error(), "");
  }
  void TearDown() override {
    nginx_.reset();
    for (auto* server : {&a_, &b_}) {
      if (*server) {
        EXPECT_EQ((*server)->Stop(), 0) << (*server)->Log();
      }
    }
    smtp_.reset();
  }

  int Proxy() const { return nginx_->Port(); }

  // The form page for /Wikipedia/A/Goethe from the server at Port; its captcha key in Key.
  static THttpReply Form(int Port, std::string& Key) {
    const THttpReply page = Fetch(Port, "/Quor/0/EMail?url=%2FWikipedia%2FA%2FGoethe");
    const std::string field = "name=\"key\" value=\"";
    const std::size_t at = page.Body.find(field);
    Key = at == std::string::npos ? "" : page.Body.substr(at + field.size(), 5);
    return page;
  }
  // The filled form sent with POST to Port, by the reader at Reader (X-Forwarded-For).
  static THttpReply Submit(int Port, const std::string& Key, const std::string& Code,
                           const std::string& Reader = "") {
    const std::string body =
        "url=%2FWikipedia%2FA%2FGoethe&frad=empfaenger%40example.org&ownad=absender%40example.net"
        "&text=Hallo&key=" +
        Key + "&code=" + Code;
    THttpClient client(Port);
    client.Send("POST /Quor/0/EMail HTTP/1.1\r\nHost: localhost\r\n" +
                (Reader.empty() ? "" : "X-Forwarded-For: " + Reader + "\r\n") +
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
    return client.Receive();
  }
  static std::string CodeOf(const std::string& Key) {
    return std::to_string(TUniqueCaptchas("geheim").CodeFor(std::stoi(Key), 0));
  }
  std::size_t MailsReceived() const {
    const std::string messages = smtp_->Messages();
    std::size_t count = 0;
    for (std::size_t at = 0; (at = messages.find("X-RcptTo: ", at)) != std::string::npos; ++at)
      ++count;
    return count;
  }

  const TTempDir temp_{"quorserver-proxy"};
  std::string dir_;
  std::unique_ptr<TSmtpServer> smtp_;
  std::unique_ptr<TServerProcess> a_, b_;
  std::unique_ptr<TNginx> nginx_;
};

TEST_F(ProxyTest, PagesAreKeptForTheirSharedMaxAge) {
  const THttpReply direct = Fetch(a_->Port(), "/Wikipedia/A/Goethe");
  ASSERT_EQ(direct.Status, 200);
  ASSERT_NE(direct.Header("Cache-Control").find("s-maxage=2"), std::string::npos);
  ASSERT_NE(direct.Header("Cache-Control").find("max-age=600"), std::string::npos);
  const THttpReply first = Fetch(Proxy(), "/Wikipedia/A/Goethe");
  const THttpReply second = Fetch(Proxy(), "/Wikipedia/A/Goethe");
  ASSERT_EQ(first.Status, 200) << nginx_->Log();
  EXPECT_EQ(first.Header("X-Cache-Status"), "MISS");
  EXPECT_EQ(second.Header("X-Cache-Status"), "HIT");
  EXPECT_TRUE(second.Body == direct.Body);
  EXPECT_EQ(second.Header("Cache-Control"), direct.Header("Cache-Control"));
  EXPECT_EQ(second.Header("Last-Modified"), direct.Header("Last-Modified"));
  // Only the first request reached an instance.
  const std::string log = nginx_->AccessLog(2);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find(" HIT /Wikipedia/A/Goethe\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\"-\" \"-\" HIT"), std::string::npos) << log;

  // s-maxage, not the browsers' max-age, bounds the copy; the expired copy is revalidated with
  // its ETag, and the instance's 304 renews it without sending the page again.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  const THttpReply renewed = Fetch(Proxy(), "/Wikipedia/A/Goethe");
  EXPECT_EQ(renewed.Header("X-Cache-Status"), "REVALIDATED");
  EXPECT_TRUE(renewed.Body == direct.Body);
  EXPECT_EQ(renewed.Header("ETag"), direct.Header("ETag"));
  // Answers with s-maxage=0 are never kept: every reader gets a fresh captcha key.
  std::string key1, key2;
  const THttpReply form = Form(Proxy(), key1);
  ASSERT_EQ(form.Status, 200);
  EXPECT_NE(form.Header("Cache-Control").find("s-maxage=0"), std::string::npos);
  EXPECT_EQ(Form(Proxy(), key2).Header("X-Cache-Status"), "MISS");
  EXPECT_NE(key1, key2);
}

// The reader gets the form and its picture from one instance, which then stops; the answer goes
// to the other, which accepts the code and sends the mail.
TEST_F(ProxyTest, ACaptchaFromOneInstancePassesTheOtherAndTheMailGoesOut) {
  std::string key;
  ASSERT_EQ(Form(a_->Port(), key).Status, 200);
  ASSERT_EQ(key.size(), 5u);
  const THttpReply picture = Fetch(Proxy(), "/Quor/0/Captcha?key=" + key);
  EXPECT_EQ(picture.Status, 200);
  EXPECT_EQ(picture.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(picture.Body.substr(0, 3), "\xFF\xD8\xFF");

  EXPECT_EQ(a_->Stop(), 0) << a_->Log();
  const THttpReply sent = Submit(Proxy(), key, CodeOf(key));
  ASSERT_EQ(sent.Status, 303) << sent.Body << nginx_->Log() << b_->Log();
  EXPECT_EQ(sent.Header("Location"), "/Wikipedia/A/Goethe?mailsent=1");
  EXPECT_EQ(MailsReceived(), 1u) << smtp_->Messages();
  EXPECT_NE(smtp_->Messages().find("absender@example.net empfiehlt "
                                   "https://www.quorweb.example/Wikipedia/A/Goethe"),
            std::string::npos)
      << smtp_->Messages();
  const THttpReply page = Fetch(Proxy(), sent.Header("Location"));
  EXPECT_NE(page.Body.find("Die E-Mail wurde versandt."), std::string::npos);
  // The instance that checked it has spent the key.
  const THttpReply again = Submit(Proxy(), key, CodeOf(key));
  EXPECT_EQ(again.Status, 200);
  EXPECT_NE(again.Body.find("Der Sicherheitscode war ung\xFCltig."), std::string::npos);
  EXPECT_EQ(MailsReceived(), 1u);
}

// Through a trusted proxy each reader has tries of its own; the proxy's own address does not
// count them all together. The test's readers connect from loopback, itself a trusted address,
// so the address each writes into X-Forwarded-For stands for a reader further out.
TEST_F(ProxyTest, ReadersBehindTheProxyHaveTheirOwnCaptchaTries) {
  EXPECT_EQ(b_->Stop(), 0) << b_->Log();  // all tries are counted by one instance
  const char* guesser = "192.0.2.7";
  for (int i = 0; i < 2; ++i) {
    std::string key;
    Form(Proxy(), key);
    const THttpReply wrong = Submit(Proxy(), key, CodeOf(key) == "1" ? "2" : "1", guesser);
    EXPECT_NE(wrong.Body.find("Der Sicherheitscode war ung\xFCltig."), std::string::npos) << i;
  }
  std::string key;
  Form(Proxy(), key);
  const THttpReply stopped = Submit(Proxy(), key, CodeOf(key), guesser);
  EXPECT_EQ(stopped.Status, 200);
  EXPECT_NE(stopped.Body.find("Zu viele Versuche."), std::string::npos);
  // Another reader behind the same proxy is not held up.
  const THttpReply sent = Submit(Proxy(), key, CodeOf(key), "2001:db8::5");
  EXPECT_EQ(sent.Status, 303) << sent.Body;
  EXPECT_EQ(MailsReceived(), 1u);
}

// wrk on pages the cache cannot answer (a new query each time) while one instance stops:
// nginx sends what the stopped one refused or dropped to the other, and no reader sees an error.
TEST_F(ProxyTest, StoppingAnInstanceUnderLoadLosesNoRequest) {
  const std::string script = dir_ + "distinct.lua";
  WriteStringToFile(script,
                    "local threads = 0\n"
                    "setup = function(thread)\n"
                    "  threads = threads + 1\n"
                    "  thread:set('id', threads)\n"
                    "end\n"
                    "local n = 0\n"
                    "request = function()\n"
                    "  n = n + 1\n"
                    "  return wrk.format(nil, '/Wikipedia/A/Goethe?r=' .. id .. '-' .. n)\n"
                    "end\n");
  std::string output;
  std::thread load([&] {
    RunCommand("wrk -t2 -c16 -d6s --latency -s '" + script +
                   "' http://127.0.0.1:" + std::to_string(Proxy()) + "/ 2>&1",
               output);
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int stopped = a_->Stop();
  load.join();
  EXPECT_EQ(stopped, 0) << a_->Log();

  std::smatch m;
  ASSERT_TRUE(std::regex_search(output, m, std::regex("(\\d+) requests in"))) << output;
  const long requests = std::stol(m[1]);
  EXPECT_GT(requests, 100) << output;
  EXPECT_EQ(output.find("Socket errors"), std::string::npos) << output;
  EXPECT_EQ(output.find("Non-2xx"), std::string::npos) << output;

  // Both instances served before the stop, only the other one after it, and every answer the
  // proxy gave was a 200 of an instance.
  const std::string a = "127.0.0.1:" + std::to_string(a_->Port());
  const std::string b = "127.0.0.1:" + std::to_string(b_->Port());
  std::istringstream log(nginx_->AccessLog(requests));
  std::string line;
  long lines = 0, from_a = 0, from_b = 0, retried = 0;
  while (std::getline(log, line)) {
    ++lines;
    EXPECT_TRUE(line.starts_with("200 ")) << line;
    if (line.find(" \"" + a + "\" ") != std::string::npos) ++from_a;
    if (line.find(" \"" + b + "\" ") != std::string::npos) ++from_b;
    if (line.find(", ") != std::string::npos) ++retried;
  }
  EXPECT_GE(lines, requests);
  EXPECT_GT(from_a, 0);
  EXPECT_GT(from_b, from_a);
  std::cout << "[          ] " << requests << " requests, " << from_a << " answered by the stopped "
            << "instance, " << from_b << " by the other, " << retried << " after a retry\n";
}

}  // namespace
}  // namespace quor::test
