// Request header parsing that needs no server: the If-Modified-Since dates.
#include "server/QuorHttpMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "library/QuorUtil.h"
#include "tests/support/DateTestSupport.h"

namespace quor::test {
namespace {

using namespace std::chrono;

// The three date forms a browser may send (RFC 9110 section 5.6.7).
std::string Rfc850Date(TDateTime t) {
  // Indexed by weekday::c_encoding(), which counts Sunday as 0 through Saturday as 6, so the array
  // must begin with Sunday.
  static constexpr const char* Days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
  // The RFC 1123 text supplies the English month abbreviation for the other forms: find(' ', 5)
  // skips "Wed, " and lands on the space after the day number, so the next three characters are
  // the month whether the day has one digit or two.
  const std::string Rfc1123 = FormatHttpDate(t);  // "Wed, 5 Mar 2008 14:07:09 GMT"
  const auto Day = floor<days>(t);
  const year_month_day Date{Day};
  // Time of day as seconds since midnight; flooring to seconds first drops any sub-second part, as
  // the header forms have none.
  const hh_mm_ss Time{floor<seconds>(t) - Day};
  char Text[64];
  // Two-digit year from Date.year() % 100: 2008 gives "08", so the example date prints "Wednesday,
  // 05-Mar-08 14:07:09 GMT".
  std::snprintf(Text, sizeof Text, "%s, %02u-%s-%02d %02d:%02d:%02d GMT",
                Days[weekday{Day}.c_encoding()], static_cast<unsigned>(Date.day()),
                Rfc1123.substr(Rfc1123.find(' ', 5) + 1, 3).c_str(),
                static_cast<int>(Date.year()) % 100, static_cast<int>(Time.hours().count()),
                static_cast<int>(Time.minutes().count()), static_cast<int>(Time.seconds().count()));
  return Text;
}

std::string AsctimeDate(TDateTime t) {
  const std::string Rfc1123 = FormatHttpDate(t);
  const auto Day = floor<days>(t);
  const year_month_day Date{Day};
  const hh_mm_ss Time{floor<seconds>(t) - Day};
  char Text[64];
  // %2u pads a one-digit day with a space ("Mar  5"), and the weekday is the first three
  // characters of the RFC 1123 text; there is no zone suffix in this form.
  std::snprintf(Text, sizeof Text, "%s %s %2u %02d:%02d:%02d %d", Rfc1123.substr(0, 3).c_str(),
                Rfc1123.substr(Rfc1123.find(' ', 5) + 1, 3).c_str(),
                static_cast<unsigned>(Date.day()), static_cast<int>(Time.hours().count()),
                static_cast<int>(Time.minutes().count()), static_cast<int>(Time.seconds().count()),
                static_cast<int>(Date.year()));
  return Text;
}

// The two helpers are checked first, so that a wrong helper cannot pass for a parser fault in the
// loop below.
TEST_F(TFarTimeZone, IfModifiedSinceReadsAllThreeForms) {
  EXPECT_EQ(Rfc850Date(Utc(2008, 3, 5, 14, 7, 9)), "Wednesday, 05-Mar-08 14:07:09 GMT");
  EXPECT_EQ(AsctimeDate(Utc(2008, 3, 5, 14, 7, 9)), "Wed Mar  5 14:07:09 2008");

  // The dates cover a leap day, the last second of a year, the epoch, and years on both sides of
  // 2000.
  const TDateTime Dates[] = {
      Utc(2008, 3, 5, 14, 7, 9),     Utc(1994, 11, 6, 8, 49, 37), Utc(2000, 2, 29, 0, 0, 0),
      Utc(2024, 12, 31, 23, 59, 59), Utc(2037, 6, 15, 12, 30, 1), Utc(1970, 1, 1, 0, 0, 0),
  };
  for (const TDateTime t : Dates) {
    // These two forms carry the full four-digit year, so every date, the epoch included, is read
    // back from them.
    std::vector<std::string> Forms = {FormatHttpDate(t), AsctimeDate(t)};
    // A two-digit year near 70 may stand for either century; leave the epoch to the other forms.
    if (t != TDateTime{}) Forms.push_back(Rfc850Date(t));
    for (const std::string& Text : Forms) {
      // A Host line comes first, so the parser has to pass over lines that are not the date.
      const auto Read = IfModifiedSince({"Host: localhost", "If-Modified-Since: " + Text});
      ASSERT_TRUE(Read.has_value()) << Text;
      EXPECT_EQ(*Read, t) << Text;
    }
  }
  // Sub-second parts are lost on the way, as in every HTTP date.
  const TDateTime Fine = Utc(2008, 3, 5, 14, 7, 9) + milliseconds(750);
  // FormatHttpDate writes whole seconds, so the 750 ms are gone and the value read back equals
  // 14:07:09.
  EXPECT_EQ(IfModifiedSince({"If-Modified-Since: " + FormatHttpDate(Fine)}),
            std::optional<TDateTime>(floor<seconds>(Fine)));
}

TEST_F(TFarTimeZone, IfModifiedSinceLines) {
  const std::string Date = "Wed, 5 Mar 2008 14:07:09 GMT";
  const std::optional<TDateTime> Expected = Utc(2008, 3, 5, 14, 7, 9);
  const std::optional<TDateTime> None;
  // The rows show the field name is matched case-sensitively and as a whole name, the space after
  // the colon is optional, and text after a ";" is ignored.
  const struct {
    std::vector<std::string> Lines;
    std::optional<TDateTime> Out;
  } Cases[] = {
      {{}, None},
      {{"Host: localhost", "Accept: */*"}, None},
      {{"If-Modified-Since: " + Date}, Expected},
      {{"If-Modified-Since:" + Date}, Expected},
      {{"If-Modified-Since: " + Date + "; length=3456"}, Expected},
      {{"if-modified-since: " + Date}, None},
      {{"IF-MODIFIED-SINCE: " + Date}, None},
      {{"X-If-Modified-Since: " + Date}, None},
      {{"If-Modified-Since: garbage"}, None},
      {{"If-Modified-Since: "}, None},
      {{"If-Modified-Since"}, None},
      // Only the first such line counts.
      {{"If-Modified-Since: garbage", "If-Modified-Since: " + Date}, None},
      {{"If-Modified-Since: " + Date, "If-Modified-Since: Thu, 1 Jan 2009 00:00:00 GMT"}, Expected},
  };
  for (const auto& c : Cases) {
    const auto Read = IfModifiedSince(c.Lines);
    // The first line names the failing row; the empty row has none, so "(none)" stands in.
    EXPECT_EQ(Read, c.Out) << (c.Lines.empty() ? std::string("(none)") : c.Lines[0]);
  }
}

}  // namespace
}  // namespace quor::test
