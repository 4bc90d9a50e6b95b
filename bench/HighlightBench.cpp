// TQuorXHTMLParser::Render over one stored article of a little more than 100 KiB: the whole text
// with the search words marked (the article page) and the best passages (the results page), for a
// query of two plain words that occur a few dozen times each, two patterns, and the
// spelling-tolerant forms of the two plain words. TokenizeOnly walks the same text with the word
// tokenizer alone, the floor under every rendering; TokenizeRuns with the base tokenizer under it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "BenchLabel.h"
#include "BenchText.h"
#include "library/QuorUtil.h"
#include "render/QuorXHTMLParser.h"
#include "search/ZZZMatch.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace quor::bench {

namespace {

constexpr std::size_t ArticleSize = 100 * 1024;

// The article is about a poet in a town: like real articles it names its subject a few dozen
// times, and the plain query asks for exactly these two words.
constexpr std::string_view TopicWords[] = {"Goethe", "Weimar"};
constexpr std::string_view TopicVariants[] = {"Goethes", "Weimarer", "Goethehaus"};
constexpr std::string_view PlainWords[] = {"goethe", "weimar"};
constexpr std::string_view PatternQuery = "haus* stra?e";

// Places and names with characters beyond Latin-1, as the stored markup writes them.
constexpr std::string_view ForeignWords[] = {"Ko&#x0161;ice", "&#x0160;koda",
                                             "Dvo&#x0159;&aacute;k", "Gda&#x0144;sk",
                                             "&#x0141;&oacute;d&#x017A;"};

// Writes some of the umlauts and ß of UTF-8 text outside tags as references, the way converted
// articles carry them: named ones mostly, a few numeric.
std::string WithReferences(TBenchText& Text, std::string_view Utf8) {
  std::string out;
  out.reserve(Utf8.size() + 32);
  bool in_tag = false;
  for (std::size_t i = 0; i < Utf8.size(); ++i) {
    const char c = Utf8[i];
    if (c == '<') in_tag = true;
    if (c == '>') in_tag = false;
    if (!in_tag && c == '\xC3' && i + 1 < Utf8.size() && Text.Chance(40)) {
      std::string_view ref;
      switch (Utf8[i + 1]) {
        case '\xB6':
          ref = "&ouml;";
          break;
        case '\xBC':
          ref = "&uuml;";
          break;
        case '\xA4':
          ref = Text.Chance(50) ? "&auml;" : "&#228;";
          break;
        case '\x9F':
          ref = "&szlig;";
          break;
        default:
          break;
      }
      if (!ref.empty()) {
        out += ref;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string ArticleLink(std::string_view PackedName) {
  return Cat("<a href=\"", EntryUrl("Wikipedia", 'A', PackedName), "\">", PackedToXhtml(PackedName),
             "</a>");
}

// One sentence as stored: Latin-1 with references, links to other articles of the library (with
// absolute URLs), now and then a bold or italic first word, a link or a foreign name.
std::string StoredSentence(TBenchText& Text) {
  std::string utf8 = ReplaceAll(Text.Sentence(), "<a href=\"A/", "<a href=\"/Wikipedia/A/");
  std::string s = Utf8ToPacked(WithReferences(Text, utf8));
  const std::size_t first = s.find(' ');
  if (first == std::string::npos) return s;
  std::string head = s.substr(0, first);
  std::string tail = s.substr(first);
  if (Text.Chance(8)) head = Text.Chance(50) ? Cat("<b>", head, "</b>") : Cat("<i>", head, "</i>");
  if (Text.Chance(20)) head = Cat(head, " (", ArticleLink(Text.ArticleName()), ")");
  if (Text.Chance(3)) head = Cat(head, " bei ", ForeignWords[Text.Below(std::size(ForeignWords))]);
  if (Text.Chance(7)) head = Cat(head, " ", TopicWords[Text.Below(std::size(TopicWords))]);
  if (Text.Chance(3)) head = Cat(head, " ", TopicVariants[Text.Below(std::size(TopicVariants))]);
  return head + tail;
}

std::string Paragraph(TBenchText& Text) {
  std::string p = "<p>";
  const std::size_t sentences = 2 + Text.Below(6);
  for (std::size_t i = 0; i < sentences; ++i) {
    // Converted articles break lines between words.
    if (i > 0) p += Text.Chance(30) ? "\r\n" : " ";
    p += StoredSentence(Text);
  }
  p += "</p>\r\n";
  return p;
}

// A stored article of at least Length bytes: the title in bold, sections with headings, paragraphs,
// now and then a list of links, and at the end the categories element.
std::string MakeArticle(std::size_t Length, std::uint64_t Seed) {
  TBenchText text(Seed);
  std::string categories;
  const std::size_t category_count = 3 + text.Below(5);
  for (std::size_t i = 0; i < category_count; ++i)
    categories += Cat(PackedToXhtml(text.ArticleName()), "\\k\\");
  categories += "Lizenz: CC-BY-SA 3.0\\l";
  const std::string tail = Cat("<categories all=\"", categories, "\"/>\r\n");

  std::string article = Cat("<p><b>", PackedToXhtml(text.ArticleName()), "</b> ");
  article += Paragraph(text).substr(3);
  while (article.size() + tail.size() < Length) {
    if (text.Chance(20)) article += Cat("<h2>", PackedToXhtml(text.ArticleName()), "</h2>\r\n");
    if (text.Chance(8)) {
      article += "<ul>\r\n";
      const std::size_t items = 3 + text.Below(4);
      for (std::size_t i = 0; i < items; ++i)
        article += Cat("<li>", ArticleLink(text.ArticleName()), "</li>\r\n");
      article += "</ul>\r\n";
    }
    article += Paragraph(text);
  }
  return article + tail;
}

struct TFixture {
  std::string Article;
  std::string TolerantQuery;       // the spelling-tolerant forms of the plain words
  std::size_t Counts[2] = {0, 0};  // occurrences of the plain words in the article
};

const TFixture& Fixture() {
  static const TFixture fixture = [] {
    TFixture f;
    f.Article = MakeArticle(ArticleSize, 20261213);
    // Count the plain words as the highlighter sees them: folded words of the tokenizer.
    TXHTMLParser tokens;
    tokens.SetText(f.Article);
    RXMLToken token;
    for (bool more = tokens.FirstToken(token); more; more = tokens.NextToken(token)) {
      if (token.Kind != TXMLTokenKind::xtText) continue;
      const std::string word = FoldTextLower(tokens.FoldedWord());
      for (std::size_t k = 0; k < 2; ++k) f.Counts[k] += word == PlainWords[k];
    }
    TMatchExpression rewriter;
    f.TolerantQuery =
        Cat(rewriter.ToTolerant(PlainWords[0]), " ", rewriter.ToTolerant(PlainWords[1]));
    return f;
  }();
  return fixture;
}

std::size_t Occurrences(std::string_view Text, std::string_view What) {
  std::size_t n = 0;
  for (std::size_t at = Text.find(What); at != std::string_view::npos;
       at = Text.find(What, at + What.size()))
    ++n;
  return n;
}

enum class TQueryKind { Plain, Pattern, Tolerant };

void Render(benchmark::State& state, THighlightMode Mode, TQueryKind Kind) {
  const TFixture& f = Fixture();
  const std::string query = Kind == TQueryKind::Plain     ? Cat(PlainWords[0], " ", PlainWords[1])
                            : Kind == TQueryKind::Pattern ? std::string(PatternQuery)
                                                          : f.TolerantQuery;
  for (const std::size_t n : f.Counts) {
    if (n < 24 || n > 60) {
      state.SkipWithError("the query words do not occur a few dozen times in the article");
      return;
    }
  }
  TQuorXHTMLParser parser;
  // The results page cuts the categories while rendering its samples; the article page cuts them
  // before it calls the highlighter, which then sees them as one more tag.
  parser.KeepCategories = Mode == THighlightMode::hmSnippet;
  std::string html;
  parser.Render(f.Article, query, html, Mode);
  // A rendering that marks nothing, or too much, would not measure what the case is about.
  const std::size_t marks = Mode == THighlightMode::hmHighlight
                                ? Occurrences(html, "<span class=\"quorTXHighlight")
                                : Occurrences(html, "<b>");
  if (html.starts_with("<p>Invalid expression") || marks == 0 ||
      (Mode == THighlightMode::hmSnippet && html.size() > 4096)) {
    state.SkipWithError("the rendering is not what the case needs");
    return;
  }
  for (auto _ : state) {
    parser.Render(f.Article, query, html, Mode);
    benchmark::DoNotOptimize(html.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.Article.size()));
  state.counters["article_B"] = static_cast<double>(f.Article.size());
  state.counters["marks"] = static_cast<double>(marks);
  state.counters["out_B"] = static_cast<double>(html.size());
  state.counters["n_word1"] = static_cast<double>(f.Counts[0]);
  state.counters["n_word2"] = static_cast<double>(f.Counts[1]);
  state.SetLabel(Printable(query));
}

void BM_HighlightPlain(benchmark::State& state) {
  Render(state, THighlightMode::hmHighlight, TQueryKind::Plain);
}
void BM_HighlightPattern(benchmark::State& state) {
  Render(state, THighlightMode::hmHighlight, TQueryKind::Pattern);
}
void BM_HighlightTolerant(benchmark::State& state) {
  Render(state, THighlightMode::hmHighlight, TQueryKind::Tolerant);
}
void BM_SnippetPlain(benchmark::State& state) {
  Render(state, THighlightMode::hmSnippet, TQueryKind::Plain);
}
void BM_SnippetTolerant(benchmark::State& state) {
  Render(state, THighlightMode::hmSnippet, TQueryKind::Tolerant);
}

void BM_TokenizeOnly(benchmark::State& state) {
  const TFixture& f = Fixture();
  TXHTMLParser tokens;
  tokens.SetText(f.Article);
  RXMLToken token;
  std::size_t words = 0;
  for (auto _ : state) {
    words = 0;
    for (bool more = tokens.FirstToken(token); more; more = tokens.NextToken(token))
      words += token.Kind == TXMLTokenKind::xtText;
    benchmark::DoNotOptimize(words);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.Article.size()));
  state.counters["words"] = static_cast<double>(words);
}

// The text runs alone, as the base tokenizer cuts them before they are split into words.
void BM_TokenizeRuns(benchmark::State& state) {
  const TFixture& f = Fixture();
  TXMLParser tokens;
  tokens.ReportKinds = TXHTMLParser::XhtmlReportKinds;
  tokens.SetText(f.Article);
  RXMLToken token;
  std::size_t runs = 0;
  for (auto _ : state) {
    runs = 0;
    for (bool more = tokens.FirstToken(token); more; more = tokens.NextToken(token))
      runs += token.Kind == TXMLTokenKind::xtText;
    benchmark::DoNotOptimize(runs);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.Article.size()));
  state.counters["runs"] = static_cast<double>(runs);
}

BENCHMARK(BM_HighlightPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HighlightPattern)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HighlightTolerant)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnippetPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnippetTolerant)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokenizeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokenizeRuns)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace quor::bench
