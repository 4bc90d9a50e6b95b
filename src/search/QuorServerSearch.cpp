/*
 * Builds the HTML of a search or category page. BuildPage fixes page size and start, runs the
 * query or category listing through a TBoolTree, and assembles warnings, NavigationBar, HitList
 * and RefineBox from the hits. Params_, Display_, PageSize_ and Start_ are set by BuildPage and
 * read by the other methods, so those methods depend on it having run first. HitList hands the
 * category links it gathers from the hits back through an out-parameter, and BuildPage passes them
 * to RefineBox. Every link URL comes from SearchUrlFor, which re-encodes the current parameters
 * with the bounds given.
 */
#include "search/QuorServerSearch.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "categories/QuorCategories.h"
#include "categories/QuorServerCategories.h"
#include "containers/ZZZQuickString.h"
#include "images/QuorUtilThumbs.h"
#include "library/QuorLibraries.h"
#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "render/QuorXHTMLParser.h"
#include "search/QuorBoolTree.h"
#include "search/QuorHitText.h"
#include "search/QuorPlusHTMLAnalyzer.h"
#include "search/QuorPostings.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

constexpr int MaxShownHits = 400;
constexpr int DefaultPageSize = 20;
constexpr std::string_view CrLf = "\r\n";

constexpr const char* ErrorText = "<p>W\xE4hrend der Suche ist ein Fehler aufgetreten.</p>";
constexpr const char* TimeoutText =
    "Die Suche hat ihre Zeitgrenze erreicht und wurde vorzeitig beendet. Angezeigt werden die "
    "bis dahin gefundenen Treffer; eine genauere Suchanfrage findet alle.";
constexpr const char* NotFoundBlock =
    "<div class=\"quorSRNotFound\">\r\n"
    "  <p>Es wurden keine mit Ihrer Suchanfrage \xFC"
    "bereinstimmenden Dokumente gefunden.</p>\r\n"
    "  <p>Vorschl\xE4ge:</p>\r\n"
    "  <ul>\r\n"
    "    <li>Vergewissern Sie sich, dass alle W\xF6rter richtig geschrieben sind.</li>\r\n"
    "    <li>Lassen Sie Satzzeichen weg, da diese als Suchbefehle interpretiert werden.</li>\r\n"
    "    <li>Probieren Sie andere oder allgemeinere Suchbegriffe.</li>\r\n"
    "  </ul>\r\n"
    "</div>\r\n";

// These names stand for the whole collection, so a search under them gets no category restriction
// from the library name.
bool IsWholeLibraryName(std::string_view Name) {
  return Name == "Bibliothek" || Name == "Quor" || Name == "Wikipedia";
}

// Warnings are markup already; whether their text is UTF-8 or 8-bit, it comes out in the page's
// character set.
std::string WarningsBox(const std::vector<std::string>& Warnings) {
  if (Warnings.empty()) return {};
  std::string box = "<div class=\"quorSRWarnings\">\r\n";
  for (const std::string& w : Warnings) box += "<p>" + Utf8ToXhtml(w) + "</p>\r\n";
  return box + "</div>\r\n";
}

// The search words (UTF-8, separated by blanks) that the highlighter can mark. A query word it
// cannot compile (one with "#" or "\xD7", say) marks nothing in any text, but would turn every
// sample, and the article behind each hit link, into the highlighter's error text.
std::string MarkableWords(std::string_view Words) {
  // Splits on single blanks, skips the empty pieces that repeated blanks leave, and rejoins the
  // kept words with one blank each: "a  b c" becomes "a b c" when all three compile, and "a c"
  // when b does not.
  std::string kept;
  std::size_t i = 0;
  while (i < Words.size()) {
    std::size_t end = Words.find(' ', i);
    if (end == std::string_view::npos) end = Words.size();
    const std::string_view word = Words.substr(i, end - i);
    if (!word.empty() && TQuorXHTMLParser::CompileQuery(word)) {
      if (!kept.empty()) kept += ' ';
      kept += word;
    }
    i = end + 1;
  }
  return kept;
}

}  // namespace

std::string ShortQueryMarkup(std::string_view Query) {
  constexpr std::size_t ShownBytes = 100;
  // The ellipsis is added only when the prefix shown is shorter than the query.
  const std::string_view shown = Utf8Prefix(Query, ShownBytes);
  return Utf8ToMarkup(shown) + (shown.size() < Query.size() ? "&#8230;" : "");
}

TQuorServerIndex::TQuorServerIndex(const TQuorLibraries& Set, TQuorGeneratorCategories& Categories)
    : Set_(Set), Categories_(Categories) {}

std::string TQuorServerIndex::SearchUrl(bool WithBase, int Start, int Count) const {
  return SearchUrlFor(WithBase, Start, Count, Params_.Tolerant, Display_);
}

std::string TQuorServerIndex::SearchUrlFor(bool WithBase, int Start, int Count, bool Tolerant,
                                           char Display, bool WithRestrict) const {
  // Parameters are joined with "&amp;" because the URL is written into markup. Each one is written
  // only when it differs from its default: a start below 0 omits s, page size 20 omits c, and
  // display 'b' omits o.
  std::string url;
  if (WithBase) {
    url = Params_.CategoryMode ? "/Wikipedia/T/" + LibraryUrlSegment(Params_.Restrict) + "?"
                               : "/" + LibraryUrlSegment(Params_.LibraryName) + "/0/Suche?";
  }
  // "&" in the query travels as "~", the form the router turns back.
  if (!Params_.QueryText.empty())
    url += "&amp;q=" + UrlEncodeParam(ReplaceChar(Params_.QueryText, '&', '~'));
  if (Start >= 0) url += "&amp;s=" + std::to_string(Start);
  if (Count != DefaultPageSize) url += "&amp;c=" + std::to_string(Count);
  if (Tolerant) url += "&amp;h=1";
  if (Params_.TitlesOnly) url += "&amp;lo=1";
  if (Display != 'b') url += std::string("&amp;o=") + Display;
  // In category mode the category is already in the path, so k is written only for searches.
  // Callers pass WithRestrict false where the link adds a restriction of its own.
  if (WithRestrict && !Params_.CategoryMode && !Params_.Restrict.empty())
    url += "&amp;k=" + UrlEncodeParam(Params_.Restrict);
  return url;
}

// A search without words: what to type, with examples that search this library.
std::string EmptyQueryBlock(std::string_view LibraryName) {
  const struct {
    const char* Query;  // UTF-8
    const char* What;   // markup
  } examples[] = {
      {"M\xC3\xBChle", "Seiten mit diesem Wort"},
      {"Apfel*",
       "W\xF6rter, die mit \xBB"
       "Apfel\xAB beginnen"},
      {"\"Stadtbrand von 1688\"", "genau diese Wortfolge"},
      {"M\xC3\xBChle | Br\xC3\xBC"
       "cke",
       "Seiten mit einem der W\xF6rter"},
  };
  std::string block =
      "<div class=\"quorSRNotFound\">\r\n"
      "  <p>Bitte geben Sie oben ein oder mehrere Suchw\xF6rter ein.</p>\r\n"
      "  <p>Beispiele:</p>\r\n"
      "  <ul>\r\n";
  for (const auto& example : examples) {
    block += "    <li>" +
             SearchLink(LibraryName, "&amp;q=" + UrlEncodeParam(example.Query),
                        Utf8ToMarkup(example.Query)) +
             " &#8211; " + example.What + "</li>\r\n";
  }
  return block + "  </ul>\r\n</div>\r\n";
}

TSearchPage TQuorServerIndex::BuildPage(const TSearchParams& Params) {
  TSearchPage page;
  Params_ = Params;
  Display_ = Params.Display == "i" ? 'i' : Params.Display == "c" ? 'c' : 'b';
  TQuorLibrary* index = Set_.IndexLibrary();
  if (index == nullptr) {
    // Without an index no category is known.
    if (Params.CategoryMode) page.Status = 404;
    return page;
  }
  // Rounded down to a multiple of DefaultPageSize within 20..100: C = 55 gives 40, C = 0 gives 20,
  // C = 500 gives 100.
  PageSize_ =
      std::min(100, std::max(DefaultPageSize, Params.C)) / DefaultPageSize * DefaultPageSize;
  if (Params.CategoryMode) {
    Start_ = std::max(0, Params.S);
  } else {
    // A search pages through at most MaxShownHits hits, so the start is capped at 400 - PageSize_
    // and aligned to a page: with 20 per page, S = 395 gives 380 and S = 47 gives 40. Category
    // listings page on without a cap.
    Start_ = std::min(MaxShownHits - PageSize_, std::max(0, Params.S));
    Start_ -= Start_ % PageSize_;
  }
  Total_ = 0;
  // An empty search text skips the tree and shows the examples; category mode needs no text.
  if (!Params.CategoryMode && Trim(Params.QueryText).empty()) {
    page.Content = EmptyQueryBlock(Params.LibraryName);
    return page;
  }
  try {
    TBoolTree tree(*index, Set_);
    tree.SetCategoryMode(Params.CategoryMode);
    tree.Deadline = Deadline;
    bool ok = false;
    if (Params.CategoryMode) {
      ok = tree.ListCategory(Params.Restrict, Params.FromText, Total_, PageSize_, Start_);
      if (!ok) page.Status = 404;
    } else {
      std::string restriction;
      // An explicit category other than "Wikipedia" restricts the search. Failing that, a library
      // outside the whole-collection names restricts to its own category. Image display ANDs the
      // image category onto either, or uses it alone.
      if (!Params.Restrict.empty() && Params.Restrict != "Wikipedia") {
        restriction = "cat:" + CategoryKey(Utf8ToPacked(Params.Restrict));
      } else if (!IsWholeLibraryName(Params.LibraryName)) {
        restriction = "cat:" + CategoryKey(Utf8ToPacked(Params.LibraryName));
      }
      if (Display_ == 'i') restriction += restriction.empty() ? "cat:bild" : "&cat:bild";
      ok = tree.Parse(Utf8ToCp1252(Params.QueryText), restriction, Params.TitlesOnly ? 0 : 3,
                      Params.Tolerant);
      // Only a parsed query is evaluated and ranked; on failure the tree's warnings are shown
      // instead.
      if (ok) {
        tree.Evaluate();
        tree.SortByRank();
      }
    }

    // In category mode this counts the listed page, and in a search all hits found. HitList and
    // NavigationBar slice these by Start_ themselves.
    const int hits = static_cast<int>(tree.Hits.size());
    TQuickString content;
    std::vector<std::string> warnings;
    if (Params.QueryCut)
      warnings.push_back("Die Suchanfrage war zu lang und wurde nach " +
                         std::to_string(MaxQueryBytes) + " Bytes gek\xFCrzt.");
    if (ok && tree.TimedOut) warnings.emplace_back(TimeoutText);
    // A query that does not parse shows its reasons and nothing else.
    if (!ok) warnings.insert(warnings.end(), tree.Warnings.begin(), tree.Warnings.end());
    content.Add(WarningsBox(warnings));
    std::string bar;
    if (ok && hits > 0) bar = NavigationBar(hits);
    if (!bar.empty()) {
      content.Add("<div class=\"quorSRNavbar\" id=\"quorSRNavbarTop\">\r\n" + bar + "</div>\r\n");
    }
    std::string category_items;
    // A parsed query without hits gets a not-found block; a failed parse shows only the warnings.
    if (ok && hits == 0) {
      if (Params.CategoryMode) {
        content.Add("<div class=\"quorSRNotFound\">\r\n  <p>Die Kategorie <b>" +
                    Utf8ToMarkup(Params.Restrict) +
                    "</b> enth\xE4lt keine Artikel.</p>\r\n</div>\r\n");
      } else {
        content.Add(NotFoundBlock);
      }
    } else if (ok) {
      content.Add("<div class=\"quorSRTitle\"><h2 class=\"quorTXul\">");
      if (Params.CategoryMode) {
        content.Add("Kategorie: " + Utf8ToMarkup(Params.Restrict));
        if (Total_ > 0) content.Add(" <small>(" + FormatThousands(Total_) + " Artikel)</small>");
      } else {
        content.Add(std::string("Suchergebnisse <small>(") +
                    (hits >= MaxShownHits ? "mehr als " : "") + FormatThousands(hits) +
                    " Treffer)</small>");
      }
      content.Add("</h2></div>");
      content.Add(HitList(tree, category_items));
      content.Add(CrLf);
    }
    // The refine box appears whenever the query parsed. Without hits HitList never runs, so the
    // box has no category links.
    if (ok) page.RefineHtml = RefineBox(category_items);
    if (!bar.empty()) {
      content.Add("<div class=\"quorSRNavbar\" id=\"quorSRNavbarBottom\">\r\n" + bar +
                  "</div>\r\n");
    }
    content.GetText(page.Content);
  } catch (...) {
    LogCurrentException("the search page");
    page.Content = ErrorText;
    page.RefineHtml.clear();
  }
  return page;
}

std::string TQuorServerIndex::NavigationBar(int HitCount) const {
  const bool category = Params_.CategoryMode;
  TQuickString bar;
  bar.SetCapacity(1000);
  bar.Add("  <table><tr><td>\r\n<span class=\"quorSRNavprev\">");
  const std::string back = std::string("Zur\xFC") + "ck";
  // Category pages go back one page, clamped at 0. Search starts are page multiples, so Start_ -
  // PageSize_ is the previous page.
  if (category && Start_ > 0) {
    bar.Add(Link(SearchUrl(true, std::max(0, Start_ - PageSize_), PageSize_), back));
  } else if (!category && Start_ >= 1) {
    bar.Add(Link(SearchUrl(true, Start_ - PageSize_, PageSize_), back));
  } else {
    bar.Add(back);
  }
  bar.Add("</span> ");
  if (!category) {
    // One numbered link per page, stopping at MaxShownHits or the hit count: 45 hits at 20 per
    // page give pages 1 to 3, with the current page left unlinked.
    for (int p = 1;; ++p) {
      const int first = (p - 1) * PageSize_;
      if (first >= MaxShownHits || first >= HitCount) break;
      if (first == Start_) {
        bar.Add("<span class=\"quorSRNavthis\">" + std::to_string(p) + "</span>\r\n");
      } else {
        bar.Add("<span class=\"quorSRNavnum\">" +
                Link(SearchUrl(true, first, PageSize_), std::to_string(p)) + "</span>\r\n");
      }
    }
  }
  bar.Add("<span class=\"quorSRNavnext\">");
  const std::string forward = "Vorw\xE4rts";
  // A full category page may have more entries behind it, so it links onward although the total is
  // unknown.
  if (Start_ + PageSize_ < HitCount || (category && HitCount == PageSize_)) {
    bar.Add(Link(SearchUrl(true, Start_ + PageSize_, PageSize_), forward));
  } else {
    bar.Add(forward);
  }
  bar.Add("</span> </td>\r\n");
  if (category) {
    bar.AddLine("<td>");
    bar.AddLine("  <form method=\"get\" action=\"/Wikipedia/T/" +
                LibraryUrlSegment(Params_.Restrict) + "\" accept-charset=\"utf-8\">");
    bar.AddLine("    <p><label>Anzeigen ab: <input type=\"text\" name=\"fr\" size=\"10\" value=\"" +
                Utf8ToMarkup(Params_.FromText) + "\" /></label>");
    bar.AddLine("    <input type=\"submit\" value=\"Los\" /></p>");
    bar.AddLine("  </form>");
    bar.AddLine("</td>");
  }
  // In category mode the hits count only the current page, so 20 hits from start 40 show 41 - 60.
  // A search stops at the page end or the last hit, so 45 hits from start 40 show 41 - 45.
  const int last = category ? HitCount + Start_ : std::min(Start_ + PageSize_, HitCount);
  bar.Add("<td>\r\n<p><span class=\"quorSRNavFromTo\">" + FormatThousands(Start_ + 1) +
          "&nbsp;-&nbsp;" + FormatThousands(last) + "</span></p></td>\r\n</tr></table>\r\n");
  std::string text;
  bar.GetText(text);
  return text;
}

std::string TQuorServerIndex::HitList(TBoolTree& Tree, std::string& CategoryItems) const {
  const bool category = Params_.CategoryMode;
  const int hit_count = static_cast<int>(Tree.Hits.size());
  TQuorServerCategories categories(Categories_);
  // The category links add a restriction of their own; a second "k" would not be read.
  categories.SearchQuery = SearchUrlFor(false, 0, PageSize_, Params_.Tolerant, Display_, false);
  TQuorXHTMLParser parser;
  parser.KeepCategories = true;
  TQuorPlusHTMLAnalyzer analyzer;
  // The highlighter and the article page read the words as UTF-8.
  const std::string highlight = MarkableWords(Cp1252ToUtf8(Tree.HighlightWords));

  // Category hits are the listed page itself; search hits are sliced to the current page.
  const int first = category ? 0 : Start_;
  const int end = category ? hit_count : std::min(Start_ + PageSize_, hit_count);
  if (first >= end) return "<p>&nbsp;</p><p>Es wurden keine passenden Seiten gefunden.</p>";

  TQuickString list;
  std::vector<std::string> thumbnails;
  list.AddLine("<div class=\"quorSRHits\">");
  parser.SnippetTokensAfterMatch = SampleTokensAfterMatch;
  for (int h = first; h < end; ++h) {
    const TQuorHit& hit = Tree.Hits[h];
    TQuorLibrary* library = Set_.Library(hit.LibraryNo);
    if (library == nullptr) continue;
    const int e = hit.EntryIndex;
    std::string caption, name, thumbnail;
    char letter = 0;
    const std::string lib_name = library->NameUTF8();
    std::string url;
    {
      // Only the directory needs the lock; contents are read and samples made without it, so
      // searches do not queue behind each other on a library's lock.
      TQuorLibraryLock lock(*library);
      // An entry index outside the directory skips the hit. In image display each hit adds only a
      // thumbnail, and the thumbnails become a four-column table after the list.
      if (e < 0 || e >= library->Count()) continue;
      caption = category ? library->EntryTitleHTML(e) : library->EntryNameHTML(e);
      letter = library->EntryNamespace(e);
      name = library->EntryName(e);
      url = EntryUrl(lib_name, letter, name);
      if (!highlight.empty()) url += "?hl=" + UrlEncodeParam(highlight);
      if (Display_ == 'i') {
        thumbnails.push_back(Thumbnail(Set_, *library, e, url));
        continue;
      }
      // A hit illustrated by a facsimile page links its thumbnail to that page.
      const std::string picture = library->EntryProperty(e, "i");
      thumbnail =
          Thumbnail(Set_, *library, e,
                    picture.starts_with("K/") ? EntryUrl(lib_name, 'K', picture.substr(2)) : url);
    }
    // Most hits match early: a small window first, the whole one only when the sample could
    // still change with more text.
    THitText text;
    // The second, larger read is also skipped once the deadline has passed, leaving the sample
    // made from the small window.
    const std::size_t first_window = std::min(SampleWindowBytes, FirstSampleWindowBytes);
    ReadHitText(*library, e, first_window, Deadline, text, HitTexts);
    std::string sample;
    parser.TextGoesOn = text.Cut;
    parser.Render(text.Window, highlight, sample, THighlightMode::hmSnippet);
    if (text.Cut && !parser.SnippetStopped && first_window < SampleWindowBytes &&
        std::chrono::steady_clock::now() < Deadline) {
      ReadHitText(*library, e, SampleWindowBytes, Deadline, text, HitTexts);
      parser.TextGoesOn = text.Cut;
      parser.Render(text.Window, highlight, sample, THighlightMode::hmSnippet);
    }
    // Taken now: rendering the title below sets it again.
    const std::string categories_attr =
        parser.CategoriesAttr.empty() ? text.CategoriesAttr : parser.CategoriesAttr;
    // Plus-HTML entries take their title from the text's own markup, others from the directory
    // caption; both are rendered with bold highlighting.
    const bool plus_html = library->Namespaces().ByLetter(letter).IsPlusHtml();
    std::string title;
    if (plus_html) {
      analyzer.SetHtml(text.Window);
      analyzer.Analyze(TQuorPlusHTMLAnalyzer::AnalyzeTitle);
      parser.Render(analyzer.Title, highlight, title, THighlightMode::hmBold);
    } else {
      parser.Render(caption, highlight, title, THighlightMode::hmBold);
    }

    list.AddLine("<div class=\"quorSRHit\">");
    list.Add(thumbnail);
    list.AddLine("<div class=\"quorSRHitText\">");
    list.Add("<h4>\r\n  <span class=\"quorSRHitTitle\">\r\n    " + Link(url, title) +
             "\r\n  </span>\r\n  <span class=\"quorSRHitLib\">[" +
             LibraryLink(lib_name, Utf8ToMarkup(library->NameUTF8())) + "]</span>\r\n</h4>\r\n");
    list.AddLine("<div class=\"quorSRHitSample\">");
    list.Add(sample);
    categories.AddFromAttribute(categories_attr);
    list.AddLine("</div>");
    list.AddLine("<div class=\"quorSRHitInfo\">");
    list.Add(plus_html ? library->EntryNameHTML(e)
                       : Utf8ToMarkup(library->NameUTF8()) + "/" + letter + "/" + caption);
    // The size is shown in units of 1024 bytes, at least 1: 500 bytes show 1k, 5000 bytes show 4k.
    // The "mehr als" prefix marks a text that was not read completely.
    list.Add(std::string(" - ") + (text.Complete ? "" : "mehr als ") +
             std::to_string(std::max<std::uint64_t>(1, text.Size / 1024)) + "k");
    list.Add("</div>\r\n</div>\r\n</div>\r\n");
  }
  list.AddLine("</div>");
  if (Display_ == 'i') list.Add(HtmlTable(thumbnails, 4, false));
  // The category links collected from all hits' attributes go back to BuildPage for the refine
  // box.
  CategoryItems = categories.CategoriesHtml();
  std::string text;
  list.GetText(text);
  return text;
}

std::string TQuorServerIndex::RefineBox(const std::string& CategoryItems) const {
  TQuickString box;
  box.AddLine("<div class=\"quorSRRefine\">");
  if (Params_.CategoryMode) {
    const std::string name = Utf8ToMarkup(Params_.Restrict);
    box.AddLine("<h3>Kategorie: " + name + "</h3>");
    box.AddLine("<div>");
    box.AddLine(Categories_.CategoryLinksHtml(name));
    box.AddLine("</div>");
  } else {
    box.AddLine("<h3>Suche verfeinern</h3>");
    box.AddLine("<div>");
    if (!Params_.QueryText.empty()) {
      box.AddLine("<ul>");
      box.AddLine("<li>" + ShortQueryMarkup(Params_.QueryText) + "</li>");
      box.AddLine("</ul>");
    }
    box.AddLine("<p>Optionen:</p>");
    box.AddLine("<ul>");
    const std::string& lib = Params_.LibraryName;
    // Each option links the same search with one setting changed: tolerance inverted, or display
    // 'i' switched to 'b'. Any other display, 'c' included, switches to 'i'.
    box.AddLine("<li>" +
                SearchLink(lib, SearchUrlFor(false, 0, PageSize_, !Params_.Tolerant, Display_),
                           Params_.Tolerant ? "Exakt" : "Schreibweisentolerant") +
                "</li>");
    box.AddLine(
        "<li>" +
        SearchLink(lib,
                   SearchUrlFor(false, 0, PageSize_, Params_.Tolerant, Display_ == 'i' ? 'b' : 'i'),
                   Display_ == 'i' ? "Volltext und Bilder" : "Nur Bilder") +
        "</li>");
    box.AddLine("</ul>");
    if (!CategoryItems.empty()) {
      box.AddLine("<p>Einschr\xE4nken auf Kategorien:</p>");
      box.AddLine("<ul>");
      box.Add(CategoryItems);
      box.AddLine("</ul>");
    }
    box.AddLine("</div>");
  }
  box.AddLine("</div>");
  std::string text;
  box.GetText(text);
  return text;
}

}  // namespace quor
