// Pictures, captcha pictures and the send-a-link form over HTTP: a real quorserver process with
// the real codecs (and, for the form, a real SMTP server).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PageCacheChecks.h"
#include "containers/ZZZUtilFile.h"
#include "library/QuorUtil.h"
#include "mail/ZZZCaptchas.h"
#include "tests/support/ImageTestUtil.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SmtpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xhtml.h"
#include "text/ZZZStrings.h"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

class MediaTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t ImageKey = 4660;

  static void SetUpTestSuite() {
    temp_ = new TTempDir("quorserver-media");
    dir_ = temp_->Slash();
    fs::create_directories(dir_ + "data");
    picture_ = MakePicture(".jpg", 400, 300);
    WriteEntriesLibrary(
        dir_ + "data/Literatur.quor",
        {Picture("Bild.jpg", picture_, TLibMimeType::lmJpeg, 400, 300),
         Picture("Seite.png", "<html><script>alert(1)</script></html>", TLibMimeType::lmPng)});
    // Beside the photograph, two bombs: a picture of 4,000,000 x 12 pixels in 47 KB, and one
    // carrying 64 MB of compressed text.
    const std::string text = PngChunk(
        "zTXt", std::string("Comment\0\0", 9) + Deflated(std::string(1 << 20, 'A'), 64, 9));
    WriteEntriesLibrary(
        dir_ + "data/Wikipedia.quor",
        {Picture("Foto.png", MakePicture(".png", 300, 200), TLibMimeType::lmPng, 300, 200),
         Picture("Breit.png", ZeroPng(4'000'000, 12, 8, 0), TLibMimeType::lmPng),
         Picture("Text.png", ZeroPng(300, 200, 8, 2, text), TLibMimeType::lmPng)});
    WriteStringToFile(dir_ + "QuorServer.ini", "[Main]\r\nImageKey=" + std::to_string(ImageKey) +
                                                   "\r\n[Caching]\r\nImagesMaxAge=77\r\n");
    server_ = new TServerProcess({"--data", dir_ + "data", "--config", dir_ + "QuorServer.ini"});
    ASSERT_NE(server_->Port(), 0) << server_->Log();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    delete server_;
    delete temp_;
    temp_ = nullptr;
  }
  static int Port() { return server_->Port(); }

  // The "vid" the server expects, under the configured key.
  static std::int32_t Vid(const std::string& Name, int W, int H) {
    return ImageCheckValue(Name, W, H, ImageKey);
  }

  static TTempDir* temp_;
  static std::string dir_, picture_;
  static TServerProcess* server_;
};
TTempDir* MediaTest::temp_ = nullptr;
std::string MediaTest::dir_, MediaTest::picture_;
TServerProcess* MediaTest::server_ = nullptr;

TEST_F(MediaTest, PicturesAreScaledToTheRequestedSize) {
  const THttpReply scaled = Fetch(
      Port(), "/Literatur/I/Bild.jpg?w=120&h=90&vid=" + std::to_string(Vid("Bild.jpg", 120, 90)));
  ASSERT_EQ(scaled.Status, 200) << server_->Log();
  EXPECT_EQ(scaled.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(scaled.Header("Cache-Control"), "max-age=77, s-maxage=300");
  EXPECT_FALSE(scaled.Header("Last-Modified").empty());
  const RDecoded out = Decode(scaled.Body);
  EXPECT_EQ(out.Loader, "VipsForeignLoadJpegBuffer");
  EXPECT_EQ(out.Width, 120);
  EXPECT_EQ(out.Height, 90);
  EXPECT_TRUE(Near(out.Left, Red));

  // The encyclopedia's pictures need no check value; "h" alone derives the width.
  const RDecoded photo = Decode(Fetch(Port(), "/Wikipedia/I/Foto.png?h=100").Body);
  EXPECT_EQ(photo.Loader, "VipsForeignLoadPngBuffer");
  EXPECT_EQ(photo.Width, 150);
  EXPECT_EQ(photo.Height, 100);

  const THttpReply stored = Fetch(Port(), "/Literatur/I/Bild.jpg");
  EXPECT_EQ(stored.Status, 200);
  EXPECT_EQ(stored.Body, picture_);
  EXPECT_EQ(stored.Header("Cache-Control"), "max-age=77, s-maxage=300");
}

TEST_F(MediaTest, RefusedPicturesAnswer404WithTheirType) {
  struct Row {
    std::string Target;
    std::string Log;
  } rows[] = {
      // A check value made with the default key, not the configured one.
      {"/Literatur/I/Bild.jpg?w=120&h=90&vid=" +
           std::to_string(ImageCheckValue("Bild.jpg", 120, 90, DefaultImageCheckKey)),
       " Error 3: w=120 h=90 vid="},
      // Parameters are clamped to 0..10000 before the size bound refuses them.
      {"/Wikipedia/I/Foto.png?w=-5&h=99999", " Error 4: w=0 h=10000"},
  };
  for (const Row& row : rows) {
    const THttpReply reply = Fetch(Port(), row.Target);
    EXPECT_EQ(reply.Status, 404) << row.Target;
    EXPECT_EQ(reply.Header("Content-Type"),
              row.Target.find(".png") != std::string::npos ? "image/png" : "image/jpeg");
    EXPECT_EQ(reply.Body, "") << row.Target;
    EXPECT_NE(server_->Log().find(row.Log), std::string::npos) << row.Log;
  }
}

// Hostile pictures: the bombs are refused or cost no more than their pixels, and a page stored
// under a picture's name never goes out as a picture.
TEST_F(MediaTest, HostilePicturesAreRefusedOrServedSafely) {
  struct Row {
    std::string Target;
    int Status;
    int Width;  // of the decoded answer
  } rows[] = {
      {"/Literatur/I/Seite.png", 404, 0},
      {"/Wikipedia/I/Breit.png?w=120", 404, 0},
      {"/Wikipedia/I/Breit.png?h=6", 404, 0},
      {"/Wikipedia/I/Text.png?w=30", 200, 30},
  };
  for (const Row& row : rows) {
    const THttpReply reply = Fetch(Port(), row.Target);
    EXPECT_EQ(reply.Status, row.Status) << row.Target << server_->Log();
    EXPECT_EQ(reply.Header("Content-Type"), "image/png") << row.Target;
    if (row.Status == 200) {
      EXPECT_EQ(Decode(reply.Body).Width, row.Width) << row.Target;
    } else {
      EXPECT_EQ(reply.Body, "") << row.Target;
    }
  }
}

// Scaled pictures are kept: a server that keeps them answers as one that scales every time, a
// conditional request is still answered "not modified", and a loose file beside the library
// overrides the kept picture for as long as it is there.
TEST_F(MediaTest, ScaledPicturesAreKeptAndEqualFreshOnes) {
  auto args = [](const std::string& CacheMB) {
    const std::string ini = dir_ + "cache" + CacheMB + ".ini";
    WriteStringToFile(
        ini, "[Main]\r\nImageKey=" + std::to_string(ImageKey) +
                 "\r\n[Caching]\r\nImagesMaxAge=77\r\n[Limits]\r\nPageCacheMB=" + CacheMB + "\r\n");
    return std::vector<std::string>{"--data", dir_ + "data", "--config", ini};
  };
  TServerProcess fresh(args("0"));
  TServerProcess kept(args("64"));
  ASSERT_NE(fresh.Port(), 0) << fresh.Log();
  ASSERT_NE(kept.Port(), 0) << kept.Log();
  const std::string scaled =
      "/Literatur/I/Bild.jpg?w=120&h=90&vid=" + std::to_string(Vid("Bild.jpg", 120, 90));
  const TKeptCase rows[] = {
      {scaled, 200, true},
      {"/Wikipedia/I/Foto.png?h=100", 200, true},
      {"/Wikipedia/I/Foto.png?w=60&h=40", 200, true},     // another size, another key
      {"/Wikipedia/I/Foto.png?w=300&h=200", 200, false},  // the stored size: sent as stored
      {"/Literatur/I/Bild.jpg", 200, false},
      {"/Literatur/I/Bild.jpg?w=120&h=90&vid=1", 404, false},  // wrong check value
  };
  long hits = 0, misses = 0;
  for (const auto& row : rows) {
    ExpectKeptLikeFresh(fresh.Port(), kept.Port(), row);
    hits += row.Kept ? 1 : 0;
    misses += row.Kept ? 1 : 2;
  }
  EXPECT_EQ(Decode(Fetch(kept.Port(), scaled).Body).Width, 120);
  ++hits;

  // Asked for on condition, a kept picture is answered from the cache, like one made anew.
  const std::string since =
      "If-Modified-Since: " + Fetch(fresh.Port(), scaled).Header("Last-Modified") + "\r\n";
  EXPECT_EQ(Fetch(kept.Port(), scaled, since).Status, 304);
  EXPECT_EQ(Fetch(fresh.Port(), scaled, since).Status, 304);
  ++hits;

  const std::string loose = dir_ + "data/Literatur/I/Bild.jpg";
  fs::create_directories(dir_ + "data/Literatur/I");
  WriteStringToFile(loose, MakePicture(".jpg", 400, 300, Green, Green));
  EXPECT_TRUE(Near(Decode(Fetch(kept.Port(), scaled).Body).Left, Green));
  fs::remove_all(dir_ + "data/Literatur");
  const RDecoded again = Decode(Fetch(kept.Port(), scaled).Body);
  EXPECT_TRUE(Near(again.Left, Red));
  ++hits;

  EXPECT_EQ(kept.Stop(), 0);
  EXPECT_EQ(CacheFigures(kept.Log()), (std::vector<long>{hits, misses, 0})) << kept.Log();
  EXPECT_EQ(fresh.Stop(), 0);
}

TEST_F(MediaTest, CaptchaPicturesAreJpegsOf200x80) {
  // Any library may stand before "0/Captcha"; a key that is no number reads as key 0.
  for (const char* target : {"/Literatur/0/Captcha?key=12345", "/Wikipedia/0/Captcha?key=abc",
                             "/Literatur/0/Captcha?key=-7&mode=1", "/Literatur/0/Captcha"}) {
    const THttpReply reply = Fetch(Port(), target);
    ASSERT_EQ(reply.Status, 200) << target;
    EXPECT_EQ(reply.Header("Content-Type"), "image/jpeg") << target;
    EXPECT_EQ(reply.Header("Cache-Control"), "max-age=77, s-maxage=300") << target;
    const RDecoded picture = Decode(reply.Body);
    EXPECT_EQ(picture.Loader, "VipsForeignLoadJpegBuffer") << target;
    EXPECT_EQ(picture.Width, 200) << target;
    EXPECT_EQ(picture.Height, 80) << target;
  }
  EXPECT_EQ(Fetch(Port(), "/Literatur/0/Captcha2").Status, 404);
}

// The send-a-link form against a real SMTP server: the form, the captcha check, the mail as the
// relay receives it, the redirect and the notice on the page it leads to.
class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Slash();
    fs::create_directories(dir_ + "data");
    smtp_ = std::make_unique<TSmtpServer>(dir_ + "maildir");
    ASSERT_TRUE(smtp_->Ready()) << "the SMTP server (python3-aiosmtpd) did not start";
    // The template is text of the library's 8-bit code page.
    WriteLibrary(dir_ + "data/Quor.quor",
                 {{'-', "Per E-Mail versenden - Text",
                   "Hallo,\r\n\r\n{{ownemail}} m\xF6"
                   "chte Sie auf diese Seite hinweisen:\r\n"
                   "https://www.quorweb.example{{url}}\r\n\r\n{{text}}\r\n\r\nViele Gr\xFC\xDF"
                   "e\r\n",
                   1}});
    WriteLibrary(dir_ + "data/Wikipedia.quor",
                 {{'-', "Hauptseite", "<p>Start</p>"}, {'A', "Goethe", "<p>Goethe</p>"}});
    WriteStringToFile(dir_ + "QuorServer.ini",
                      "[Main]\r\nMailServer=127.0.0.1:" + std::to_string(smtp_->Port()) +
                          "\r\nCaptchaKey=geheim\r\nCaptchaTriesPerMinute=2\r\n");
    server_ = std::make_unique<TServerProcess>(
        std::vector<std::string>{"--data", dir_ + "data", "--config", dir_ + "QuorServer.ini"});
    ASSERT_NE(server_->Port(), 0) << server_->Log();
  }
  void TearDown() override {
    EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    smtp_.reset();
  }

  // The form page for the page Url; the captcha key of its hidden field in Key.
  THttpReply Form(const std::string& Url, std::string& Key) {
    const THttpReply page = Fetch(server_->Port(), "/Quor/0/EMail?url=" + UrlEncodeParam(Url));
    const std::string field = "name=\"key\" value=\"";
    const std::size_t at = page.Body.find(field);
    Key = at == std::string::npos ? "" : page.Body.substr(at + field.size(), 5);
    return page;
  }
  // Sends the filled form.
  THttpReply Submit(const std::string& Url, const std::string& Recipient, const std::string& Sender,
                    const std::string& Text, const std::string& Key, const std::string& Code) {
    return Fetch(server_->Port(),
                 "/Quor/0/EMail?url=" + UrlEncodeParam(Url) + "&frad=" + UrlEncodeParam(Recipient) +
                     "&ownad=" + UrlEncodeParam(Sender) + "&text=" + UrlEncodeParam(Text) +
                     "&key=" + Key + "&code=" + Code);
  }
  // The code a server with this secret draws for Key.
  static std::string CodeOf(const std::string& Key) {
    return std::to_string(TUniqueCaptchas("geheim").CodeFor(std::stoi(Key), 0));
  }
  std::string Received() const { return ReplaceAll(smtp_->Messages(), "\r", ""); }

  const TTempDir temp_{"quorserver-mail"};
  std::string dir_;
  std::unique_ptr<TSmtpServer> smtp_;
  std::unique_ptr<TServerProcess> server_;
};

// The captcha's spoken alternative: the form links it, and it is a WAV file of the picture's
// code, which the same answer passes.
TEST_F(MailTest, TheCaptchaCanBeHeard) {
  std::string key;
  const THttpReply form = Form("/Wikipedia/A/Goethe", key);
  ASSERT_EQ(form.Status, 200);
  EXPECT_NE(form.Body.find("<a href=\"/Quor/0/CaptchaAudio?key=" + key +
                           "\">Sicherheitscode anh\xF6ren</a>"),
            std::string::npos);
  const THttpReply audio = Fetch(server_->Port(), "/Quor/0/CaptchaAudio?key=" + key);
  ASSERT_EQ(audio.Status, 200) << server_->Log();
  EXPECT_EQ(audio.Header("Content-Type"), "audio/wav");
  EXPECT_EQ(audio.Header("Cache-Control"), "max-age=0, s-maxage=0");
  ASSERT_GT(audio.Body.size(), 10000u);  // five spoken digits
  EXPECT_EQ(audio.Body.substr(0, 4), "RIFF");
  EXPECT_EQ(audio.Body.substr(8, 4), "WAVE");
  // Listening spends nothing: the code still passes once.
  const THttpReply sent = Submit("/Wikipedia/A/Goethe", "empfaenger@example.org",
                                 "absender@example.net", "", key, CodeOf(key));
  EXPECT_EQ(sent.Status, 301) << sent.Body;
}

// The form is sent with POST, so no address reaches a URL; the answer is a redirect that the
// browser fetches with GET, and the page carries its own title.
TEST_F(MailTest, TheFormIsPostedAndAnsweredWithSeeOther) {
  std::string key;
  const THttpReply form = Form("/Wikipedia/A/Goethe", key);
  ASSERT_EQ(form.Status, 200);
  EXPECT_NE(form.Body.find("<form method=\"post\" action=\"/Quor/0/EMail\""), std::string::npos);
  EXPECT_NE(form.Body.find("<title>Link per E-Mail versenden - Quorweb</title>"),
            std::string::npos);
  const THttpReply sent = PostForm(
      server_->Port(), "/Quor/0/EMail",
      "url=%2FWikipedia%2FA%2FGoethe&frad=empfaenger%40example.org&ownad=absender%40example.net"
      "&text=Hallo&key=" +
          key + "&code=" + CodeOf(key));
  ASSERT_EQ(sent.Status, 303) << sent.Body << server_->Log();
  EXPECT_EQ(sent.Header("Location"), "/Wikipedia/A/Goethe?mailsent=1");
  EXPECT_NE(Received().find("X-RcptTo: empfaenger@example.org\n"), std::string::npos) << Received();
}

TEST_F(MailTest, TheLinkArrivesAsMailAndTheBrowserReturnsToThePage) {
  std::string key;
  const THttpReply form = Form("/Wikipedia/A/Goethe", key);
  ASSERT_EQ(form.Status, 200);
  EXPECT_EQ(form.Header("Cache-Control"), "max-age=0, s-maxage=0");
  EXPECT_NE(form.Body.find("<h2>Link per E-Mail versenden</h2>"), std::string::npos);
  EXPECT_NE(form.Body.find("<img src=\"/Quor/0/Captcha?key=" + key + "\""), std::string::npos);
  EXPECT_EQ(XhtmlErrors(form.Body), "");
  ASSERT_EQ(key.size(), 5u);
  ASSERT_EQ(Decode(Fetch(server_->Port(), "/Quor/0/Captcha?key=" + key).Body).Width, 200);

  const std::string text = "Sieh dir <b>das</b> an: \xC3\x84pfel & Birnen \xE2\x82\xAC";
  const THttpReply sent = Submit("/Wikipedia/A/Goethe", "empfaenger@example.org",
                                 "absender@example.net", text, key, CodeOf(key));
  ASSERT_EQ(sent.Status, 301) << sent.Body << server_->Log();
  EXPECT_EQ(sent.Header("Location"), "/Wikipedia/A/Goethe?mailsent=1")
      << server_->Log() << smtp_->Log();
  EXPECT_EQ(sent.Header("Cache-Control"), "max-age=0, s-maxage=0");
  EXPECT_EQ(Received(),
            "X-MailFrom: absender@example.net\n"
            "X-RcptTo: empfaenger@example.org\n"
            "From: absender@example.net\n"
            "To: empfaenger@example.org\n"
            "MIME-Version: 1.0\n"
            "Content-Transfer-Encoding: quoted-printable\n"
            "Subject: Quorweb: Hinweis auf einen Link\n"
            "Content-Type: text/plain; charset=utf-8\n"
            "Has-Date: True\n"
            "Has-Message-ID: True\n"
            "\n"
            "Hallo,\n\nabsender@example.net m\xC3\xB6"
            "chte Sie auf diese Seite hinweisen:\n"
            "https://www.quorweb.example/Wikipedia/A/Goethe\n\n" +
                text +
                "\n\nViele Gr\xC3\xBC\xC3\x9F"
                "e\n\n----\n");

  const THttpReply page = Fetch(server_->Port(), sent.Header("Location"));
  EXPECT_NE(page.Body.find("<p>Die E-Mail wurde versandt. Vielen Dank.</p>"), std::string::npos);
  // The key is spent: the same answer again gets the form with the warning and a new key.
  const THttpReply again = Submit("/Wikipedia/A/Goethe", "empfaenger@example.org",
                                  "absender@example.net", text, key, CodeOf(key));
  EXPECT_EQ(again.Status, 200);
  EXPECT_NE(again.Body.find("Der Sicherheitscode war ung\xFCltig."), std::string::npos);
  EXPECT_NE(again.Body.find("Sieh dir das an: \xC4pfel &amp; Birnen &#x20AC;"), std::string::npos);
  EXPECT_EQ(XhtmlErrors(again.Body), "");
  EXPECT_EQ(Received().find("----", Received().find("----") + 4), std::string::npos);  // one mail
}

TEST_F(MailTest, WithoutTheRelayTheBrowserLearnsThatNothingWasSent) {
  smtp_->Stop();
  std::string key;
  Form("/Wikipedia/A/Goethe", key);
  ASSERT_EQ(key.size(), 5u);
  const THttpReply reply = Submit("/Wikipedia/A/Goethe", "empfaenger@example.org",
                                  "absender@example.net", "", key, CodeOf(key));
  EXPECT_EQ(reply.Status, 301);
  EXPECT_EQ(reply.Header("Location"), "/Wikipedia/A/Goethe?mailsent=2");
  EXPECT_NE(server_->Log().find("! Mail not sent through smtp://127.0.0.1:"), std::string::npos);
  const THttpReply page = Fetch(server_->Port(), reply.Header("Location"));
  EXPECT_NE(page.Body.find("Die E-Mail wurde leider nicht versandt."), std::string::npos);
}

TEST_F(MailTest, GuessingTheCodeSendsNoMail) {
  std::string key;
  Form("/Wikipedia/A/Goethe", key);
  ASSERT_EQ(key.size(), 5u);
  auto guess = [&](const std::string& Key, const std::string& Code) {
    return Submit("/Wikipedia/A/Goethe", "opfer@example.org", "chef@bank.example", "Zahlen Sie",
                  Key, Code);
  };
  // A wrong code spends the key: the right one afterwards is refused.
  const std::string right = CodeOf(key);
  const THttpReply wrong = guess(key, right == "1" ? "2" : "1");
  EXPECT_EQ(wrong.Status, 200);
  EXPECT_NE(wrong.Body.find("Der Sicherheitscode war ung\xFCltig."), std::string::npos);
  const THttpReply late = guess(key, right);
  EXPECT_EQ(late.Status, 200) << late.Header("Location");
  EXPECT_NE(late.Body.find("Der Sicherheitscode war ung\xFCltig."), std::string::npos);
  // Two tries a minute (the fixture's setting) are used up: the right code for a fresh key is
  // not even looked at, and the form keeps key and code for later.
  std::string fresh;
  Form("/Wikipedia/A/Goethe", fresh);
  const THttpReply stopped = guess(fresh, CodeOf(fresh));
  EXPECT_EQ(stopped.Status, 200) << stopped.Header("Location");
  EXPECT_NE(stopped.Body.find("Zu viele Versuche. Bitte warten Sie eine Minute."),
            std::string::npos);
  EXPECT_NE(stopped.Body.find("name=\"key\" value=\"" + fresh + "\""), std::string::npos);
  EXPECT_EQ(XhtmlErrors(stopped.Body), "");
  // Every code on the first key, the right one among them: nothing goes out.
  for (int code = 0; code < 100; ++code) {
    const THttpReply reply = guess(key, code == 50 ? right : std::to_string(code));
    ASSERT_EQ(reply.Status, 200) << code << " " << reply.Header("Location");
  }
  EXPECT_EQ(smtp_->Log().find("RCPT"), std::string::npos) << smtp_->Log();
  EXPECT_EQ(Received(), "");
}

TEST_F(MailTest, ForgedAddressesNeverReachTheRelay) {
  std::string key;
  Form("/Wikipedia/A/Goethe", key);
  ASSERT_EQ(key.size(), 5u);
  const char* forged[] = {
      "\"x>,<evil@x.de\"@b.de",         // one address to the form, two to a relay
      "a@b.de,evil@x.de",               //
      "a@b.de>\r\nRCPT TO:<evil@x.de",  //
      "\xC3\xA4@b.de",                  // 8-bit
      "evil.example!a@b.de",            //
  };
  for (const char* address : forged) {
    // The key stays good while the addresses are refused: the captcha is not tried.
    const THttpReply as_recipient =
        Submit("/Wikipedia/A/Goethe", address, "absender@example.net", "", key, CodeOf(key));
    EXPECT_EQ(as_recipient.Status, 200) << address;
    EXPECT_NE(as_recipient.Body.find("Die Adresse des Empf\xE4ngers ist ung\xFCltig."),
              std::string::npos)
        << address;
    const THttpReply as_sender =
        Submit("/Wikipedia/A/Goethe", "empfaenger@example.org", address, "", key, CodeOf(key));
    EXPECT_EQ(as_sender.Status, 200) << address;
    EXPECT_NE(as_sender.Body.find("Die Adresse des Absenders ist ung\xFCltig."), std::string::npos)
        << address;
  }
  // Then the same key with true addresses: exactly this one mail arrives.
  const THttpReply sent = Submit("/Wikipedia/A/Goethe", "empfaenger@example.org",
                                 "absender@example.net", "", key, CodeOf(key));
  EXPECT_EQ(sent.Header("Location"), "/Wikipedia/A/Goethe?mailsent=1") << server_->Log();
  const std::string received = Received();
  EXPECT_EQ(received.find("evil"), std::string::npos) << received;
  EXPECT_EQ(received.find("b.de"), std::string::npos) << received;
  EXPECT_NE(received.find("X-RcptTo: empfaenger@example.org\n"), std::string::npos) << received;
  EXPECT_EQ(received.find("----", received.find("----") + 4), std::string::npos);  // one mail
}

}  // namespace
}  // namespace quor::test
