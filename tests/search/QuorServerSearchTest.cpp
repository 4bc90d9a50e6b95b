// The results page and the category listing over a small index: navigation bars, hit list with
// samples, titles and thumbnails, refine box, warnings, the error text and the time budget.
#include "search/QuorServerSearch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "categories/QuorCategories.h"
#include "library/QuorUtil.h"
#include "search/QuorHitText.h"
#include "search/QuorPlusHTMLAnalyzer.h"
#include "tests/support/IndexFixture.h"
#include "text/ZZZCharsets.h"

namespace quor::test {
namespace {

// Starts from the fixture's article entry and overrides its namespace and properties. This is how
// the image entry, the facsimile page and the whole-HTML page are made.
TWriterEntry Entry(char Namespace, const std::string& Name, const std::string& Content,
                   std::vector<std::pair<std::string, std::string>> Properties = {}) {
  TWriterEntry e = Article(Name, Content);
  e.Namespace = Namespace;
  e.Properties = std::move(Properties);
  return e;
}

// Sorts the document numbers so the postings are in ascending document order, with both other
// fields set to 0.
std::vector<TIndexPosting> Postings(std::vector<std::int32_t> Docs) {
  std::sort(Docs.begin(), Docs.end());
  std::vector<TIndexPosting> p;
  for (std::int32_t d : Docs) p.push_back({d, 0, 0});
  return p;
}

// A Wikipedia and a Literatur library with a handful of articles, their word, category and
// listing entries, and the category graph of the pages.
class SearchPageTest : public ::testing::Test {
 protected:
  // The Goethe article carries the categories Dichter and "Weimar & Jena", separated by "\k",
  // which the refine box lists. Faust has the property "i" pointing at the page K/Seite-1, which
  // serves as its thumbnail link.
  void SetUp() override {
    f_.AddLibrary("Wikipedia", {Entry('A', "Goethe",
                                      "<p>Johann Wolfgang von Goethe war ein deutscher Dichter.</p>"
                                      "<categories all=\"Dichter\\k\\Weimar &amp; Jena\\k\"/>"),
                                Entry('A', "Schiller",
                                      "<p>Friedrich Schiller war ein Freund von Goethe.</p>"
                                      "<categories all=\"Dichter\\k\"/>"),
                                Entry('A', "Rechnung",
                                      "<p>Es gilt 3\xD7"
                                      "4 = 12.</p>"),
                                Entry('G', "Stadt.html",
                                      "<html><head><title>Die  Stadt\r\n  Weimar</title></head>"
                                      "<body><p>Weimar ist eine Stadt.</p></body></html>")});
    f_.AddLibrary("Literatur",
                  {Entry('M', "Faust", "<p>Goethe schrieb den Faust.</p>", {{"i", "K/Seite-1"}}),
                   Entry('K', "Seite-1", "<p>Seite</p>")});
    goethe_ = f_.Doc("Wikipedia", "A/Goethe");
    schiller_ = f_.Doc("Wikipedia", "A/Schiller");
    rechnung_ = f_.Doc("Wikipedia", "A/Rechnung");
    stadt_ = f_.Doc("Wikipedia", "G/Stadt.html");
    faust_ = f_.Doc("Literatur", "M/Faust");
    // Goethe holds "goethe" in the first stream, which ranks it first as the title hit. Schiller
    // and Faust hold it only in the last stream.
    f_.AddIndexEntry('X', "goethe",
                     Streams({{goethe_, 0}}, {}, {}, {{goethe_, 4}, {schiller_, 6}, {faust_, 0}}));
    f_.AddIndexEntry('X', "weimar", Streams({{stadt_, 2}}, {}, {}, {{stadt_, 3}}));
    f_.AddIndexEntry('X',
                     "3\xD7"
                     "4",
                     Streams({}, {}, {}, {{rechnung_, 2}}));
    // The 'W' entries are the categories a search can be restricted to, and "bild" holds the
    // documents that count as pictures.
    f_.AddIndexEntry('W', "dichter", Streams(Postings({goethe_, schiller_})));
    f_.AddIndexEntry('W', "literatur", Streams(Postings({faust_})));
    f_.AddIndexEntry('W', "bild", Streams(Postings({goethe_})));
    // The 'V' entries back the category listing, and the trailing number is the member count the
    // listing shows ("2 Artikel"; "Leer" has 0).
    f_.AddIndexEntry('V', "dichter", Streams(Postings({goethe_, schiller_})), 2);
    f_.AddIndexEntry('V', "leer", Streams({}), 0);
    f_.Open();
    // Literatur is made the parent of Dichter, so the Dichter listing names Literatur as its upper
    // category.
    graph_.AddCatsFromString("<defcat name=\"Literatur\"><defchild name=\"Dichter\"/></defcat>");
    // Member counts are read from the index, so this must come after Open.
    graph_.CountAllMembers(&f_.Index());
  }

  TSearchPage Search(const std::string& Query, std::string LibraryName = "Wikipedia") {
    TSearchParams p;
    p.LibraryName = std::move(LibraryName);
    p.QueryText = Query;
    return Page(p);
  }
  // A new server index is built for each call, so a change to deadline_ takes effect on the next
  // search. The default of time_point::max() sets no time limit.
  TSearchPage Page(const TSearchParams& Params) {
    TQuorServerIndex index(f_.Set(), graph_);
    index.Deadline = deadline_;
    return index.BuildPage(Params);
  }

  TIndexFixture f_{true};
  TQuorGeneratorCategories graph_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::int32_t goethe_ = 0, schiller_ = 0, rechnung_ = 0, stadt_ = 0, faust_ = 0;
};

// The parts of a results page as they are written: navigation bars, title, hit blocks with
// thumbnail, linked and marked title, library, sample and info line, and the refine box.
TEST_F(SearchPageTest, ResultsPageMarkup) {
  // Three documents hold "goethe", so the page reports 3 hits and one bar covering 1 to 3. The bar
  // is written identically above and below the hits.
  const TSearchPage page = Search("Goethe");
  EXPECT_EQ(page.Status, 200);
  const std::string bar =
      "  <table><tr><td>\r\n<span class=\"quorSRNavprev\">Zur\xFC"
      "ck</span> "
      "<span class=\"quorSRNavthis\">1</span>\r\n"
      "<span class=\"quorSRNavnext\">Vorw\xE4rts</span> </td>\r\n"
      "<td>\r\n<p><span class=\"quorSRNavFromTo\">1&nbsp;-&nbsp;3</span></p></td>\r\n"
      "</tr></table>\r\n";
  // Goethe has no image property, so its thumbnail is the placeholder square, whose vid value
  // comes from ImageCheckValue over name and size.
  const std::string placeholder =
      "<img src=\"/emptysquare.png?w=75&amp;h=75&amp;vid=" +
      std::to_string(ImageCheckValue("emptysquare.png", 75, 75, DefaultImageCheckKey)) +
      "\" width=\"75\" height=\"75\" alt=\"Goethe\"/>";
  const std::string goethe =
      "<div class=\"quorSRHit\">\r\n"
      "<div class=\"quorTH\">\r\n  <div class=\"quorTHImage\">\r\n"
      "<a href=\"/Wikipedia/A/Goethe?hl=goethe\">" +
      placeholder +
      "</a>\r\n  </div>\r\n</div>\r\n"
      "<div class=\"quorSRHitText\">\r\n"
      "<h4>\r\n  <span class=\"quorSRHitTitle\">\r\n"
      "    <a href=\"/Wikipedia/A/Goethe?hl=goethe\"><b>Goethe</b></a>\r\n  </span>\r\n"
      "  <span class=\"quorSRHitLib\">[<a href=\"/Wikipedia\">Wikipedia</a>]</span>\r\n</h4>\r\n"
      "<div class=\"quorSRHitSample\">\r\n"
      "<p> Johann Wolfgang von <b>Goethe</b> war ein deutscher Dichter. </p></div>\r\n"
      "<div class=\"quorSRHitInfo\">\r\nWikipedia/A/Goethe - 1k</div>\r\n</div>\r\n</div>\r\n";
  const std::string expected_start =
      "<div class=\"quorSRNavbar\" id=\"quorSRNavbarTop\">\r\n" + bar +
      "</div>\r\n"
      "<div class=\"quorSRTitle\"><h2 class=\"quorTXul\">Suchergebnisse <small>(3 Treffer)</small>"
      "</h2></div><div class=\"quorSRHits\">\r\n" +
      goethe;
  // Only the start of the page is compared exactly. The other two hits are checked by position
  // below, so their blocks need not be spelled out.
  EXPECT_EQ(page.Content.substr(0, expected_start.size()), expected_start);
  EXPECT_TRUE(page.Content.ends_with(
      "</div>\r\n\r\n<div class=\"quorSRNavbar\" id=\"quorSRNavbarBottom\">\r\n" + bar +
      "</div>\r\n"));
  // Title rank: the title hit first, then the shorter title; a hit illustrated by a facsimile
  // page links its thumbnail there.
  const std::size_t faust = page.Content.find("<a href=\"/Literatur/M/Faust?hl=goethe\">Faust</a>");
  const std::size_t schiller = page.Content.find(">Schiller</a>");
  ASSERT_NE(faust, std::string::npos);
  EXPECT_LT(faust, schiller);
  EXPECT_NE(page.Content.find("<a href=\"/Literatur/K/Seite-1\"><img"), std::string::npos);
  EXPECT_NE(page.Content.find("[<a href=\"/Literatur\">Literatur</a>]"), std::string::npos);

  // The refine box repeats the query, offers the tolerant and pictures-only searches, and lists
  // the categories of the hits. Each link keeps q and s=0 and adds one parameter, so "Weimar &
  // Jena" goes into the link URL-encoded and into the text HTML-escaped.
  EXPECT_EQ(
      page.RefineHtml,
      "<div class=\"quorSRRefine\">\r\n<h3>Suche verfeinern</h3>\r\n<div>\r\n<ul>\r\n"
      "<li>Goethe</li>\r\n</ul>\r\n<p>Optionen:</p>\r\n<ul>\r\n"
      "<li><a href=\"/Wikipedia/0/Suche?&amp;q=Goethe&amp;s=0&amp;h=1\">"
      "Schreibweisentolerant</a></li>\r\n"
      "<li><a href=\"/Wikipedia/0/Suche?&amp;q=Goethe&amp;s=0&amp;o=i\">Nur Bilder</a></li>\r\n"
      "</ul>\r\n<p>Einschr\xE4nken auf Kategorien:</p>\r\n<ul>\r\n"
      "<li><a href=\"/Wikipedia/0/Suche?&amp;q=Goethe&amp;s=0&amp;k=Dichter\">Dichter</a></li>\r\n"
      "<li><a href=\"/Wikipedia/0/Suche?&amp;q=Goethe&amp;s=0&amp;k=Weimar+%26+Jena\">"
      "Weimar &amp; Jena</a></li>\r\n</ul>\r\n</div>\r\n</div>\r\n");
}

// A search without words says what to type, with examples that search the same library.
TEST_F(SearchPageTest, EmptySearchExplainsWhatToType) {
  // An empty query and one of only spaces are treated alike: a hint page whose example links
  // search the same library, with no refine box.
  for (const char* query : {"", "   "}) {
    const TSearchPage page = Search(query, "Literatur");
    EXPECT_EQ(page.Status, 200);
    EXPECT_TRUE(page.Content.starts_with(
        "<div class=\"quorSRNotFound\">\r\n"
        "  <p>Bitte geben Sie oben ein oder mehrere Suchw\xF6rter ein.</p>\r\n"))
        << page.Content;
    EXPECT_NE(
        page.Content.find("<li><a href=\"/Literatur/0/Suche?&amp;q=%22Stadtbrand+von+1688%22\">"
                          "&quot;Stadtbrand von 1688&quot;</a> &#8211; genau diese "
                          "Wortfolge</li>"),
        std::string::npos)
        << page.Content;
    EXPECT_NE(page.Content.find(">M\xFChle</a>"), std::string::npos) << page.Content;
    EXPECT_TRUE(page.RefineHtml.empty());
  }
}

TEST_F(SearchPageTest, BoxesForQueriesWithoutHits) {
  const std::string warning_start = "<div class=\"quorSRWarnings\">\r\n<p>";
  // Refine says whether a refine box is expected. A query that could not be parsed gets only its
  // warning box, while a query that parsed but found nothing gets suggestions and a refine box.
  const struct {
    std::string Query, Content;
    bool Refine;
  } rows[] = {
      {"a.b", warning_start + "Ung\xFCltiges Zeichen im Suchausdruck:</p>\r\n</div>\r\n", false},
      {"(goethe",
       warning_start + "Der Suchausdruck ist nicht vollst\xE4ndig: (goethe</p>\r\n</div>\r\n",
       false},
      {"nichts",
       "<div class=\"quorSRNotFound\">\r\n"
       "  <p>Es wurden keine mit Ihrer Suchanfrage \xFC"
       "bereinstimmenden Dokumente gefunden."
       "</p>\r\n  <p>Vorschl\xE4ge:</p>\r\n  <ul>\r\n"
       "    <li>Vergewissern Sie sich, dass alle W\xF6rter richtig geschrieben sind.</li>\r\n"
       "    <li>Lassen Sie Satzzeichen weg, da diese als Suchbefehle interpretiert werden.</li>"
       "\r\n    <li>Probieren Sie andere oder allgemeinere Suchbegriffe.</li>\r\n  </ul>\r\n"
       "</div>\r\n",
       true},
      {"&", "<p>W\xE4hrend der Suche ist ein Fehler aufgetreten.</p>", false},  // no operand
  };
  for (const auto& row : rows) {
    const TSearchPage page = Search(row.Query);
    EXPECT_EQ(page.Status, 200) << row.Query;
    EXPECT_EQ(page.Content, row.Content) << row.Query;
    EXPECT_EQ(!page.RefineHtml.empty(), row.Refine) << row.Query;
  }
}

// The query mixes "&", quotation marks and "#", and the restriction holds "&". The refine item
// shows them HTML-escaped once, and the link carries the query percent-encoded with the
// restriction as its own k parameter.
TEST_F(SearchPageTest, RequestTextIsEscapedOnceAndLinksCarryItWhole) {
  TSearchParams p;
  p.LibraryName = "Wikipedia";
  p.QueryText = "goethe & \"von goethe\"#";
  p.Restrict = "Weimar & Jena";
  const TSearchPage page = Page(p);
  EXPECT_NE(page.RefineHtml.find("<li>goethe &amp; &quot;von goethe&quot;#</li>"),
            std::string::npos)
      << page.RefineHtml;
  EXPECT_NE(page.RefineHtml.find("href=\"/Wikipedia/0/Suche?&amp;q=goethe+~+%22von+goethe%22%23"
                                 "&amp;s=0&amp;h=1&amp;k=Weimar+%26+Jena\""),
            std::string::npos)
      << page.RefineHtml;
}

// The search box shows the whole query; the refine box only its start, cut between characters,
// while its links carry all of it. A query the router cut is named in a warning.
TEST_F(SearchPageTest, LongQueriesAreShownInFullOnceAndCarriedWhole) {
  // 1000 two-byte characters make 2000 bytes, so "goethe|" followed by them is longer than the
  // shown part of the refine box.
  std::string umlauts;
  for (int i = 0; i < 1000; ++i) umlauts += "\xC3\xA4";
  const std::string cut_warning =
      "<p>Die Suchanfrage war zu lang und wurde nach 2048 Bytes gek\xFC"
      "rzt.</p>\r\n";
  // Cut is the router's flag that it shortened the query, and it alone triggers the 2048-byte
  // warning. The query text itself is not shortened here.
  const struct {
    std::string Query;
    bool Cut;
    std::string Item;  // the refine box's item, empty when there is no refine box
    std::string Warnings;
  } rows[] = {
      {std::string(100, 'a'), false, "<li>" + std::string(100, 'a') + "</li>", ""},
      {std::string(101, 'a'), false, "<li>" + std::string(100, 'a') + "&#8230;</li>", ""},
      // 7 bytes and 46 two-byte characters fill 99 bytes; the next one would end beyond 100.
      {"goethe|" + umlauts, true, "<li>goethe|" + std::string(46, '\xE4') + "&#8230;</li>",
       cut_warning},
      {"(goethe", true, "",
       cut_warning + "<p>Der Suchausdruck ist nicht vollst\xE4ndig: (goethe</p>\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Query.substr(0, 20));
    TSearchParams p;
    p.LibraryName = "Wikipedia";
    p.QueryText = row.Query;
    p.QueryCut = row.Cut;
    const TSearchPage page = Page(p);
    const std::string box = "<div class=\"quorSRWarnings\">\r\n" + row.Warnings + "</div>\r\n";
    // The warning box, when there is one, opens the page. When there are no warnings, no warning
    // box appears anywhere.
    EXPECT_EQ(page.Content.starts_with(box), !row.Warnings.empty()) << page.Content;
    EXPECT_EQ(page.Content.find("quorSRWarnings") == std::string::npos, row.Warnings.empty());
    if (row.Item.empty()) {
      EXPECT_EQ(page.RefineHtml, "");
      continue;
    }
    EXPECT_NE(page.RefineHtml.find("<ul>\r\n" + row.Item + "\r\n</ul>"), std::string::npos)
        << page.RefineHtml;
    // Every link (options and categories) searches for the whole query.
    const auto count = [&](const std::string& What) {
      std::size_t n = 0;
      for (std::size_t at = 0; (at = page.RefineHtml.find(What, at)) != std::string::npos; ++at)
        ++n;
      return n;
    };
    EXPECT_GE(count("href=\""), 2u);
    // Each link carries the whole query encoded and followed by "&amp;", so no link stops at the
    // shortened text shown in the box.
    EXPECT_EQ(count("q=" + UrlEncodeParam(row.Query) + "&amp;"), count("href=\""));
  }
  // The cut query is still searched.
  TSearchParams p;
  p.LibraryName = "Wikipedia";
  p.QueryText = "goethe|" + umlauts;
  p.QueryCut = true;
  // The query is still searched despite the cut, and "goethe|..." finds the same 3 hits as
  // "goethe".
  EXPECT_NE(Page(p).Content.find("Suchergebnisse <small>(3 Treffer)</small>"), std::string::npos);
}

TEST_F(SearchPageTest, HighlightWordsTheArticlePageCanMark) {
  // "3x4" with a multiplication sign is one query word, but not one the highlighter can mark:
  // it is left out of the samples and links instead of turning them into its error text.
  const TSearchPage times = Search(
      "3\xC3\x97"
      "4");
  // The hit's title link has no "hl" parameter, and the sample shows the text unmarked.
  EXPECT_NE(times.Content.find("<a href=\"/Wikipedia/A/Rechnung\">Rechnung</a>"), std::string::npos)
      << times.Content;
  EXPECT_NE(times.Content.find("<p> Es gilt 3\xD7"
                               "4 = 12. </p>"),
            std::string::npos);
  EXPECT_EQ(times.Content.find("Invalid expression"), std::string::npos);
  // Patterns travel URL-encoded.
  const TSearchPage pattern = Search("goe*");
  EXPECT_NE(pattern.Content.find("href=\"/Wikipedia/A/Goethe?hl=goe%2A\""), std::string::npos)
      << pattern.Content;
}

// titles reports which title markers appear, in the order of its list, not the order on the page.
// "<b>Goethe</b></a>" is the Goethe hit with its title marked, which is different from
// ">Goethe</a>".
TEST_F(SearchPageTest, RestrictionsByLibraryCategoryAndPictures) {
  auto titles = [](const TSearchPage& Page) {
    std::string found;
    for (const char* t : {">Goethe</a>", ">Schiller</a>", ">Faust</a>", "<b>Goethe</b></a>"})
      if (Page.Content.find(t) != std::string::npos) found += t;
    return found;
  };
  // Searching the Literatur library finds only Faust. The name "Bibliothek", which no library has,
  // still finds all three hits.
  EXPECT_EQ(titles(Search("goethe", "Literatur")), ">Faust</a>");
  EXPECT_EQ(titles(Search("goethe", "Bibliothek")), ">Schiller</a>>Faust</a><b>Goethe</b></a>");
  TSearchParams p;
  p.LibraryName = "Wikipedia";
  p.QueryText = "goethe";
  p.Restrict = "Dichter";
  // The Dichter restriction keeps Goethe and Schiller and drops Faust, and the refine links keep
  // k=Dichter.
  EXPECT_EQ(titles(Page(p)), ">Schiller</a><b>Goethe</b></a>");
  EXPECT_NE(Page(p).RefineHtml.find("&amp;k=Dichter\">Schreibweisentolerant"), std::string::npos);
  // A category link of the refine box restricts the search to its category alone.
  p.Restrict = "Wikipedia";
  EXPECT_NE(Page(p).RefineHtml.find(
                "<a href=\"/Wikipedia/0/Suche?&amp;q=goethe&amp;s=0&amp;k=Dichter\">"),
            std::string::npos);

  // Pictures only: the hits of "Bild" as thumbnails in rows of four, no hit blocks.
  p.Restrict.clear();
  // Display "i" together with the "bild" category leaves only Goethe. It is shown as a thumbnail
  // in a table after an empty hit list, and the refine box offers a way back to full text.
  p.Display = "i";
  const TSearchPage pictures = Page(p);
  EXPECT_NE(pictures.Content.find("<div class=\"quorSRHits\">\r\n</div>\r\n<table>\r\n<tr>\r\n"
                                  "<td>\r\n<div class=\"quorTH\">"),
            std::string::npos)
      << pictures.Content;
  EXPECT_NE(pictures.Content.find("(1 Treffer)"), std::string::npos);
  EXPECT_EQ(pictures.Content.find("quorSRHitText"), std::string::npos);
  EXPECT_NE(pictures.RefineHtml.find(">Volltext und Bilder</a>"), std::string::npos);
}

TEST_F(SearchPageTest, TimeBudgetShowsTheHitsFoundSoFar) {
  // A deadline already passed makes the search stop early: a warning opens the page and only 1 of
  // the 3 hits is listed.
  deadline_ = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const TSearchPage page = Search("goethe");
  EXPECT_TRUE(page.Content.starts_with(
      "<div class=\"quorSRWarnings\">\r\n<p>Die Suche hat ihre Zeitgrenze erreicht"))
      << page.Content;
  EXPECT_NE(page.Content.find("Suchergebnisse <small>(1 Treffer)</small>"), std::string::npos);
}

// Long hits: the sample comes from where their matches are, early or further in, the size is the
// whole content's and the categories element at the end still reaches the refine box, whether
// the hit is read whole or its tail is already known from an earlier search.
TEST(SearchPageLongHits, SamplesSizesAndCategoriesOfLongArticles) {
  // The filler is at least 60000 bytes and the tail at least 200000, so the late match sits far
  // into the article and the categories element sits at its very end.
  std::string filler;
  for (int i = 0; filler.size() < 60000; ++i)
    filler += "<p>Zeile " + std::to_string(i) + " am Fluss.</p>\n";
  std::string tail;
  for (int i = 0; tail.size() < 200000; ++i) tail += "<p>Ende " + std::to_string(i) + ".</p>\n";
  const std::string categories = "<categories all=\"Wasser\\k\"/>";
  const std::string early = "<p>Das M\xFChlrad dreht sich.</p>\n" + filler + tail + categories;
  const std::string late = filler + "<p>Das M\xFChlrad steht.</p>\n" + tail + categories;
  TIndexFixture f(true);
  f.AddLibrary("Wikipedia", {Article("Fr\xFCh", early), Article("Sp\xE4t", late)});
  const std::int32_t a = f.Doc("Wikipedia", "A/Fr\xFCh");
  const std::int32_t b = f.Doc("Wikipedia", "A/Sp\xE4t");
  // The index places the word at position 2 in the early article and at 2000 in the late one,
  // which decides where each sample is taken from.
  f.AddIndexEntry('X', "muhlrad", Streams({}, {}, {}, {{a, 2}, {b, 2000}}));
  f.Open();
  TQuorGeneratorCategories graph;
  THitTextCache cache;
  // The cache outlives the server index, so round 0 reads each hit whole and round 1 reuses what
  // the cache kept from round 0.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "read whole" : "tail known");
    TQuorServerIndex index(f.Set(), graph);
    index.HitTexts = &cache;
    TSearchParams p;
    p.LibraryName = "Wikipedia";
    p.QueryText = "M\xC3\xBChlrad";
    const TSearchPage page = index.BuildPage(p);
    EXPECT_NE(page.Content.find("Das <b>M\xFChlrad</b> dreht sich."), std::string::npos);
    EXPECT_NE(page.Content.find("Das <b>M\xFChlrad</b> steht."), std::string::npos);
    // The size in the info line is the whole content's length divided by 1024 with integer
    // division.
    EXPECT_NE(page.Content.find("Wikipedia/A/Fr\xFCh - " + std::to_string(early.size() / 1024) +
                                "k</div>"),
              std::string::npos);
    EXPECT_NE(page.Content.find("Wikipedia/A/Sp\xE4t - " + std::to_string(late.size() / 1024) +
                                "k</div>"),
              std::string::npos);
    EXPECT_NE(page.RefineHtml.find(">Wasser</a>"), std::string::npos) << page.RefineHtml;
  }
}

TEST_F(SearchPageTest, CategoryListing) {
  // In category mode the library name "Quor" is passed, and Restrict names the category. FromText
  // starts the listing at a title and S at a member number, where -1 means no member number.
  auto listing = [&](const std::string& Name, const std::string& From = "", int S = -1) {
    TSearchParams p;
    p.LibraryName = "Quor";
    p.CategoryMode = true;
    p.Restrict = Name;
    p.FromText = From;
    p.S = S;
    return Page(p);
  };
  const TSearchPage all = listing("Dichter");
  EXPECT_EQ(all.Status, 200);
  EXPECT_NE(all.Content.find("Kategorie: Dichter <small>(2 Artikel)</small>"), std::string::npos);
  // Members are listed Goethe before Schiller, with plain links that have no "hl" parameter, and
  // the form posts to the category's page under Wikipedia.
  EXPECT_LT(all.Content.find("<a href=\"/Wikipedia/A/Goethe\">Goethe</a>"),
            all.Content.find("<a href=\"/Wikipedia/A/Schiller\">Schiller</a>"));
  EXPECT_NE(all.Content.find("<form method=\"get\" action=\"/Wikipedia/T/Dichter\" "
                             "accept-charset=\"utf-8\">"),
            std::string::npos);
  EXPECT_NE(all.Content.find("quorSRNavFromTo\">1&nbsp;-&nbsp;2<"), std::string::npos);
  EXPECT_EQ(all.RefineHtml,
            "<div class=\"quorSRRefine\">\r\n<h3>Kategorie: Dichter</h3>\r\n<div>\r\n"
            "<p>Oberkategorien</p>\r\n<ul>\r\n"
            "<li><a href=\"/Wikipedia/T/Literatur\">Literatur</a></li>\r\n</ul>\r\n\r\n"
            "</div>\r\n</div>\r\n");

  // From a title on, and from a member number on.
  const TSearchPage from = listing("Dichter", "Sch\"<");
  EXPECT_EQ(from.Content.find(">Goethe</a>"), std::string::npos);
  EXPECT_NE(from.Content.find(">Schiller</a>"), std::string::npos);
  EXPECT_NE(from.Content.find("value=\"Sch&quot;&lt;\""), std::string::npos) << from.Content;
  // S counts members from 0, so S = 1 starts at the second member and shows 2 to 2.
  EXPECT_NE(listing("Dichter", "", 1).Content.find("quorSRNavFromTo\">2&nbsp;-&nbsp;2<"),
            std::string::npos);
  // Character references in the start text are read as the characters they stand for: "&#83;"
  // is "S", so the listing starts at Schiller; an unknown name reads as text.
  for (const char* start : {"&#83;", "&#x53;c", "s&auml;"}) {
    const TSearchPage by_reference = listing("Dichter", start);
    EXPECT_EQ(by_reference.Content.find(">Goethe</a>"), std::string::npos) << start;
    EXPECT_NE(by_reference.Content.find(">Schiller</a>"), std::string::npos) << start;
  }

  // An unknown category gives status 404, while a known category with no members gives 200 and a
  // short notice.
  EXPECT_EQ(listing("Unbekannt").Status, 404);
  const TSearchPage empty = listing("Leer");
  EXPECT_EQ(empty.Status, 200);
  EXPECT_EQ(empty.Content,
            "<div class=\"quorSRNotFound\">\r\n  <p>Die Kategorie <b>Leer</b> enth\xE4lt keine "
            "Artikel.</p>\r\n</div>\r\n");
}

TEST_F(SearchPageTest, WholeHtmlHitsShowTheirOwnTitle) {
  // The HTML page's own title is shown with runs of spaces and line breaks collapsed, and the word
  // inside it is marked. The info line names only the file, not the library and namespace.
  const TSearchPage page = Search("weimar");
  EXPECT_NE(page.Content.find("<a href=\"/Wikipedia/G/Stadt.html?hl=weimar\">Die Stadt "
                              "<b>Weimar</b></a>"),
            std::string::npos)
      << page.Content;
  EXPECT_NE(page.Content.find("<div class=\"quorSRHitInfo\">\r\nStadt.html - 1k</div>"),
            std::string::npos);
}

TEST(PlusHtmlAnalyzer, TitleAsPlainText) {
  const struct {
    std::string Html, Title;
  } rows[] = {
      {"<html><title>Die  Stadt</title></html>", "Die Stadt"},
      {"<title>Die\r\nStadt</title>", "Die Stadt"},
      {"<title>Die\r\n    Stadt</title>", "Die Stadt"},
      {"<title>Der <i>rote</i> Platz &amp; mehr</title>", "Der rote Platz &amp; mehr"},
      {"<TITLE>Gross</TITLE>", ""},
      {"<p>ohne</p>", ""},
      {"<title>offen", ""},
  };
  // One analyzer is reused for every row. Analyze(0) leaving Title empty after a previous row
  // shows that each call resets it.
  TQuorPlusHTMLAnalyzer analyzer;
  // Runs of spaces and CRLF collapse to one space, tags inside the title are dropped while
  // entities stay, an upper-case TITLE tag is not recognised, and a missing or unclosed title
  // gives "".
  for (const auto& row : rows) {
    analyzer.SetHtml(row.Html);
    analyzer.Analyze(0);
    EXPECT_EQ(analyzer.Title, "") << row.Html;
    analyzer.Analyze(TQuorPlusHTMLAnalyzer::AnalyzeTitle);
    EXPECT_EQ(analyzer.Title, row.Title) << row.Html;
  }
}

// 450 articles with the same word: ranked hits stop at 400, pages of 20 to 100.
class SearchPagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TWriterEntry> articles;
    // Names are padded to three digits ("Haus 007"), so alphabetical order is numeric order.
    for (int i = 0; i < 450; ++i) {
      articles.push_back(Entry('A',
                               "Haus " + std::string(i < 100 ? "0" : "") +
                                   std::string(i < 10 ? "0" : "") + std::to_string(i),
                               "<p>Ein Haus.</p>"));
    }
    f_.AddLibrary("Wikipedia", std::move(articles));
    std::vector<TIndexPosting> text;
    for (int i = 0; i < 450; ++i)
      text.push_back({f_.Doc("Wikipedia", "A/Haus " + Number(i)), 1, 0});
    // Postings must be in ascending document order, and document numbers need not follow the order
    // the articles were added.
    std::sort(text.begin(), text.end(),
              [](const TIndexPosting& a, const TIndexPosting& b) { return a.Doc < b.Doc; });
    f_.AddIndexEntry('X', "haus", Streams({}, {}, {}, text));
    // The 450 members of "alle" back the category listing paging test.
    f_.AddIndexEntry('V', "alle", Streams(text), 450);
    f_.Open();
  }
  // Pads the same way as the article names above, so Doc() finds each article by its name.
  static std::string Number(int i) {
    return std::string(i < 100 ? "0" : "") + std::string(i < 10 ? "0" : "") + std::to_string(i);
  }
  // C is the page size asked for and S the first hit. Category mode lists "alle" instead of
  // searching.
  TSearchPage Page(int C, int S, bool Category = false) {
    TSearchParams p;
    p.LibraryName = Category ? "Quor" : "Wikipedia";
    p.QueryText = Category ? "" : "haus";
    p.CategoryMode = Category;
    p.Restrict = Category ? "alle" : "";
    p.C = C;
    p.S = S;
    TQuorServerIndex index(f_.Set(), graph_);
    return index.BuildPage(p);
  }
  // Steps one byte past each find, so every occurrence of Part is counted.
  static int Count(const std::string& Text, const std::string& Part) {
    int n = 0;
    for (std::size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1))
      ++n;
    return n;
  }

  TIndexFixture f_{true};
  TQuorGeneratorCategories graph_;
};

TEST_F(SearchPagingTest, PageSizesStartsAndNavigation) {
  // The rows record that C = 37 gives pages of 20 and C = 1000 gives pages of 100, with c carried
  // in the links only when it is not 20. S = 390 falls back to 381..400 and S = 50 with C = 40 to
  // 41..80, and S = -5 is read as 0. The forward link disappears on the page ending at 400.
  const std::string back = std::string("Zur\xFC") + "ck";
  const struct {
    int C, S;
    std::string FromTo, Back, Forward;  // the range shown; "" for a plain "Zurück"/"Vorwärts"
    // The page links in one bar are the other pages of 400 ranked hits: 20 pages of 20 give 19
    // links, 4 of 100 give 3, and 10 of 40 give 9.
    int PageLinks;
  } rows[] = {
      {20, 0, "1&nbsp;-&nbsp;20", "", "s=20", 19},
      {37, 0, "1&nbsp;-&nbsp;20", "", "s=20", 19},
      {1000, 0, "1&nbsp;-&nbsp;100", "", "s=100&amp;c=100", 3},
      {20, 390, "381&nbsp;-&nbsp;400", "s=360", "", 19},
      {20, -5, "1&nbsp;-&nbsp;20", "", "s=20", 19},
      {40, 50, "41&nbsp;-&nbsp;80", "s=0&amp;c=40", "s=80&amp;c=40", 9},
  };
  for (const auto& row : rows) {
    const TSearchPage page = Page(row.C, row.S);
    const std::string& c = page.Content;
    // Ranking stops at 400 hits, so 450 matches are reported as "more than 400".
    EXPECT_NE(c.find("Suchergebnisse <small>(mehr als 400 Treffer)</small>"), std::string::npos);
    EXPECT_NE(c.find("quorSRNavFromTo\">" + row.FromTo + "<"), std::string::npos)
        << row.C << " " << row.S;
    const std::string base = "<a href=\"/Wikipedia/0/Suche?&amp;q=haus&amp;";
    EXPECT_NE(c.find(row.Back.empty() ? "quorSRNavprev\">" + back + "<"
                                      : "quorSRNavprev\">" + base + row.Back + "\">" + back),
              std::string::npos)
        << row.C << " " << row.S;
    EXPECT_NE(
        c.find(row.Forward.empty() ? "quorSRNavnext\">Vorw\xE4rts<"
                                   : "quorSRNavnext\">" + base + row.Forward + "\">Vorw\xE4rts"),
        std::string::npos)
        << row.C << " " << row.S;
    // Both bars link every other page of the 400 ranked hits.
    EXPECT_EQ(Count(c, "quorSRNavnum"), 2 * row.PageLinks) << row.C << " " << row.S;
    EXPECT_EQ(Count(c, "quorSRNavthis"), 2);
  }
}

// The listing counts all 450 members and pages only by previous and next, with no page numbers.
// The first page has no previous link, and the page from 441 has no next link because it is not
// full.
TEST_F(SearchPagingTest, CategoryListingPagesOnWhileAPageIsFull) {
  const TSearchPage first = Page(20, -1, true);
  EXPECT_NE(first.Content.find("Kategorie: alle <small>(450 Artikel)</small>"), std::string::npos);
  EXPECT_NE(first.Content.find("quorSRNavprev\">Zur\xFC"
                               "ck<"),
            std::string::npos);
  EXPECT_NE(first.Content.find("quorSRNavnext\"><a href=\"/Wikipedia/T/alle?&amp;s=20\">"),
            std::string::npos)
      << first.Content.substr(0, 600);
  EXPECT_EQ(first.Content.find("quorSRNavnum"), std::string::npos);  // no page numbers
  const TSearchPage later = Page(20, 440, true);
  EXPECT_NE(later.Content.find("quorSRNavFromTo\">441&nbsp;-&nbsp;450<"), std::string::npos);
  EXPECT_NE(later.Content.find("quorSRNavprev\"><a href=\"/Wikipedia/T/alle?&amp;s=420\">"),
            std::string::npos);
  EXPECT_NE(later.Content.find("quorSRNavnext\">Vorw\xE4rts<"), std::string::npos);
}

}  // namespace
}  // namespace quor::test
