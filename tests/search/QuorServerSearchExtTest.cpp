// The advanced search form: splitting a query over the three fields, the form's markup and the
// query made from submitted fields.
#include <gtest/gtest.h>

#include "library/QuorUtil.h"
#include "search/QuorServerSearchExt.h"

namespace quor::test {
namespace {

// The first quoted phrase goes to Phrase, and words joined by "|" or ODER go to AnyWords separated
// by spaces. Everything else goes to AllWords, including a second phrase, which loses its quotes.
// Brackets and extra spaces are dropped, and an empty query leaves all three fields empty.
TEST(SearchExt, SplitQueryDistributesTheWords) {
  struct Row {
    std::string Query, All, Phrase, Any;
  } rows[] = {
      {"Goethe Faust|Gretchen \"der Trag\xC3\xB6"
       "die erster Teil\"",
       "Goethe",
       "der Trag\xC3\xB6"
       "die erster Teil",
       "Faust Gretchen"},
      {"\"erster Teil\"", "", "erster Teil", ""},
      {"\"a b\" \"c d\"", "c d", "a b", ""},  // the second phrase becomes ordinary words
      {"a|b|c", "", "", "a b c"},
      {"a ODER b UND c", "", "", "a b&c"},  // "&" stays inside a word
      {"x (a ODER b)", "x", "", "a b"},
      {"  Haus   Garten  ", "Haus Garten", "", ""},
      {"a||b", "", "", "a b"},
      {"a \"b", "a b", "", ""},  // an unmatched quotation mark is dropped
      {"", "", "", ""},
  };
  // Streaming the query names the failing row, since one loop checks all rows.
  for (const Row& row : rows) {
    const TSplitQuery split = TQuorServerSearchExt::SplitQuery(row.Query);
    EXPECT_EQ(split.AllWords, row.All) << row.Query;
    EXPECT_EQ(split.Phrase, row.Phrase) << row.Query;
    EXPECT_EQ(split.AnyWords, row.Any) << row.Query;
  }
}

// The phrase comes first in quotes, then the all-words, then the any-words as a bracketed ODER
// group. The any-words lose the brackets when nothing else is given ("a+ODER+b+ODER+c"). The flags
// follow in the order h=1 for tolerant, lo=1 for titles only and o=i for images only. Fields are
// trimmed, so " x " gives "x" and fields of only spaces vanish.
TEST(SearchExt, BuildQueryMakesTheSearchParameters) {
  struct Row {
    std::string All, Phrase, Any;
    bool TitlesOnly, ImagesOnly, Tolerant;
    std::string Params;
  } rows[] = {
      {"Goethe", "", "Faust Gretchen", false, true, false, "q=Goethe+(Faust+ODER+Gretchen)&o=i"},
      {"Goethe", "erster Teil", "Faust Gretchen", false, false, false,
       "q=%22erster+Teil%22+Goethe+(Faust+ODER+Gretchen)"},
      {"", "", "", true, true, true, "q=&h=1&lo=1&o=i"},
      {"", "", "a b c", false, false, false, "q=a+ODER+b+ODER+c"},
      {" x ", " ", " ", false, false, true, "q=x&h=1"},
      // Request text never breaks out of its parameter.
      {"a&b #c", "", "", false, false, false, "q=a%26b+%23c"},
      {"\xC3\xA4rger\r\nSet-Cookie: x", "", "", false, false, false,
       "q=%C3%A4rger%0D%0ASet-Cookie%3A+x"},
  };
  for (const Row& row : rows) {
    const std::string params = TQuorServerSearchExt::BuildQuery(
        row.All, row.Phrase, row.Any, row.TitlesOnly, row.ImagesOnly, row.Tolerant);
    EXPECT_EQ(params, row.Params) << row.All << "|" << row.Phrase << "|" << row.Any;
  }
  // Ordinary text arrives as it was typed.
  const std::string params =
      TQuorServerSearchExt::BuildQuery("Goethe", "", "Faust Gretchen", false, false, false);
  EXPECT_EQ(UrlDecode(params.substr(2)), "Goethe (Faust ODER Gretchen)");
}

// BuildForm takes the library, the query and the same three flags as BuildQuery, namely titles
// only, images only and tolerant, so here the "h" and "lo" boxes are ticked and "sco" is not. The
// query is split as SplitQuery does into the fields a, c and o.
TEST(SearchExt, FormIsFilledFromTheQuery) {
  const std::string form = TQuorServerSearchExt::BuildForm(
      "Literatur", "Goethe Faust|Gretchen \"erster Teil\"", true, false, true);
  // The expected markup is compared byte for byte, with CRLF line ends and a one-byte character
  // set for the German text.
  const std::string expected =
      "<h2>Erweiterte Suche</h2>\r\n"
      "<p>Hier k\xF6nnen Sie Ihre Suchanfrage so pr\xE4zisieren, da\xDF Sie schneller zum "
      "gew\xFCnschten Suchergebnis kommen.</p>\r\n"
      "\r\n"
      "<form method=\"get\" action=\"/Literatur/0/Profisuche\" accept-charset=\"utf-8\">\r\n"
      "  <div class=\"quorEXLine\">\r\n"
      "  <div class=\"quorEXLeft\"><label for=\"quorEXa\">Mit <b>allen</b> "
      "W\xF6rtern</label></div>\r\n"
      "  <div class=\"quorEXRight\">\r\n"
      "    <input type=\"text\" name=\"a\" id=\"quorEXa\" size=\"50\" value=\"Goethe\" />\r\n"
      "  </div>\r\n"
      "  <div class=\"quorEXLeft\"><label for=\"quorEXc\">Mit der <b>genauen "
      "Wortgruppe</b></label></div>\r\n"
      "  <div class=\"quorEXRight\">\r\n"
      "    <input type=\"text\" name=\"c\" id=\"quorEXc\" size=\"50\" value=\"erster Teil\" />\r\n"
      "  </div>\r\n"
      "  <div class=\"quorEXLeft\"><label for=\"quorEXo\">Mit <b>irgendeinem</b> der "
      "W\xF6rter</label></div>\r\n"
      "  <div class=\"quorEXRight\">\r\n"
      "    <input type=\"text\" name=\"o\" id=\"quorEXo\" size=\"50\" value=\"Faust Gretchen\" "
      "/>\r\n"
      "  </div>\r\n"
      "  <div class=\"quorEXLeft\"><label for=\"quorEXh\">Schreibweisentolerant</label></div>\r\n"
      "  <div class=\"quorEXRight\">\r\n"
      "    <input type=\"checkbox\" name=\"h\" id=\"quorEXh\" value=\"1\" checked=\"checked\"/>\r\n"
      "  </div>\r\n"
      "  <div class=\"quorEXLeft\"><label for=\"quorEXlo\">Nur in Stichw\xF6rtern "
      "suchen</label></div>\r\n"
      "  <div class=\"quorEXRight\">\r\n"
      "    <input type=\"checkbox\" name=\"lo\" id=\"quorEXlo\" value=\"1\" "
      "checked=\"checked\"/>\r\n"
      "  </div>\r\n"
      "  <div class=\"quorEXLeft\"><label for=\"quorEXsco\">Nur in Bildern suchen</label></div>\r\n"
      "  <div class=\"quorEXRight\">\r\n"
      "    <input type=\"checkbox\" name=\"sco\" id=\"quorEXsco\" value=\"i\" />\r\n"
      "  </div>\r\n"
      "  <div class=\"quorEXLeft\">&nbsp;</div>\r\n"
      "  <div class=\"quorEXRight\">\r\n"
      "    <input type=\"submit\" value=\"Suche\" />\r\n"
      "  </div>\r\n"
      "  </div>\r\n"
      "</form>\r\n";
  EXPECT_EQ(form, expected);
}

// The library name is percent-encoded inside the form action, and each field value is HTML-escaped
// exactly once. An existing "&amp;" becomes "&amp;amp;", tags become "&lt;" and "&gt;", and the
// two-byte UTF-8 character comes out as the hex reference shown.
TEST(SearchExt, FormEscapesRequestTextOnce) {
  const std::string form = TQuorServerSearchExt::BuildForm(
      "Lit<\"x", "\"a&amp;b\" <i>x</i> \xC5\xA1koda|y\"", false, true, false);
  EXPECT_NE(form.find("action=\"/Lit%3C%22x/0/Profisuche\""), std::string::npos) << form;
  EXPECT_NE(form.find("name=\"c\" id=\"quorEXc\" size=\"50\" value=\"a&amp;amp;b\""),
            std::string::npos)
      << form;
  EXPECT_NE(form.find("name=\"a\" id=\"quorEXa\" size=\"50\" value=\"&lt;i&gt;x&lt;/i&gt;\""),
            std::string::npos)
      << form;
  EXPECT_NE(form.find("name=\"o\" id=\"quorEXo\" size=\"50\" value=\"&#x0161;koda y\""),
            std::string::npos)
      << form;
  EXPECT_NE(form.find("name=\"sco\" id=\"quorEXsco\" value=\"i\" checked=\"checked\"/>"),
            std::string::npos);
  // No raw "<i>" anywhere means the query's markup never reaches the page unescaped.
  EXPECT_EQ(form.find("<i>"), std::string::npos);
}

}  // namespace
}  // namespace quor::test
