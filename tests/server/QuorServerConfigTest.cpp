// The INI reader of the server configuration: a table of file texts and the values they give.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "containers/ZZZUtilFile.h"
#include "server/QuorServerConfig.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/TempDir.h"
#include "text/ZZZLog.h"

namespace quor {
namespace {

// The directory is a function-local static, so it is made on the first call and shared by every
// test in this file.
std::string TempPath(const std::string& Name) {
  static const test::TTempDir dir("quor-config");
  return dir / Name;
}

// Start is clamped to the log's size, so a log shorter than Start gives an empty list instead of
// an iterator past the end.
std::vector<std::string> LogSince(std::size_t Start) {
  const std::vector<std::string> all = LogLines();
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(Start, all.size())), all.end()};
}

// Fields are compared one by one so a failure names the field and the row passed in Name. A field
// added to TQuorServerConfig but not listed here goes unchecked by the table test.
void ExpectSame(const TQuorServerConfig& Got, const TQuorServerConfig& Want, const char* Name) {
  EXPECT_EQ(Got.UrlBlog, Want.UrlBlog) << Name;
  EXPECT_EQ(Got.UrlWiki, Want.UrlWiki) << Name;
  EXPECT_EQ(Got.MailServer, Want.MailServer) << Name;
  EXPECT_EQ(Got.ImageKey, Want.ImageKey) << Name;
  EXPECT_EQ(Got.CaptchaKey, Want.CaptchaKey) << Name;
  EXPECT_EQ(Got.CaptchaTriesPerMinute, Want.CaptchaTriesPerMinute) << Name;
  EXPECT_EQ(Got.TrustedProxies, Want.TrustedProxies) << Name;
  EXPECT_EQ(Got.MaxAge, Want.MaxAge) << Name;
  EXPECT_EQ(Got.SMaxAge, Want.SMaxAge) << Name;
  EXPECT_EQ(Got.ImagesMaxAge, Want.ImagesMaxAge) << Name;
  EXPECT_EQ(Got.ImagesSMaxAge, Want.ImagesSMaxAge) << Name;
  EXPECT_EQ(Got.MaxEntrySize, Want.MaxEntrySize) << Name;
  EXPECT_EQ(Got.InflateBudgetMB, Want.InflateBudgetMB) << Name;
  EXPECT_EQ(Got.TimeBudgetMs, Want.TimeBudgetMs) << Name;
  EXPECT_EQ(Got.MaxSearches, Want.MaxSearches) << Name;
  EXPECT_EQ(Got.MaxWaitingSearches, Want.MaxWaitingSearches) << Name;
  EXPECT_EQ(Got.SampleWindowKB, Want.SampleWindowKB) << Name;
  EXPECT_EQ(Got.PageCacheMB, Want.PageCacheMB) << Name;
}

TEST(ServerConfigTest, DefaultsWithoutFile) {
  // Only lines written after this count are looked at, so earlier tests' log output cannot disturb
  // the check.
  const std::size_t start = LogLines().size();
  TQuorServerConfig config;
  // A path that does not exist still makes Load return true and leaves every field at its default.
  EXPECT_TRUE(config.Load(TempPath("fehlt.ini")));
  EXPECT_EQ(config.UrlBlog, DefaultUrlBlog);
  EXPECT_EQ(config.UrlWiki, DefaultUrlWiki);
  EXPECT_EQ(config.MailServer, DefaultMailServer);
  EXPECT_EQ(config.MaxAge, 120);
  EXPECT_EQ(config.SMaxAge, 300);
  EXPECT_EQ(config.ImagesMaxAge, 120);
  EXPECT_EQ(config.ImagesSMaxAge, 300);
  EXPECT_EQ(config.TimeBudgetMs, 2000);
  EXPECT_EQ(config.MaxSearches, 0);
  EXPECT_EQ(config.MaxWaitingSearches, 256);
  EXPECT_EQ(config.InflateBudgetMB, 256);
  EXPECT_EQ(config.SampleWindowKB, 256);
  EXPECT_EQ(config.PageCacheMB, 64);
  EXPECT_EQ(config.CaptchaTriesPerMinute, 5);
  EXPECT_EQ(config.ImageKey, 0x5EB1A7C3);      // picture URLs of earlier versions stay valid
  EXPECT_EQ(config.CaptchaKey, "");            // a random secret per start
  EXPECT_TRUE(config.TrustedProxies.empty());  // X-Forwarded-For is never read
  EXPECT_TRUE(LogSince(start).empty());        // a missing file is not worth a line
}

// Expect is applied to a freshly built config to form the wanted values, and nullptr means the
// file text must leave every field at its default.
struct Row {
  const char* Name;
  const char* Text;
  std::function<void(TQuorServerConfig&)> Expect;  // changes from the defaults
};

// The rows pin down the reader's rules. Section names match in any case, but keys match exactly. A
// header opens a section only as [Name] from the first column, though an indented bracket line
// still ends the current one. Only the first definition of a key counts, even when its value is
// empty or invalid, and an invalid value keeps the default. Numbers take one optional sign in
// decimal, or a 0x prefix with no sign, and must fit a 32-bit int.
TEST(ServerConfigTest, ReadsTheIniSyntax) {
  const Row rows[] = {
      {"empty file", "", nullptr},
      {"hexadecimal", "[Caching]\nMaxAge=0x3C", [](auto& c) { c.MaxAge = 60; }},
      {"hexadecimal capital X", "[Caching]\nMaxAge=0X1f", [](auto& c) { c.MaxAge = 31; }},
      {"not a number", "[Caching]\nMaxAge=abc", nullptr},
      {"nothing after =", "[Caching]\nMaxAge=", nullptr},
      {"only blanks after =", "[Caching]\nMaxAge=   ", nullptr},
      {"section name in other case", "[caching]\nMaxAge=10", [](auto& c) { c.MaxAge = 10; }},
      {"header with a leading blank", " [Caching]\nMaxAge=10", nullptr},
      {"header with a trailing blank", "[Caching] \nMaxAge=10", nullptr},
      {"blanks inside the brackets", "[ Caching ]\nMaxAge=10", nullptr},
      {"key in other case", "[Caching]\nmaxage=10", nullptr},
      {"blanks around key and value", "[Caching]\n  MaxAge  =  10  ",
       [](auto& c) { c.MaxAge = 10; }},
      {"first line decides, even empty", "[Caching]\nMaxAge=\nMaxAge=10", nullptr},
      {"first line decides, even invalid", "[Caching]\nMaxAge=x\nMaxAge=10", nullptr},
      {"first line decides", "[Caching]\nMaxAge=10\nMaxAge=20", [](auto& c) { c.MaxAge = 10; }},
      {"line without = is no definition", "[Caching]\nMaxAge\nMaxAge=10",
       [](auto& c) { c.MaxAge = 10; }},
      {"section ends at the next header", "[Caching]\n[Main]\nMaxAge=10", nullptr},
      {"section ends at an indented header", "[Caching]\n  [Sonst] \nMaxAge=10", nullptr},
      {"empty brackets end a section", "[Caching]\n[]\nMaxAge=10", nullptr},
      {"section may come back", "[Caching]\n[Main]\n[Caching]\nMaxAge=10",
       [](auto& c) { c.MaxAge = 10; }},
      {"key before any section", "MaxAge=10\n[Caching]", nullptr},
      {"key in the wrong section", "[Main]\nMaxAge=10\n[Caching]\nSMaxAge=1",
       [](auto& c) { c.SMaxAge = 1; }},
      {"CR LF line ends", "[Caching]\r\nMaxAge=10\r\nSMaxAge=0X1f\r\n",
       [](auto& c) {
         // A CR LF file gives the same result as an LF file, and the hex prefix may be written in
         // capitals.
         c.MaxAge = 10;
         c.SMaxAge = 31;
       }},
      {"CR line ends", "[Caching]\rImagesMaxAge=7\rImagesSMaxAge=8",
       [](auto& c) {
         c.ImagesMaxAge = 7;
         c.ImagesSMaxAge = 8;
       }},
      {"no comment syntax", "[Caching]\n;MaxAge=5\n#SMaxAge=6\nMaxAge=7",
       [](auto& c) { c.MaxAge = 7; }},
      {"0x alone is no number", "[Caching]\nMaxAge=0x", nullptr},
      {"bad hex digit", "[Caching]\nMaxAge=0x1G", nullptr},
      {"negative hex", "[Caching]\nMaxAge=0x-5", nullptr},
      {"negative", "[Caching]\nMaxAge=-5", [](auto& c) { c.MaxAge = -5; }},
      {"plus sign", "[Caching]\nMaxAge=+7", [](auto& c) { c.MaxAge = 7; }},
      {"two signs", "[Caching]\nMaxAge=+-7", nullptr},
      {"digits then letters", "[Caching]\nMaxAge=12abc", nullptr},
      {"blank inside", "[Caching]\nMaxAge=1 0", nullptr},
      {"largest int32", "[Caching]\nMaxAge=2147483647\nSMaxAge=0x7FFFFFFF",
       [](auto& c) { c.MaxAge = c.SMaxAge = 2147483647; }},
      {"beyond int32", "[Caching]\nMaxAge=2147483648\nSMaxAge=0x80000000", nullptr},
      {"leading zeros", "[Caching]\nMaxAge=007", [](auto& c) { c.MaxAge = 7; }},
      {"strings",
       "[Main]\nUrlBlog = https://blog.example.org \nUrlWiki=\nMailServer=relay=intern\n",
       [](auto& c) {
         // Blanks around the URL are trimmed, while the empty UrlWiki leaves its default in place.
         c.UrlBlog = "https://blog.example.org";
         c.MailServer = "relay=intern";  // the value starts after the first "="
       }},
      {"key containing =", "[Main]\nMail=Server=x", nullptr},
      {"picture and captcha keys", "[Main]\nImageKey=0x1234\nCaptchaKey= geheim = 7 ",
       [](auto& c) {
         c.ImageKey = 0x1234;
         // Only the ends of the value are trimmed; inner blanks and a further equals sign stay
         // part of it.
         c.CaptchaKey = "geheim = 7";
       }},
      {"captcha tries", "[Main]\nCaptchaTriesPerMinute=20",
       [](auto& c) { c.CaptchaTriesPerMinute = 20; }},
      {"captcha tries below 1", "[Main]\nCaptchaTriesPerMinute=0", nullptr},
      {"trusted proxies", "[Main]\nTrustedProxies=127.0.0.1, ::1\t::FFFF:10.0.0.2 ,",
       [](auto& c) {
         c.TrustedProxies = {"127.0.0.1", "::1", "10.0.0.2"};
       }},
      {"trusted proxies with a name", "[Main]\nTrustedProxies=127.0.0.1 localhost", nullptr},
      {"trusted proxies as a network", "[Main]\nTrustedProxies=10.0.0.0/8", nullptr},
      {"trusted proxies empty", "[Main]\nTrustedProxies= , ", nullptr},
      {"entry size limit", "[Limits]\nMaxEntrySize=1048576",
       [](auto& c) { c.MaxEntrySize = 1048576; }},
      {"entry size limit below 1", "[Limits]\nMaxEntrySize=0", nullptr},
      {"inflation budget", "[Limits]\nInflateBudgetMB=16", [](auto& c) { c.InflateBudgetMB = 16; }},
      {"inflation budget below 1", "[Limits]\nInflateBudgetMB=0", nullptr},
      {"page cache off", "[Limits]\nPageCacheMB=0", [](auto& c) { c.PageCacheMB = 0; }},
      {"page cache bound", "[limits]\nPageCacheMB=256", [](auto& c) { c.PageCacheMB = 256; }},
      {"page cache bound negative", "[Limits]\nPageCacheMB=-5", nullptr},
      {"search settings",
       "[Search]\nTimeBudgetMs=500\nMaxSearches=3\nMaxWaitingSearches=0\nSampleWindowKB=4",
       [](auto& c) {
         c.TimeBudgetMs = 500;
         c.MaxSearches = 3;
         // Zero waiting searches is accepted, and so is a sample window of 4, while the next row
         // expects TimeBudgetMs 0, negative counts and a window of 3 to be refused.
         c.MaxWaitingSearches = 0;
         c.SampleWindowKB = 4;
       }},
      {"search settings out of range",
       "[search]\nTimeBudgetMs=0\nMaxSearches=-1\nMaxWaitingSearches=-1\nSampleWindowKB=3",
       nullptr},
      {"all keys",
       "[MAIN]\nUrlBlog=b\nUrlWiki=w\nMailServer=m\n\n[Caching]\nMaxAge=1\nSMaxAge=2\n"
       "ImagesMaxAge=3\nImagesSMaxAge=4\n",
       [](auto& c) {
         // An upper-case section name and a blank line between sections still let every key
         // through.
         c.UrlBlog = "b";
         c.UrlWiki = "w";
         c.MailServer = "m";
         c.MaxAge = 1;
         c.SMaxAge = 2;
         c.ImagesMaxAge = 3;
         c.ImagesSMaxAge = 4;
       }},
  };
  const std::string path = TempPath("QuorServer.ini");
  for (const Row& row : rows) {
    // ASSERT stops the test when the file cannot be written, since loading a leftover file would
    // blame the wrong row.
    ASSERT_TRUE(WriteStringToFile(path, row.Text));
    // Each row loads into a new config, so no row sees the values of another.
    TQuorServerConfig config;
    EXPECT_TRUE(config.Load(path)) << row.Name;
    TQuorServerConfig want;
    if (row.Expect) row.Expect(want);
    ExpectSame(config, want, row.Name);
  }
}

// A second Load on the same object only overwrites keys the new file defines validly. MaxAge=zz is
// refused, so 10 from the first file stays, and UrlWiki stays w1 because [Main] is absent the
// second time.
TEST(ServerConfigTest, AbsentKeysKeepTheValuesOfAnEarlierLoad) {
  const std::string path = TempPath("zweimal.ini");
  TQuorServerConfig config;
  ASSERT_TRUE(WriteStringToFile(path, "[Caching]\nMaxAge=10\n[Main]\nUrlWiki=w1"));
  EXPECT_TRUE(config.Load(path));
  ASSERT_TRUE(WriteStringToFile(path, "[Caching]\nSMaxAge=20\nMaxAge=zz"));
  EXPECT_TRUE(config.Load(path));
  EXPECT_EQ(config.MaxAge, 10);
  EXPECT_EQ(config.SMaxAge, 20);
  EXPECT_EQ(config.UrlWiki, "w1");
}

// A proxy list with a mistake trusts nobody new, and says so.
TEST(ServerConfigTest, AMistypedTrustedProxyIsLoggedAndChangesNothing) {
  const test::TScopedLogEcho quiet(false);
  const std::string path = TempPath("proxies.ini");
  // The second entry ends in the letter l instead of the digit 1, and this one bad entry is enough
  // to void the whole list.
  ASSERT_TRUE(WriteStringToFile(path, "[Main]\nTrustedProxies=127.0.0.1 127.0.0.l\n"));
  const std::size_t start = LogLines().size();
  TQuorServerConfig config;
  // The config is seeded with a non-default list to show that a refused list keeps the earlier
  // value instead of resetting it.
  config.TrustedProxies = {"::1"};
  EXPECT_TRUE(config.Load(path));
  EXPECT_EQ(config.TrustedProxies, std::vector<std::string>{"::1"});
  const std::vector<std::string> lines = {
      "! [Main] TrustedProxies: \"127.0.0.l\" is no IP address; the setting is ignored"};
  // Exactly one line is expected, naming the section, the key and the offending entry.
  EXPECT_EQ(LogSince(start), lines);
}

TEST(ServerConfigTest, UnreadableFileIsLoggedAndChangesNothing) {
  const test::TScopedLogEcho quiet(false);
  const std::string path = TempPath("ordner.ini");
  // A directory at the config path makes the read fail, unlike a missing file, which Load treats
  // as success.
  std::filesystem::create_directories(path);
  const std::size_t start = LogLines().size();
  TQuorServerConfig config;
  config.MaxAge = 5;
  // Load reports false, yet MaxAge keeps its preset 5 and UrlBlog its default, so a failed read
  // changes no field.
  EXPECT_FALSE(config.Load(path));
  EXPECT_EQ(config.MaxAge, 5);
  EXPECT_EQ(config.UrlBlog, DefaultUrlBlog);
  // The logged line quotes the full path that could not be read.
  const std::vector<std::string> lines = {"! Exception while reading config file \"" + path + "\""};
  EXPECT_EQ(LogSince(start), lines);
}

}  // namespace
}  // namespace quor
