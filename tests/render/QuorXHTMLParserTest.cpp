#include "render/QuorXHTMLParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Seed.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

using enum THighlightMode;

std::string Render(std::string_view Xhtml, std::string_view Query, THighlightMode Mode) {
  TQuorXHTMLParser p;
  std::string Html;
  p.Render(Xhtml, Query, Html, Mode);
  return Html;
}

// "w<From> w<From+1> ... w<To>".
std::string Words(int From, int To) {
  std::string s;
  for (int k = From; k <= To; ++k) {
    if (k > From) s += ' ';
    s += "w" + std::to_string(k);
  }
  return s;
}

// Words w0 .. w<Count-1> separated by blanks, with "Haus" at the given word positions.
std::string TextWithHaus(int Count, std::vector<int> HausAt) {
  std::string s;
  for (int k = 0; k < Count; ++k) {
    if (k > 0) s += ' ';
    const bool Haus = std::find(HausAt.begin(), HausAt.end(), k) != HausAt.end();
    s += Haus ? std::string("Haus") : "w" + std::to_string(k);
  }
  return s;
}

std::string Span(int N, std::string_view Word) {
  return "<span class=\"quorTXHighlight" + std::to_string(N) + "\">" + std::string(Word) +
         "</span>";
}

struct RRenderCase {
  std::string Xhtml;
  std::string Query;
  THighlightMode Mode;
  std::string Html;
};

void ExpectRenders(const std::vector<RRenderCase>& Cases) {
  for (const RRenderCase& c : Cases) {
    EXPECT_EQ(Render(c.Xhtml, c.Query, c.Mode), c.Html)
        << "mode " << static_cast<int>(c.Mode) << ", query \"" << c.Query << "\", text \""
        << c.Xhtml << "\"";
  }
}

TEST(QuorXHTMLParser, WholeTextModes) {
  ExpectRenders({
      // The outer paragraph is added even around markup that has its own.
      {"<p>Das Haus.</p>", "haus", hmHighlight, "<div><p>Das " + Span(0, "Haus") + ".</p></div>"},
      {"rot und blau", "rot blau", hmHighlight,
       "<div>" + Span(0, "rot") + " und " + Span(1, "blau") + "</div>"},
      // The class digit is the index of the first matching query word modulo 8.
      {"neun acht eins", "eins zwei drei vier funf sechs sieben acht neun", hmHighlight,
       "<div>" + Span(0, "neun") + " " + Span(7, "acht") + " " + Span(0, "eins") + "</div>"},
      {"Rom", "r* rom", hmHighlight, "<div>" + Span(0, "Rom") + "</div>"},
      {"Das rote Haus", "haus", hmBold, "Das rote <b>Haus</b>"},
      {"Haus Hafen Hof", "ha*", hmBold, "<b>Haus</b> <b>Hafen</b> Hof"},
      {"Hausboot", "haus", hmBold, "Hausboot"},
      // Matching is on folded words; the markup is written back as it came.
      {"Die &#x0160;koda-Werke", "skoda", hmHighlight,
       "<div>Die " + Span(0, "&#x0160;koda") + "-Werke</div>"},
      {"<i>Gr&ouml;&szlig;e</i> &amp; M\xFCller", "grose muller", hmBold,
       "<i><b>Gr&ouml;&szlig;e</b></i> &amp; <b>M\xFCller</b>"},
      {"<a href=\"/W/A/Haus\" class=\"x\">Haus</a><img src=\"h.png\" alt=\"Haus\"/>", "haus",
       hmBold,
       "<a href=\"/W/A/Haus\" class=\"x\"><b>Haus</b></a><img src=\"h.png\" alt=\"Haus\"/>"},
      {"1848er Jahre", "1848er", hmBold, "<b>1848er</b> Jahre"},
      // The query arrives as typed in the browser (UTF-8, any case) and is folded like the text.
      {"M\xFCller und Muller", "M\xC3\xBCLLER", hmBold, "<b>M\xFCller</b> und <b>Muller</b>"},
      // Line breaks are kept; tabs become blanks.
      {"Haus\r\nGarten", "garten", hmHighlight, "<div>Haus\r\n" + Span(0, "Garten") + "</div>"},
      {"Haus\nGarten\tHof", "zzz", hmBold, "Haus\r\nGarten Hof"},
      // Comments, DOCTYPE and CDATA vanish; processing instructions stay.
      {"<!DOCTYPE html><p>a<!-- Haus -->b<![CDATA[Haus]]></p>", "haus", hmBold, "<p>ab</p>"},
      {"<?pi x?>Haus", "haus", hmBold, "<?pi x?><b>Haus</b>"},
      // Without a query nothing is marked in hmBold, and the other whole-text mode leads.
      {"<p>Ein <b>kurzer</b> Text.</p>", "", hmBold, "<p>Ein <b>kurzer</b> Text.</p>"},
      {"<p>Ein <b>kurzer</b> Text.</p>", "", hmHighlight, "<p> Ein kurzer Text. </p>"},
      {"", "haus", hmHighlight, "<div></div>"},
      {"", "haus", hmBold, ""},
      // A bare "&", as the titles of whole HTML pages may have it, comes out escaped.
      {"Tom & Jerry", "jerry", hmBold, "Tom &amp; <b>Jerry</b>"},
  });
}

TEST(QuorXHTMLParser, InvalidExpression) {
  ExpectRenders({
      {"<p>Haus</p>", "%abc", hmHighlight, "<p>Invalid expression:%abc</p>"},
      {"<p>Haus</p>", "%abc", hmSnippet, "<p>Invalid expression:%abc</p>"},
      {"<p>Haus</p>", "%abc", hmBold, "<p>Invalid expression:%abc</p>"},
      {"<p>Haus</p>", "haus [a-", hmBold, "<p>Invalid expression:haus [a-</p>"},
      {"<p>Haus</p>", "<i>", hmHighlight, "<p>Invalid expression:&lt;i&gt;</p>"},
      // The lead needs no query, so it is not compiled.
      {"<p>Haus</p>", "%abc", hmLead, "<p> Haus </p>"},
  });
}

TEST(QuorXHTMLParser, Lead) {
  ExpectRenders({
      {Words(0, 19), "", hmLead, "<p>" + Words(0, 19) + "</p>"},
      {Words(0, 20), "", hmLead, "<p>" + Words(0, 20) + "&nbsp;...</p>"},
      {Words(0, 21), "", hmLead, "<p>" + Words(0, 20) + "&nbsp;...</p>"},
      {Words(0, 40), "", hmSnippet, "<p>" + Words(0, 20) + "&nbsp;...</p>"},
      {Words(0, 40), "", hmHighlight, "<p>" + Words(0, 20) + "&nbsp;...</p>"},
      // A query does not matter in the lead.
      {Words(0, 40), "w1", hmLead, "<p>" + Words(0, 20) + "&nbsp;...</p>"},
      // Tags and line breaks become blanks; non-word runs are not words.
      {"<h1>Rom</h1>\r\n<p>Die Stadt, am <a href=\"/T\">Tiber</a>.</p>", "", hmLead,
       "<p> Rom   &#8211; Die Stadt, am Tiber. </p>"},
      {"<?pi x?><!-- c -->&amp; (Haus)", "", hmLead, "<p>&amp; (Haus)</p>"},
      {"", "", hmLead, "<p></p>"},
  });
}

TEST(QuorXHTMLParser, Snippets) {
  ExpectRenders({
      {"Haus", "haus", hmSnippet, "<p><b>Haus</b></p>"},
      {"<p>Das rote <i>Haus</i> steht.</p>", "haus", hmSnippet,
       "<p> Das rote <b>Haus</b> steht. </p>"},
      {"Haus\r\nGarten", "garten", hmSnippet, "<p>Haus <b>Garten</b></p>"},
      {"<?pi x?>Haus", "haus", hmSnippet, "<p><b>Haus</b></p>"},
      // No match: the 29 tokens scored by the beginning of the text.
      {TextWithHaus(100, {}), "haus", hmSnippet, "<p>" + Words(0, 14) + " ... </p>"},
      // One match in the middle: the beginning and the passage around the match.
      {TextWithHaus(100, {50}), "haus", hmSnippet,
       "<p>" + Words(0, 14) + " ... " + Words(35, 49) + " <b>Haus</b> " + Words(51, 64) +
           " ... </p>"},
      // Two matches far apart: passages around both until the sample is long enough, and the
      // beginning of the text is left out. Which of the equally scored tokens come first is the
      // list sort's choice (it is not stable), so the passages are not centred on the matches.
      {TextWithHaus(300, {50, 200}), "haus", hmSnippet,
       "<p> ... " + Words(42, 49) + " <b>Haus</b> " + Words(51, 63) + " ... " + Words(186, 199) +
           " <b>Haus</b> " + Words(201, 213) + " ... </p>"},
      // Four matches, the middle ones close together.
      {TextWithHaus(114, {24, 50, 53, 63}), "haus", hmSnippet,
       "<p> ...  " + Words(11, 23) + " <b>Haus</b> " + Words(25, 29) + " ... " + Words(39, 49) +
           " <b>Haus</b> w51 w52 <b>Haus</b> " + Words(54, 62) + " <b>Haus</b> " + Words(64, 75) +
           " ... </p>"},
      {"", "haus", hmSnippet, "<p></p>"},
      // Long texts, whose tokens between the beginning and a late match are dropped while
      // reading: the same passages as in a short text.
      {TextWithHaus(3000, {}), "haus", hmSnippet, "<p>" + Words(0, 14) + " ... </p>"},
      {TextWithHaus(3000, {2500}), "haus", hmSnippet,
       "<p>" + Words(0, 14) + " ... " + Words(2485, 2499) + " <b>Haus</b> " + Words(2501, 2514) +
           " ... </p>"},
      {"<p>" + TextWithHaus(3000, {2999}) + "</p>", "haus", hmSnippet,
       "<p> " + Words(0, 13) + "  ... " + Words(2984, 2998) + " <b>Haus</b> </p>"},
  });
}

// A sample read only up to a number of tokens after the first match is the sample of the whole
// text whenever every match lies well inside what was read; a match beyond is not read, and the
// sample then ends with the gap that stands before unread text.
TEST(QuorXHTMLParser, SnippetStopsReadingAfterTheFirstMatch) {
  const test::TTestSeed Seed;
  std::mt19937 Random(Seed);
  for (int Round = 0; Round < 300; ++Round) {
    const int Count = 200 + static_cast<int>(Random() % 3000);
    const int First = static_cast<int>(Random() % static_cast<unsigned>(Count / 2));
    const int Span = 1 + static_cast<int>(Random() % 80);
    std::vector<int> At{First};
    for (int k = static_cast<int>(Random() % 6); k > 0; --k)
      At.push_back(First + static_cast<int>(Random() % static_cast<unsigned>(Span)));
    const int Last = *std::max_element(At.begin(), At.end());
    // A word takes a token and its blank another; a match three and a blank. Far more than the
    // tokens up to the last match and the 30 that score and select after it.
    const int Limit = 4 * (Last - First + 1) + 100;
    const std::string Text = TextWithHaus(Count, At);
    const std::string Whole = Render(Text, "haus", hmSnippet);
    TQuorXHTMLParser Limited;
    Limited.SnippetTokensAfterMatch = Limit;
    std::string Html;
    Limited.Render(Text, "haus", Html, hmSnippet);
    ASSERT_EQ(Html, Whole) << "round " << Round << ": " << Count << " words, first " << First;

    // One more match where the reading has stopped is never read: the sample stays the one
    // of the text without it.
    const int Far = First + Limit;
    if (Far >= Count) continue;
    std::vector<int> WithFar = At;
    WithFar.push_back(Far);
    Limited.Render(TextWithHaus(Count, WithFar), "haus", Html, hmSnippet);
    ASSERT_EQ(Html, Whole) << "round " << Round;
  }
}

// A text that goes on beyond what is rendered closes its last passage with the gap.
TEST(QuorXHTMLParser, SnippetOfATextThatGoesOn) {
  TQuorXHTMLParser p;
  p.TextGoesOn = true;
  std::string Html;
  p.Render("Das rote Haus", "haus", Html, hmSnippet);
  EXPECT_EQ(Html, "<p>Das rote <b>Haus</b> ... </p>");
  p.Render(TextWithHaus(100, {}), "haus", Html, hmSnippet);
  EXPECT_EQ(Html, "<p>" + Words(0, 14) + " ... </p>");
}

// A sample keeps the spacing of its source: inline markup (links, emphasis) adds no blank, a
// block boundary adds one, and a heading, caption or cell that ends without a mark is kept apart
// from the text after it by a dash; passages meet at one gap.
TEST(QuorXHTMLParser, SamplesKeepTheSpacingOfTheirSource) {
  ExpectRenders({
      {"<p>Am Fluss steht die <a href=\"/W/A/M\">M\xFChle</a>.</p>", "m\xC3\xBChle", hmSnippet,
       "<p> Am Fluss steht die <b>M\xFChle</b>. </p>"},
      {"<p><a href=\"/W/A/Q\">Quor</a>, die <i>\xC4pfel</i> und <b>Birnen</b>!</p>", "", hmLead,
       "<p> Quor, die \xC4pfel und Birnen! </p>"},
      {"<h2>Die Wasserm\xFChle</h2><p>Die M\xFChle am Fluss.</p>", "", hmLead,
       "<p> Die Wasserm\xFChle  &#8211; Die M\xFChle am Fluss. </p>"},
      {"<div class=\"x\"><img src=\"a.png\" alt=\"\"/><div>Das Rad</div></div>Es dreht sich.", "",
       hmLead, "<p>   Das Rad  &#8211; Es dreht sich.</p>"},
      // A mark of its own, or nothing after it: no dash.
      {"<h2>Geschichte:</h2><p>Alt.</p>", "", hmLead, "<p> Geschichte:  Alt. </p>"},
      {"<p>Haus</p>", "", hmLead, "<p> Haus </p>"},
      {"<table><tr><td>Name</td><td>Wert</td></tr></table>", "", hmLead,
       "<p>   Name  &#8211; Wert   </p>"},
  });
}

// Whatever passages a sample is cut into, its bold tags pair up: a passage that begins inside a
// match opens the bold run itself, and a match's closing tag never stands alone.
TEST(QuorXHTMLParser, SnippetBoldTagsPairUp) {
  for (int First = 0; First < 30; ++First) {
    for (int Second = First + 1; Second < First + 40; ++Second) {
      const std::string Html =
          Render(TextWithHaus(260, {First, Second, 150, 151, 230}), "haus", hmSnippet);
      bool Open = false;
      for (std::size_t At = Html.find('<'); At != std::string::npos; At = Html.find('<', At + 1)) {
        if (Html.compare(At, 3, "<b>") == 0) {
          ASSERT_FALSE(Open) << First << " " << Second << ": " << Html;
          Open = true;
        } else if (Html.compare(At, 4, "</b>") == 0) {
          ASSERT_TRUE(Open) << First << " " << Second << ": " << Html;
          Open = false;
        }
      }
      ASSERT_FALSE(Open) << First << " " << Second << ": " << Html;
    }
  }
}

TEST(QuorXHTMLParser, ExcludedRegionsAndCutBlocks) {
  const std::string Cite = "<div class=\"quorTXCite\">";
  const std::string Konk = "<a class=\"quorTXKonk\" href=\"/A/Haus\">";
  ExpectRenders({
      // The first citation box, permalink and facsimile block are cut from every rendering.
      {Cite + "Haus</div><p>Text</p>", "haus", hmHighlight, "<div><p>Text</p></div>"},
      {Cite + "Haus</div>Text", "haus", hmSnippet, "<p>Text</p>"},
      {Cite + "Haus</div>Text", "", hmLead, "<p>Text</p>"},
      {Cite + "Haus</div>Text", "haus", hmBold, "Text"},
      {"a<div class=\"quorTXPermalink\">b</div>c<div class=\"quorTXPermalink\">d</div>", "zzz",
       hmBold, "ac<div class=\"quorTXPermalink\">d</div>"},
      {"<div class=\"quorTXFacsimiles\"><div>x</div>y</div>z", "zzz", hmBold, "y</div>z"},
      {Cite + "Haus", "haus", hmBold, Cite + "<b>Haus</b>"},
      // Later citation boxes stay in the whole text but never reach a passage.
      {Cite + "a</div>Text " + Cite + "Haus <i>Haus</i></div> Ende Haus", "haus", hmSnippet,
       "<p>Text    Ende <b>Haus</b></p>"},
      {Cite + "a</div>" + Cite + "Haus</div>", "haus", hmHighlight,
       "<div>" + Cite + Span(0, "Haus") + "</div></div>"},
      // Neither do the words of quorTXKonk links, matching or not.
      {"Haus " + Konk + "Haus <b>Garten</b></a> Ende", "haus garten", hmSnippet,
       "<p><b>Haus</b>    Ende</p>"},
      {"Eins " + Konk + "zwei</a> drei", "", hmLead, "<p>Eins    drei</p>"},
      // Links do not nest, so the first closing link tag ends the region.
      {Konk + "<a href=\"x\">a</a>b</a>c", "", hmLead, "<p>  bc</p>"},
  });
}

TEST(QuorXHTMLParser, Categories) {
  TQuorXHTMLParser p;
  std::string Html;
  p.Render("<p>Haus</p><categories all=\"a &amp; b\"/>", "haus", Html, hmBold);
  EXPECT_EQ(Html, "<p><b>Haus</b></p><categories all=\"a &amp; b\"/>");
  EXPECT_EQ(p.CategoriesAttr, "");

  p.KeepCategories = true;
  p.Render("<p>Haus</p><categories all=\"a &amp; b\"/>", "haus", Html, hmBold);
  EXPECT_EQ(Html, "<p><b>Haus</b></p>");
  EXPECT_EQ(p.CategoriesAttr, "a & b");
  p.Render("<categories all=\"Rom|Stadt\"/>Haus", "haus", Html, hmSnippet);
  EXPECT_EQ(Html, "<p><b>Haus</b></p>");
  EXPECT_EQ(p.CategoriesAttr, "Rom|Stadt");
  // Every call sets it, also to empty.
  p.Render("<p>Haus</p>", "haus", Html, hmSnippet);
  EXPECT_EQ(p.CategoriesAttr, "");
  p.Render("<categories all=\"x\"/>", "%", Html, hmSnippet);
  EXPECT_EQ(Html, "<p>Invalid expression:%</p>");
  EXPECT_EQ(p.CategoriesAttr, "x");
}

// Random well-formed markup with its expected whole-text rendering (no comments, no CDATA).
class TMarkupGenerator {
 public:
  explicit TMarkupGenerator(unsigned Seed) : Rng(Seed) {}

  void Generate(std::string& Markup, std::string& Expected) {
    Markup.clear();
    Expected.clear();
    Content(Markup, Expected, 0);
  }
  std::string Query() {
    static const std::string_view QueryWords[] = {"haus", "garten", "strase", "muller", "skoda",
                                                  "ro*",  "1848er", "gr?se",  "hauser", "h*"};
    std::string q;
    const int n = static_cast<int>(Rng() % 4);
    for (int k = 0; k < n; ++k) {
      if (!q.empty()) q += ' ';
      q += QueryWords[Rng() % std::size(QueryWords)];
    }
    return q;
  }

 private:
  void Content(std::string& m, std::string& e, int Depth) {
    static const std::string_view Texts[] = {"Haus",
                                             "Garten",
                                             "Stra&szlig;e",
                                             "M\xFCller",
                                             "&#x0160;koda",
                                             "rot",
                                             "1848er",
                                             "Gr&ouml;&szlig;e",
                                             "H&auml;user",
                                             " ",
                                             " ",
                                             "\r\n",
                                             "&amp;",
                                             "&quot;",
                                             "&#x2013;",
                                             "&nbsp;",
                                             ".",
                                             ",",
                                             "(",
                                             ")",
                                             "<br/>",
                                             "<img src=\"h.png\" alt=\"Haus\"/>",
                                             "<?pi Haus?>"};
    static const std::string_view Dropped[] = {"<!-- Haus -->", "<![CDATA[Haus<i>]]>",
                                               "<!DOCTYPE html>"};
    static const std::string_view Elements[][2] = {
        {"<p>", "</p>"},
        {"<i>", "</i>"},
        {"<em class=\"x\">", "</em>"},
        {"<a href=\"/W/A/Haus\">", "</a>"},
        {"<a class=\"quorTXKonk\" href=\"/W/A/Rom\">", "</a>"},
        {"<div class=\"quorSRx\">", "</div>"},
        {"<h2 id='Haus'>", "</h2>"}};
    const int n = static_cast<int>(Rng() % 8);
    for (int k = 0; k < n; ++k) {
      const unsigned Pick = Rng() % 10;
      if (Pick < 6) {
        const std::string_view t = Texts[Rng() % std::size(Texts)];
        m += t;
        e += t;
      } else if (Pick < 7) {
        m += Dropped[Rng() % std::size(Dropped)];
      } else if (Depth < 3) {
        const auto& El = Elements[Rng() % std::size(Elements)];
        m += El[0];
        e += El[0];
        Content(m, e, Depth + 1);
        m += El[1];
        e += El[1];
      }
    }
  }

  std::mt19937 Rng;
};

// Whether the only tags in s are <b> and </b>, never nested and all closed.
bool OnlyBalancedBold(std::string_view s) {
  bool InBold = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '>') return false;
    if (s[i] != '<') continue;
    if (s.substr(i, 3) == "<b>" && !InBold) {
      InBold = true;
      i += 2;
    } else if (s.substr(i, 4) == "</b>" && InBold) {
      InBold = false;
      i += 3;
    } else {
      return false;
    }
  }
  return !InBold;
}

TEST(QuorXHTMLParser, RenderingsOfGeneratedMarkup) {
  const test::TTestSeed Seed;
  TMarkupGenerator Gen(Seed);
  TQuorXHTMLParser p;  // one instance for all, as the results page uses it
  std::string Markup, Expected, Html;
  int Marked = 0;
  for (int Round = 0; Round < 2000; ++Round) {
    Gen.Generate(Markup, Expected);
    const std::string Query = Gen.Query();
    SCOPED_TRACE("query \"" + Query + "\", markup \"" + Markup + "\"");

    if (!Query.empty()) {
      // Taking the highlight spans out gives the markup back.
      p.Render(Markup, Query, Html, hmHighlight);
      std::string Plain = Html;
      for (int N = 0; N < 8; ++N) {
        const std::string Open = "<span class=\"quorTXHighlight" + std::to_string(N) + "\">";
        if (Plain.find(Open) != std::string::npos) ++Marked;
        Plain = ReplaceAll(Plain, Open, "");
      }
      Plain = ReplaceAll(Plain, "</span>", "");
      ASSERT_EQ(Plain, "<div>" + Expected + "</div>");
    }

    p.Render(Markup, Query, Html, hmBold);
    ASSERT_EQ(ReplaceAll(ReplaceAll(Html, "<b>", ""), "</b>", ""), Expected);

    for (const THighlightMode Mode : {hmSnippet, hmLead}) {
      p.Render(Markup, Query, Html, Mode);
      ASSERT_TRUE(StartsWith(Html, "<p>") && Html.ends_with("</p>")) << Html;
      EXPECT_TRUE(OnlyBalancedBold(std::string_view(Html).substr(3, Html.size() - 7))) << Html;
      if (Mode == hmLead) {
        EXPECT_EQ(Html.find("<b>"), std::string::npos) << Html;
      }
    }
  }
  EXPECT_GT(Marked, 0);
}

}  // namespace
}  // namespace quor
