// The HTML cleaner and the picture header reader, on small pages and byte strings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/QuorHtmlCleaner.h"
#include "builder/QuorPictureSize.h"

namespace quor {
namespace {

// Links to "ok.html" become entry links, "gone*" dangles, the rest leads outside.
TLinkTarget FixtureResolver(std::string_view Href, bool IsPicture) {
  if (Href.starts_with("gone")) return {TLinkTarget::lkDangling, {}, {}};
  if (Href.starts_with("javascript:")) return {TLinkTarget::lkDropped, {}, {}};
  if (Href == "ok.html") return {TLinkTarget::lkRewritten, "/Buch/M/Ok", {}};
  if (IsPicture && Href == "bild.png")
    return {TLinkTarget::lkRewritten, "/Buch/I/bild.png", TPictureSize{30, 20}};
  return {TLinkTarget::lkOutside, {}, {}};
}

std::string Clean(const std::string& Body) {
  THtmlDocument d;
  EXPECT_TRUE(
      d.Parse("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>T</title></head><body>" +
              Body + "</body></html>"))
      << Body;
  return d.BodyXhtml(FixtureResolver);
}

TEST(QuorHtmlCleaner, BodyBecomesArticleMarkup) {
  struct TCase {
    const char* Html;
    const char* Xhtml;
  };
  const std::vector<TCase> Cases = {
      // Presentational and script attributes go, the structure stays.
      {"<p class=\"x\" style=\"color:red\" onclick=\"steal()\" id=\"p1\">Text</p>",
       "<p id=\"p1\">Text</p>"},
      {"<script>alert(1)</script><style>p{}</style><noscript>n</noscript><p>a</p>", "<p>a</p>"},
      {"<iframe src=\"x\"></iframe><form><input name=\"q\"><button>b</button>Feld</form>", "Feld"},
      // HTML 5 sections become divisions, presentational elements spans or nothing.
      {"<section><h2>Kopf</h2><figure><figcaption>Zeile</figcaption></figure></section>",
       "<div><h2>Kopf</h2><div><div>Zeile</div></div></div>"},
      {"<p><font color=\"red\">rot</font> <u>unter</u> <mark>m</mark></p>",
       "<p>rot <span>unter</span> <span>m</span></p>"},
      // Empty elements closed, text escaped once, characters above U+00FF as references.
      {"<p>a<br>b<hr></p>", "<p>a<br />b</p><hr />"},  // the parser closes the paragraph
      {"<p>a &lt; b &amp; \"c\" \xC3\xA4 \xE2\x82\xAC \xCE\xA9</p>",
       "<p>a &lt; b &amp; \"c\" \xE4 &#x20AC; &#x03A9;</p>"},
      {"<pre>  zwei\n  Zeilen</pre>", "<pre>  zwei\n  Zeilen</pre>"},
      // Links: rewritten, kept, dropped with their text kept, anchors kept.
      {"<a href=\"ok.html\" title=\"T\" target=\"_blank\">ok</a>",
       "<a href=\"/Buch/M/Ok\" title=\"T\">ok</a>"},
      {"<a href=\"https://example.org/?a=1&amp;b=2\">weg</a>",
       "<a href=\"https://example.org/?a=1&amp;b=2\">weg</a>"},
      {"<a href=\"gone.html\">fehlt</a> <a href=\"javascript:x()\">js</a>", "fehlt js"},
      {"<a name=\"sprung\"></a><a id=\"1bad\">x</a>", "<a id=\"sprung\"></a>x"},
      // Pictures: the stored size when the page gives none, the alt text when the picture is gone.
      {"<img src=\"bild.png\">",
       "<img src=\"/Buch/I/bild.png\" alt=\"\" width=\"30\" height=\"20\" />"},
      {"<img src=\"bild.png\" width=\"15\" height=\"10\" alt=\"B\" onerror=\"x\">",
       "<img src=\"/Buch/I/bild.png\" alt=\"B\" width=\"15\" height=\"10\" />"},
      {"<p><img src=\"gone.png\" alt=\"Karte &amp; Plan\"></p>", "<p>Karte &amp; Plan</p>"},
      {"<table width=\"100%\"><tr><td colspan=\"2\" rowspan=\"x\">z</td></tr></table>",
       "<table><tr><td colspan=\"2\">z</td></tr></table>"},
      // Structures a reader cannot follow are repaired: terms without definitions become a
      // plain list, header cells without text data cells; proper ones stay.
      {"<dl><dt>Eins</dt><dt>Zwei</dt></dl>", "<ul><li>Eins</li><li>Zwei</li></ul>"},
      {"<dl><dt>A</dt><dd>a</dd><dt>B</dt></dl>", "<ul><li>A</li><li>a</li><li>B</li></ul>"},
      {"<dl><dt>A</dt><dt>A2</dt><dd>a</dd><dd>a2</dd></dl>",
       "<dl><dt>A</dt><dt>A2</dt><dd>a</dd><dd>a2</dd></dl>"},
      {"<dl><dt>T</dt><dd><dl><dt>U</dt></dl></dd></dl>",
       "<dl><dt>T</dt><dd><ul><li>U</li></ul></dd></dl>"},
      {"<table><tr><th></th><th>Kopf</th><th><img src=\"bild.png\"></th></tr></table>",
       "<table><tr><td></td><th>Kopf</th><th><img src=\"/Buch/I/bild.png\" alt=\"\" "
       "width=\"30\" height=\"20\" /></th></tr></table>"},
  };
  for (const TCase& c : Cases) EXPECT_EQ(Clean(c.Html), c.Xhtml) << c.Html;
}

TEST(QuorHtmlCleaner, EncodingsTitlesAndFailures) {
  THtmlDocument d;
  // No declaration: valid UTF-8 is read as UTF-8, anything else as Windows-1252.
  ASSERT_TRUE(
      d.Parse("<html><body><h2> Gr\xC3\xB6\xC3\x9F"
              "e  und\nMa\xC3\x9F </h2></body></html>"));
  EXPECT_EQ(d.Title(),
            "Gr\xC3\xB6\xC3\x9F"
            "e und Ma\xC3\x9F");
  ASSERT_TRUE(
      d.Parse("<html><body><p>Gr\xF6\xDF"
              "e \x80</p></body></html>"));
  EXPECT_EQ(d.BodyXhtml(FixtureResolver),
            "<p>Gr\xF6\xDF"
            "e &#x20AC;</p>");
  // A declared encoding wins.
  ASSERT_TRUE(
      d.Parse("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
              "charset=iso-8859-1\"><title>\xC4rger</title></head><body>x</body></html>"));
  EXPECT_EQ(d.Title(), "\xC3\x84rger");
  EXPECT_EQ(d.Repairs(), 0);

  // Broken markup is repaired and counted, not refused.
  ASSERT_TRUE(d.Parse("<html><body><p>Kaputt <b>fett <i>kursiv</p></x></table><td>Zelle"));
  EXPECT_GT(d.Repairs(), 0);
  EXPECT_FALSE(d.FirstRepair().empty());
  EXPECT_NE(d.BodyXhtml(FixtureResolver).find("<b>fett <i>kursiv</i></b>"), std::string::npos);

  for (const std::string& Bad : {std::string("\x89PNG\r\n\x1A\n\0\0\0", 11), std::string(),
                                 std::string("<html><body>  </body></html>")}) {
    EXPECT_FALSE(d.Parse(Bad)) << Bad;
    EXPECT_FALSE(d.Error().empty());
  }
}

TEST(QuorHtmlCleaner, ListLinksGiveDepths) {
  THtmlDocument d;
  ASSERT_TRUE(
      d.Parse("<html><body><p><a href=\"frei.html\">nicht in einer Liste</a></p>"
              "<ul><li><a href=\"a.html\">A</a><ul><li>Text <b><a "
              "href=\"a1.html\">A1</a></b></li></ul></li>"
              "<li><a href=\"b.html\">B</a></li></ul>"
              "<dl><dt><a href=\"c.html\">C</a></dt><dd><dl><dt><a "
              "href=\"c1.html\">C1</a></dt></dl></dd></dl>"
              "</body></html>"));
  std::vector<std::pair<std::string, int>> Got;
  for (const TTocLink& l : d.ListLinks()) Got.emplace_back(l.Href, l.Depth);
  const std::vector<std::pair<std::string, int>> Want = {
      {"a.html", 1}, {"a1.html", 2}, {"b.html", 1}, {"c.html", 1}, {"c1.html", 2}};
  EXPECT_EQ(Got, Want);
}

TEST(QuorPictureSize, ReadsHeadersWithinTheBytes) {
  const std::string Png = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x01\x2C\0\0\0\xC8", 24);
  const std::string Gif = std::string("GIF89a\x40\x01\xF0\x00", 10);
  // SOI, an APP0 segment of 16 bytes, fill bytes, SOF2 with height 600 and width 800.
  const std::string Jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10", 6) + std::string(14, 'j') +
                           std::string("\xFF\xFF\xFF\xC2\x00\x11\x08\x02\x58\x03\x20\x03", 12);
  struct TCase {
    std::string Bytes;
    int Width, Height;  // 0: no size
  };
  const std::vector<TCase> Cases = {
      {Png, 300, 200},
      {Gif, 320, 240},
      {Jpeg, 800, 600},
      {Png.substr(0, 23), 0, 0},
      {Jpeg.substr(0, Jpeg.size() - 3), 0, 0},
      {std::string("\xFF\xD8\xFF\xE0\xFF\xFF", 6), 0, 0},  // segment longer than the file
      {std::string("GIF89a\x00\x00\x10\x00", 10), 0, 0},   // zero width
      {"<html>", 0, 0},
  };
  for (std::size_t i = 0; i < Cases.size(); ++i) {
    const auto Size = ReadPictureSize(Cases[i].Bytes);
    if (Cases[i].Width == 0) {
      EXPECT_FALSE(Size.has_value()) << i;
    } else {
      ASSERT_TRUE(Size.has_value()) << i;
      EXPECT_EQ(Size->Width, Cases[i].Width) << i;
      EXPECT_EQ(Size->Height, Cases[i].Height) << i;
    }
  }
}

}  // namespace
}  // namespace quor
