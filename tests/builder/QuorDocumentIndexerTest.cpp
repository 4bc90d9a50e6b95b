// What one document gives to the index: words with positions and streams, categories, link
// targets, marked elements and the problems of malformed markup.

#include "builder/QuorDocumentIndexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quor {
namespace {

struct TDoc {
  char Namespace = 'A';
  std::string Name = "Haus";
  std::string Title = "Haus";
  std::uint8_t Mime = 0;
  std::string Content;
  bool Picture = false;
};

TDocumentTerms IndexOf(const TDoc& d) {
  TDocumentInput In;
  In.LibraryName = "Wikipedia";
  In.LibraryKey = "wikipedia";
  In.Namespace = d.Namespace;
  In.Name = d.Name;
  In.Title = d.Title;
  In.MimeType = d.Mime;
  In.Content = d.Content;
  In.HasPictureProperty = d.Picture;
  static TDocumentIndexer Indexer;  // reused, as the builder does, so state must not leak
  TDocumentTerms Out;
  Indexer.Index(In, Out);
  return Out;
}

// "key:position:stream" per word, blank-separated.
std::string WordsOf(const TDocumentTerms& t) {
  std::string r;
  for (const TDocumentTerms::TWord& w : t.Words) {
    if (!r.empty()) r += ' ';
    r += std::string(t.Key(w)) + ":" + std::to_string(w.Pos) + ":" + std::to_string(w.Stream);
  }
  return r;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(DocumentIndexer, WordsTakeTheHeaviestStreamAndOneCounter) {
  const struct {
    std::string Title;
    std::uint8_t Mime;
    std::string Content;
    std::string Words;
  } Cases[] = {
      {"Haus am See", 0,
       "<h2>Garten</h2><p>Der <b>gro&szlig;e</b> <a href=\"/Wikipedia/A/Baum\">alte Baum</a> "
       "steht.</p>",
       "haus:0:0 am:1:0 see:2:0 garten:3:1 der:4:3 grose:5:2 alte:6:2 baum:7:2 steht:8:3"},
      // A heading outweighs the emphasis inside it; each occurrence is in one stream only.
      {"T", 0, "<h1>Der <i>Titel</i></h1><strong>fett <em>sehr</em></strong> normal",
       "t:0:0 der:1:1 titel:2:1 fett:3:2 sehr:4:2 normal:5:3"},
      // Scripts and styles hold no words and take no positions; an anchor without href is no
      // link; a stray end tag changes nothing.
      {"", 0, "a<script>var x = 1;</script><style>p { b }</style> <a name=\"n\">b</a></i> c",
       "a:0:3 b:1:3 c:2:3"},
      // An unclosed emphasis runs to the end; headings of every level count.
      {"", 0, "<b>x <h6>y</h6> z", "x:0:2 y:1:1 z:2:2"},
      // The title element of a whole document weighs as a heading.
      {"", 0, "<html><head><title>Kopf</title></head><body>Leib</body></html>",
       "kopf:0:1 leib:1:3"},
      // Plain text is text: "<" starts no tag there.
      {"Notiz", 1, "a <b> c & d", "notiz:0:0 a:1:3 b:2:3 c:3:3 d:4:3"},
      // Titles fold like text, characters beyond Latin-1 included (packed: 1, low, high byte).
      {"\x01\x60\x01koda Stra\xDF"
       "e",
       0, "M&uuml;ller", "skoda:0:0 strase:1:0 muller:2:3"},
      // A word too long for a key keeps its position but gives no posting.
      {"", 0, "a " + std::string(300, 'x') + " b", "a:0:3 b:2:3"},
  };
  for (const auto& c : Cases) {
    TDoc d;
    d.Title = c.Title;
    d.Mime = c.Mime;
    d.Content = c.Content;
    const TDocumentTerms t = IndexOf(d);
    EXPECT_EQ(WordsOf(t), c.Words) << c.Content;
    EXPECT_TRUE(t.Problems.empty()) << c.Content;
  }
}

TEST(DocumentIndexer, Categories) {
  const std::string Attribute =
      "<categories all=\"Faust\\b\\$Lyrik\\k\\Lizenz: frei\\l\\Kunst &amp;amp; Kultur\\k\\"
      "Deutsche  Dichter\\k\\Lyrik\\k\\odd\"/>";
  const struct {
    char Namespace;
    std::uint8_t Mime;
    bool Picture;
    std::string Content;
    std::vector<std::string> Categories;
  } Cases[] = {
      // Books and categories, not licences, without "$", with references decoded; the library;
      // an HTML article is a lexical article.
      {'A',
       0,
       false,
       "<p>x</p>" + Attribute,
       {"deutsche-dichter", "faust", "kunst-kultur", "lexikalischer-artikel", "lyrik", "lyrik",
        "wikipedia"}},
      // Only the first element counts, as on the article page.
      {'A',
       0,
       false,
       "<categories all=\"Eins\\k\"/><categories all=\"Zwei\\k\"/>",
       {"eins", "lexikalischer-artikel", "wikipedia"}},
      {'M', 0, false, "", {"lexikalischer-artikel", "wikipedia"}},
      // A picture of namespace I, and an entry with a picture property.
      {'I', 2, false, "", {"bild", "wikipedia"}},
      {'A', 0, true, "", {"bild", "lexikalischer-artikel", "wikipedia"}},
      // Facsimiles and style sheets are no articles.
      {'K', 0, false, "", {"wikipedia"}},
      {'A', 5, false, "", {"wikipedia"}},
      // The library's own pages are not indexed at all.
      {'-', 0, false, "<p>Hauptseite</p>" + Attribute, {}},
  };
  for (const auto& c : Cases) {
    TDoc d;
    d.Namespace = c.Namespace;
    d.Mime = c.Mime;
    d.Picture = c.Picture;
    d.Content = c.Content;
    const TDocumentTerms t = IndexOf(d);
    EXPECT_EQ(Sorted(t.Categories), c.Categories) << c.Namespace << " " << c.Content;
  }
  TDoc Main;
  Main.Namespace = '-';
  Main.Content = "<p>Hauptseite</p>";
  EXPECT_TRUE(IndexOf(Main).Words.empty());
}

TEST(DocumentIndexer, LinkTargetsByTitle) {
  const struct {
    std::string Name;  // of the linking entry, namespace M
    std::string Href;
    std::string Target;  // key, or empty for no link
  } Cases[] = {
      {"Buch", "/Wikipedia/A/Stra%C3%9Fe", "strase"},
      {"Buch", "/Wikipedia/A/Johann+Wolfgang%20von%20Goethe?hl=x#Leben",
       "johann-wolfgang-von-goethe"},
      {"Buch", "/Andere/A/x/y", "x-y"},  // A is flat: the whole name is the title
      {"Buch", "/Wikipedia/M/Buch/Kapitel%201", "kapitel-1"},  // M is not: the last segment
      {"Buch", "/Wikipedia/T/Deutsche Dichter", "deutsche-dichter"},
      {"Buch/Kapitel 1", "Kapitel 2", "kapitel-2"},  // relative to /Wikipedia/M/Buch/
      {"Buch/Kapitel 1", "../../A/Goethe", "goethe"},
      {"Buch/Kapitel 1", "./Anhang/Karte", "karte"},
      {"Buch", "&#47;Wikipedia/A/Br&uuml;cke", "brucke"},  // references are markup
      {"Buch", "http://example.org/A/x", ""},
      {"Buch", "mailto:a@b.example", ""},
      {"Buch", "//example.org/Wikipedia/A/x", ""},
      {"Buch", "#Abschnitt", ""},
      {"Buch", "/Wikipedia/", ""},
      {"Buch", "/Wikipedia/AB/x", ""},
      {"Buch", "/Wikipedia/a/x", ""},  // no namespace letter
  };
  for (const auto& c : Cases) {
    TDoc d;
    d.Namespace = 'M';
    d.Name = c.Name;
    d.Content = "<a href=\"" + c.Href + "\">Text</a>";
    const TDocumentTerms t = IndexOf(d);
    const std::vector<std::string> Expected =
        c.Target.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Target};
    EXPECT_EQ(t.Links, Expected) << c.Href;
  }
}

TEST(DocumentIndexer, MarkedElementsSpanTheirWords) {
  TDoc d;
  d.Title = "T";  // position 0
  d.Content =
      "<div class=\"Box  note\"><p class=\"x\">a b</p><span class=\"empty\"></span><br "
      "class=\"y\"/>"
      "c</div><ul><li class=\"open\">d<li class=\"open\">e</ul> f <span class=\"rest\">g";
  const TDocumentTerms t = IndexOf(d);
  std::vector<std::string> Got;
  for (const TDocumentTerms::TMarked& m : t.Marked)
    Got.push_back(m.Key + ":" + std::to_string(m.First) + "-" + std::to_string(m.Last));
  // Elements without words mark nothing; unclosed ones end with their parent or the document.
  EXPECT_EQ(Sorted(Got), (std::vector<std::string>{"box:1-3", "note:1-3", "open:4-5", "open:5-5",
                                                   "rest:7-7", "x:1-2"}));
}

TEST(DocumentIndexer, MalformedMarkupIsNotedAndTheRestKept) {
  const struct {
    std::string Content;
    std::string Words;
    bool BreaksOff;
  } Cases[] = {
      {"<p>a <b x=>b</b> c</p>", "a:1:3 b:2:3 c:3:3", false},
      {"<p>a</p> b<!-- offen", "a:1:3 b:2:3", true},
      {"a <p class=\"x\" b", "a:1:3", true},
      {"a<>b", "a:1:3", true},
      {std::string("a\0b", 3), "a:1:3", true},
  };
  for (const auto& c : Cases) {
    TDoc d;
    d.Title = "T";
    d.Content = c.Content;
    const TDocumentTerms t = IndexOf(d);
    EXPECT_EQ(WordsOf(t), "t:0:0 " + c.Words) << c.Content;
    ASSERT_EQ(t.Problems.size(), 1u) << c.Content;
    EXPECT_EQ(t.Problems[0].find("breaks off") != std::string::npos, c.BreaksOff) << t.Problems[0];
  }
}

TEST(DocumentIndexer, SortTitles) {
  EXPECT_EQ(ListingTitle('A', "Haus"), "Haus");
  EXPECT_EQ(ListingTitle('M', "Kapitel 1"), "Kapitel 1");
  EXPECT_EQ(ListingTitle('I', "Haus.jpg"), "~Haus.jpg");  // pictures
  EXPECT_EQ(ListingTitle('J', "Haus"), "~Haus");          // image pages
  EXPECT_EQ(ListingTitle('K', "Seite-1"), "~Seite-1");    // facsimiles
}

}  // namespace
}  // namespace quor
