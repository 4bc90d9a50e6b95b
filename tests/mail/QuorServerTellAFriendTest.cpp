// The send-a-link form without a relay: what the form shows after each kind of answer, what it
// escapes, where it sends the browser when the mail cannot go out. The mail itself travels in the
// end-to-end test against a real SMTP server.
#include "mail/QuorServerTellAFriend.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "builder/QuorLibraryWriter.h"
#include "library/QuorLibrary.h"
#include "mail/ZZZCaptchas.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "text/ZZZStrings.h"

namespace quor::test {
namespace {

// Port 1 of the loopback refuses at once: every mail that is tried fails.
constexpr const char* ClosedRelay = "127.0.0.1:1";
// The client of the answers (documentation addresses, RFC 5737).
constexpr const char* Peer = "192.0.2.9";

class TellAFriendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TQuorLibraryWriter writer;
    for (const auto& [ns, name, content] :
         {std::tuple{'-', "RootData", ""},
          std::tuple{'-', "Per E-Mail versenden - Text", "{{ownemail}}: {{url}}\r\n{{text}}"}}) {
      TWriterEntry e;
      e.Namespace = ns;
      e.Name = name;
      e.Content = content;
      ASSERT_TRUE(writer.AddEntry(e)) << writer.Error();
    }
    ASSERT_TRUE(writer.WriteToFile(dir_ / "Quor.quor")) << writer.Error();
    ASSERT_TRUE(main_.Open(dir_ / "Quor.quor", false));
  }

  // The form's answer, checked against Captchas (by default the fixture's table).
  RTellAFriendAnswer Handle(const RTellAFriendForm& Form, TUniqueCaptchas* Captchas = nullptr) {
    RTellAFriendAnswer answer;
    {
      const TScopedLogEcho quiet(false);
      TQuorServerTellAFriend form(Captchas != nullptr ? *Captchas : captchas_, &main_, ClosedRelay,
                                  "https://www.quorweb.example/");
      answer = form.HandleRequest(Form);
    }
    EXPECT_NE(answer.RedirectUrl.empty(), answer.Content.empty());
    return answer;
  }
  std::string CodeOf(const std::string& Key) {
    return std::to_string(captchas_.CodeFor(std::stoll(Key), 0));
  }
  // The captcha key the form carries.
  static std::string KeyOf(const std::string& Content) {
    const std::string field = "<input type=\"hidden\" name=\"key\" value=\"";
    const std::size_t at = Content.find(field);
    return at == std::string::npos ? "" : Content.substr(at + field.size(), 5);
  }
  static bool Has(const std::string& Content, const std::string& Text) {
    return Content.find(Text) != std::string::npos;
  }

  TTempDir dir_;
  TQuorLibrary main_;
  // With tries enough for every test but those of the limit, which bring their own table.
  TUniqueCaptchas captchas_{"geheim", 1000000};
};

constexpr const char* RecipientWarning =
    "    <p><span class=\"quorEXWarning\">Die Adresse des Empf\xE4ngers ist ung\xFCltig."
    "</span></p>\r\n";
constexpr const char* SenderWarning =
    "    <p><span class=\"quorEXWarning\">Die Adresse des Absenders ist ung\xFCltig."
    "</span></p>\r\n";
constexpr const char* CodeWarning =
    "    <p><span class=\"quorEXWarning\">Der Sicherheitscode war ung\xFCltig.</span></p>\r\n";
constexpr const char* TriesWarning =
    "    <p><span class=\"quorEXWarning\">Zu viele Versuche. Bitte warten Sie eine Minute."
    "</span></p>\r\n";

TEST_F(TellAFriendTest, TheFirstVisitShowsTheEmptyFormWithAFreshKey) {
  const std::string c = Handle({"/Wikipedia/A/Goethe", "", "", "", "", "", Peer}).Content;
  const std::string key = KeyOf(c);
  ASSERT_EQ(key.size(), 5u);
  EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_TRUE(c.starts_with(
      "<h2>Link per E-Mail versenden</h2>\r\n"
      "<p><b><a href=\"/Wikipedia/A/Goethe\">https://www.quorweb.example/Wikipedia/A/Goethe</a>"
      "</b></p>\r\n"
      "<p>Die hier eingegebenen Daten werden von uns nur dazu verwendet, die E-Mail in Ihrem "
      "Namen zu versenden. Es erfolgt keine Weitergabe an Dritte oder eine Analyse zu "
      "Marketing-Zwecken.</p>\r\n"
      "\r\n"
      "<form method=\"post\" action=\"/Quor/0/EMail\" accept-charset=\"utf-8\">\r\n"
      "  <div class=\"quorEXLine\">\r\n"
      "  <div class=\"quorEXLeft\"><label for=\"quorEXfrad\">E-Mail-Adresse des "
      "Empf\xE4ngers</label></div>\r\n"
      "  <div class=\"quorEXRight\">\r\n"
      "    <input type=\"hidden\" name=\"key\" value=\"" +
      key +
      "\" />\r\n"
      "    <input type=\"hidden\" name=\"url\" value=\"/Wikipedia/A/Goethe\" />\r\n"
      "    <input type=\"text\" name=\"frad\" id=\"quorEXfrad\" size=\"50\" value=\"\" />\r\n"
      "  </div>\r\n"
      "  </div>\r\n"))
      << c;
  EXPECT_TRUE(Has(c, "    <img src=\"/Quor/0/Captcha?key=" + key +
                         "\" width=\"200\" height=\"80\" alt=\"Captcha\" />\r\n"));
  EXPECT_TRUE(
      c.ends_with("  <div class=\"quorEXLeft\">&nbsp;</div>\r\n"
                  "  <div class=\"quorEXRight\">\r\n"
                  "    <input type=\"submit\" value=\"E-Mail abschicken\" />\r\n"
                  "  </div>\r\n"
                  "  </div>\r\n"
                  "</form>\r\n"));
  EXPECT_FALSE(Has(c, "quorEXWarning"));
}

TEST_F(TellAFriendTest, InvalidAnswersShowTheFormAgainWithTheirWarnings) {
  const std::string good = "an@example.org", bad = "an@localhost";
  struct Row {
    std::string Recipient, Sender;
    bool CodeRight;
    bool RecipientWarned, SenderWarned, CodeWarned, KeyKept, CodeKept;
  } rows[] = {
      {bad, good, true, true, false, false, true, true},      // the captcha is not tried
      {good, bad, true, false, true, false, true, true},      //
      {bad, bad, false, true, true, false, true, true},       //
      {good, good, false, false, false, true, false, false},  // new key, code field empty
      {"", good, true, true, false, false, true, true},       // an empty address is invalid
  };
  for (const Row& row : rows) {
    const std::string key = ZeroPad(captchas_.NewKey(), 5);
    const std::string code = row.CodeRight ? CodeOf(key) : "1" + CodeOf(key);
    const std::string c = Handle({"/A", row.Recipient, row.Sender, "x", key, code, Peer}).Content;
    EXPECT_EQ(Has(c, RecipientWarning), row.RecipientWarned) << row.Recipient << row.Sender;
    EXPECT_EQ(Has(c, SenderWarning), row.SenderWarned) << row.Recipient << row.Sender;
    EXPECT_EQ(Has(c, CodeWarning), row.CodeWarned) << row.Recipient << row.Sender;
    EXPECT_EQ(KeyOf(c) == key, row.KeyKept) << row.Recipient << row.Sender;
    EXPECT_EQ(Has(c, "name=\"code\" id=\"quorEXcode\" size=\"10\" value=\"" + code + "\""),
              row.CodeKept);
    // The key was not spent by any of these.
    if (row.CodeRight) {
      EXPECT_TRUE(captchas_.CheckAndConsume(std::stoll(key), std::stoi(code), 0));
    }
  }
}

TEST_F(TellAFriendTest, ReceivedValuesAreEscapedOnceAndTagsLeaveTheText) {
  const std::string c =
      Handle({"/A/\"x\"&<y>", "<script>\"", "a&b'", "Hallo <b>fett</b> & \xC3\xA4", "", "", Peer})
          .Content;
  EXPECT_FALSE(Has(c, "<script>"));
  EXPECT_FALSE(Has(c, "<y>"));
  EXPECT_TRUE(Has(c, "name=\"frad\" id=\"quorEXfrad\" size=\"50\" value=\"&lt;script&gt;&quot;\""));
  EXPECT_TRUE(Has(c, "name=\"ownad\" id=\"quorEXownad\" size=\"50\" value=\"a&amp;b&apos;\""));
  EXPECT_TRUE(Has(c, "name=\"url\" value=\"/A/&quot;x&quot;&amp;&lt;y&gt;\""));
  EXPECT_TRUE(Has(c, "<a href=\"/A/%22x%22&amp;%3Cy%3E\">"));
  EXPECT_TRUE(Has(c, ">Hallo fett &amp; \xE4</textarea>"));
  // A key that is no captcha key is not written back: the form draws a fresh one.
  const std::string k = KeyOf(Handle({"/A", "bad", "a@b.example", "", "\"><x", "1", Peer}).Content);
  EXPECT_EQ(k.find_first_not_of("0123456789"), std::string::npos) << k;
}

TEST_F(TellAFriendTest, TheRedirectStaysOnThisServer) {
  const struct {
    std::string Url, Location;
  } rows[] = {
      {"/Wikipedia/A/Goethe", "/Wikipedia/A/Goethe?mailsent=2"},
      {"/Wikipedia/0/Suche?q=a b", "/Wikipedia/0/Suche?q=a+b?mailsent=2"},  // a query stays
      {"/A/\xC3\x84pfel%", "/A/%C3%84pfel%25?mailsent=2"},
      {"/A/x\r\nSet-Cookie: y", "/A/x%0D%0ASet-Cookie%3A+y?mailsent=2"},
      {"//evil.example/x", "/?mailsent=2"},  // another host
      {"/\\evil.example/x", "/?mailsent=2"},
      {"https://evil.example/", "/?mailsent=2"},
      {"javascript:alert(1)", "/?mailsent=2"},
      {"", "/?mailsent=2"},
      {"/", "/?mailsent=2"},
  };
  for (const auto& row : rows) {
    const std::string key = ZeroPad(captchas_.NewKey(), 5);
    const RTellAFriendAnswer answer =
        Handle({row.Url, "an@example.org", "von@example.org", "", key, CodeOf(key), Peer});
    EXPECT_EQ(answer.RedirectUrl, row.Location) << row.Url;
  }
}

TEST_F(TellAFriendTest, CodesAreNumbersAndAKeyIsSpentByTheRightOne) {
  // Find a key whose code has a leading zero, so "0" can be left out.
  std::string key;
  do {
    key = ZeroPad(captchas_.NewKey(), 5);
  } while (captchas_.CodeFor(std::stoll(key), 0) >= 10000);
  const std::string code = CodeOf(key);  // without the leading zero
  const RTellAFriendAnswer sent =
      Handle({"/A", "an@example.org", "von@example.org", "", key, code, Peer});
  EXPECT_EQ(sent.RedirectUrl, "/A?mailsent=2");  // the relay is closed, the key spent anyway
  const RTellAFriendAnswer again = Handle(
      {"/A", "an@example.org", "von@example.org", "", key, ZeroPad(std::stoi(code), 5), Peer});
  EXPECT_TRUE(Has(again.Content, CodeWarning));
  // Typed with the leading zero, another key passes as well.
  std::string other;
  do {
    other = ZeroPad(captchas_.NewKey(), 5);
  } while (captchas_.CodeFor(std::stoll(other), 0) >= 10000);
  EXPECT_EQ(Handle({"/A", "an@example.org", "von@example.org", "", other,
                    ZeroPad(std::stoi(CodeOf(other)), 5), Peer})
                .RedirectUrl,
            "/A?mailsent=2");
}

TEST_F(TellAFriendTest, AWrongCodeSpendsTheKeyAndEachAddressHasFewTries) {
  TUniqueCaptchas limited("geheim", 3);
  auto submit = [&](const std::string& Address, const std::string& Key, const std::string& Code,
                    const std::string& Recipient = "an@example.org") {
    return Handle({"/A", Recipient, "von@example.org", "", Key, Code, Address}, &limited);
  };
  const std::string key = ZeroPad(limited.NewKey(), 5);
  const std::string code = CodeOf(key);
  // A wrong code: the warning, a fresh key, the code field empty.
  const std::string wrong = submit("192.0.2.1", key, code == "1" ? "2" : "1").Content;
  EXPECT_TRUE(Has(wrong, CodeWarning));
  EXPECT_NE(KeyOf(wrong), key);
  EXPECT_TRUE(Has(wrong, "name=\"code\" id=\"quorEXcode\" size=\"10\" value=\"\""));
  // The right code comes too late: the wrong one spent the key.
  const std::string late = submit("192.0.2.1", key, code).Content;
  EXPECT_TRUE(Has(late, CodeWarning)) << late;
  // The third try was the last of this minute: the right code for a fresh key is not checked,
  // and key and code stay in the form for the next minute.
  const std::string fresh = ZeroPad(limited.NewKey(), 5);
  EXPECT_TRUE(Has(submit("192.0.2.1", ZeroPad(limited.NewKey(), 5), "1").Content, CodeWarning));
  const std::string over = submit("192.0.2.1", fresh, CodeOf(fresh)).Content;
  EXPECT_TRUE(Has(over, TriesWarning));
  EXPECT_FALSE(Has(over, CodeWarning));
  EXPECT_EQ(KeyOf(over), fresh);
  EXPECT_TRUE(
      Has(over, "name=\"code\" id=\"quorEXcode\" size=\"10\" value=\"" + CodeOf(fresh) + "\""));
  // An address error is shown as before: the captcha is not tried.
  const std::string address = submit("192.0.2.1", fresh, CodeOf(fresh), "an@localhost").Content;
  EXPECT_TRUE(Has(address, RecipientWarning));
  EXPECT_FALSE(Has(address, TriesWarning));
  // Another address has its own tries, and the key the limit stopped is still good.
  EXPECT_EQ(submit("192.0.2.2", fresh, CodeOf(fresh)).RedirectUrl, "/A?mailsent=2");
}

TEST_F(TellAFriendTest, ManyCodesOnOneKeySendNothing) {
  // With tries enough for all of them, the key falls to the first answer and no later code
  // gets through: two thousand wrong ones, then the right one.
  TUniqueCaptchas unlimited("geheim", 1000000);
  const std::string key = ZeroPad(unlimited.NewKey(), 5);
  const int right = unlimited.CodeFor(std::stoll(key), 0);
  std::vector<int> codes;
  for (int code = 0; codes.size() < 2000; ++code) {
    if (code != right) codes.push_back(code);
  }
  codes.push_back(right);
  int sent = 0, warned = 0;
  for (const int code : codes) {
    const RTellAFriendAnswer answer = Handle(
        {"/A", "an@example.org", "von@example.org", "", key, std::to_string(code), "192.0.2.1"},
        &unlimited);
    sent += !answer.RedirectUrl.empty();
    warned += Has(answer.Content, CodeWarning);
  }
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(warned, static_cast<int>(codes.size()));
  // With the default tries, a burst of codes on fresh keys gets five checked, and no more.
  TUniqueCaptchas limited("geheim");
  int checked = 0, stopped = 0;
  sent = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string k = ZeroPad(limited.NewKey(), 5);
    const RTellAFriendAnswer answer =
        Handle({"/A", "an@example.org", "von@example.org", "", k, std::to_string(i), "192.0.2.1"},
               &limited);
    sent += !answer.RedirectUrl.empty();
    checked += Has(answer.Content, CodeWarning);
    stopped += Has(answer.Content, TriesWarning);
  }
  EXPECT_EQ(checked + sent, DefaultCaptchaTriesPerMinute);
  EXPECT_EQ(stopped, 200 - DefaultCaptchaTriesPerMinute);
}

TEST_F(TellAFriendTest, WithoutTheTemplateNoMailIsTried) {
  TQuorServerTellAFriend form(captchas_, nullptr, ClosedRelay, "https://www.quorweb.example");
  LogMark mark;
  EXPECT_FALSE(form.SendLink("/A", "an@example.org", "von@example.org", "x"));
  EXPECT_TRUE(mark.Lines().empty());  // the relay was never asked
  // With the template, the relay is asked (and refuses).
  TQuorServerTellAFriend with(captchas_, &main_, ClosedRelay, "");
  EXPECT_FALSE(with.SendLink("/A", "an@example.org", "von@example.org", "x"));
  ASSERT_EQ(mark.Lines().size(), 1u);
  EXPECT_TRUE(mark.Lines()[0].starts_with("! Mail not sent through smtp://127.0.0.1:1"));
}

}  // namespace
}  // namespace quor::test
