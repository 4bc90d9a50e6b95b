/*
 * Builds every served page as one XHTML document. BuildPage writes the head: style sheets, the
 * OpenSearch link, the suggestion script and, for Wikipedia entries, the script variables and
 * style sheets from WriteWikipediaHead. It follows with a top bar holding BuildSearchForm's form
 * or caller-supplied markup, a left column with the library menu, categories and menu markup, the
 * request's Content in the middle, and a footer. The finished text then passes through
 * ReplacePlaceholders, which swaps each "{{name}}" marker for a value from PlaceholderValue, such
 * as the site URL or a total over Libraries.
 */
#include "server/QuorServerMasterTemplate.h"

#include "containers/ZZZQuickString.h"
#include "library/QuorLibraries.h"
#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "render/ZZZXMLParser.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZRegExpr.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

constexpr const char* XhtmlDoctype =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">";
constexpr const char* XhtmlRoot =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"de\" xml:lang=\"de\">";

// A library name as the library segment of a link, encoded like an entry name.

void AddLines(TQuickString& Page, std::initializer_list<std::string_view> Lines) {
  for (std::string_view line : Lines) Page.AddLine(line);
}

// Writes the menu box of a data library: a heading and a first item linking to its main page, one
// item per namespace letter 'M', 'T', 'I' and 'L' whose name is non-empty, a portals item for
// Wikipedia libraries, and the random-article item in every case.
void AddLibraryMenu(TQuickString& Page, TQuorLibrary& Library) {
  const std::string lib = Library.NameUTF8();
  const std::string caption = Utf8ToMarkup(Library.NameUTF8());
  auto ns = [&](char letter) { return Library.NamespaceName(letter); };
  auto item = [&](const std::string& link) { Page.AddLine("            <li>" + link + "</li>"); };

  Page.AddLine("     <div class=\"quorFLMenuBox\">");
  Page.AddLine("     <h2>" + EntryLink(lib, '-', "Hauptseite", "", caption, "") + "</h2>");
  AddLines(Page, {"     <div>", "       <ul class=\"quorFLMenu\">"});
  Page.AddLine("         <li>" + EntryLink(lib, '-', "Hauptseite", "", "Hauptseite", "") + "</li>");
  if (!ns('M').empty()) item(EntryLink(lib, 'W', ns('M'), "", XmlEscape(ns('M')), ""));
  // The 'T' item points into the "Wikipedia" library, with this library's name packed as the entry
  // title, not into the library itself.
  if (!ns('T').empty())
    item(EntryLink("Wikipedia", 'T', Utf8ToPacked(Library.NameUTF8()), "", XmlEscape(ns('T')), ""));
  if (!ns('I').empty()) item(SearchLink(lib, "o=i", XmlEscape(ns('I'))));
  if (!ns('L').empty()) item(EntryLink(lib, 'L', "Faksimiles", "", XmlEscape(ns('L')), ""));
  if (Library.IsWikipedia())
    item(EntryLink(lib, 'B', "Portal:Wikipedia nach Themen", "", "Portale", ""));
  item(EntryLink(lib, '0', "Zufall", "", "Zuf\xE4lliger Artikel", ""));
  AddLines(Page, {"         </ul>", "       </div>", "     </div>"});
}

}  // namespace

std::string BuildSearchForm(std::string_view LibraryName, std::string_view QueryText,
                            std::string_view Restrict, bool RequestHadK, bool Tolerant,
                            bool TitlesOnly) {
  // The query is a parameter value: a "#" in it must not end the link's URL.
  std::string ext_query = "m=1";
  // "&amp;" is used because the query string lands inside an href attribute. A '&' in the query
  // becomes '~' before encoding, so "a&b" with Tolerant set gives "m=1&amp;q=", the encoding of
  // "a~b", then "&amp;h=1".
  if (!QueryText.empty())
    ext_query += "&amp;q=" + UrlEncodeParam(ReplaceChar(std::string(QueryText), '&', '~'));
  if (Tolerant) ext_query += "&amp;h=1";
  if (TitlesOnly) ext_query += "&amp;lo=1";

  std::string where;
  // Restrict wins unless it is empty or "Bibliothek"; otherwise a library name other than the
  // three generic ones is used. For example, an empty Restrict and LibraryName "Meyers" give where
  // "Meyers" and an extra "Nur in Meyers" button.
  if (!Restrict.empty() && Restrict != "Bibliothek") {
    where = Utf8ToMarkup(Restrict);
  } else if (LibraryName != "Bibliothek" && LibraryName != "Quor" && LibraryName != "Wikipedia") {
    where = Utf8ToMarkup(LibraryName);
  }

  TQuickString form;
  form.AddLine("<div class=\"quorSF\">");
  // The form always submits to the Wikipedia search path; the checked "k" button carries the
  // scope.
  form.AddLine(
      "      <form method=\"get\" action=\"/Wikipedia/0/Suche\" accept-charset=\"utf-8\">");
  form.AddLine("        <div class=\"quorSFQuorOnline\">");
  form.AddLine(
      "          <label><input type=\"checkbox\" name=\"zo\" value=\"1\" />Quorweb online "
      "durchsuchen</label>");
  form.AddLine("        </div>");
  form.AddLine("        <div class=\"quorSFExt\">");
  form.AddLine("          " + Link("/Wikipedia/0/Profisuche?" + ext_query, "Erweiterte Suche"));
  form.AddLine("        </div>");
  form.AddLine("        <div class=\"quorSFInput\">");
  form.AddLine(
      "           <label><span class=\"quorHidden\">Suchbegriffe</span><input type=\"text\" "
      "name=\"q\" value=\"" +
      Utf8ToMarkup(QueryText) + "\" size=\"50\" /></label>");
  form.AddLine("           <input type=\"submit\" value=\"Suche\" />");
  form.AddLine("        </div>");
  // The Wikipedia button is preselected when there is no narrower scope or the scope is Wikipedia
  // itself; the narrower button is preselected only when the request had a "k".
  const bool wikipedia_checked = where.empty() || where == "Wikipedia";
  form.AddLine("        <div class=\"quorSFWhere\">");
  form.AddLine(
      std::string("          <label><input type=\"radio\" name=\"k\" value=\"Wikipedia\" ") +
      (wikipedia_checked ? "checked=\"checked\" " : "") + "/>&nbsp;Wikipedia</label>");
  if (!where.empty() && where != "Wikipedia") {
    // where is already converted by Utf8ToMarkup and serves both as the button's value and as its
    // label text.
    form.AddLine("          <label><input type=\"radio\" name=\"k\" value=\"" + where + "\" " +
                 (RequestHadK ? "checked=\"checked\" " : "") + "/>&nbsp;Nur in " + where +
                 "</label>");
  }
  form.AddLine("        </div>");
  form.AddLine("      </form>");
  form.AddLine("    </div>");
  std::string text;
  form.GetText(text);
  return text;
}

// Appends each line with CR LF. The "lt IE 7" conditional comment opens in one entry and closes at
// "<![endif]-->" in the next, so those two entries must stay adjacent and in order.
void WriteWikipediaHead(std::string& Buffer, std::string_view Title) {
  const std::string title(Title);
  const std::string lines[] = {
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"/wpmain.css\" />",
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"/wpcommon.css\" />",
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"/wpgen.css\" />",
      "<!--[if lt IE 5.5000]><style type=\"text/css\">@import "
      "\"/wpIE50Fixes.css\";</style><![endif]-->",
      "<!--[if IE 5.5000]><style type=\"text/css\">@import "
      "\"/wpIE55Fixes.css\";</style><![endif]-->",
      "<!--[if IE 6]><style type=\"text/css\">@import \"/wpIE60Fixes.css\";</style><![endif]-->",
      "<!--[if IE 7]><style type=\"text/css\">@import \"/wpIE70Fixes.css\";</style><![endif]-->",
      "<!--[if lt IE 7]><script type=\"text/javascript\" src=\"/wpIEFixes.js\"></script>",
      "<meta http-equiv=\"imagetoolbar\" content=\"no\" /><![endif]-->",
      "<script type=\"text/javascript\">",
      "\t\t\tvar skin = \"monobook\";",
      "\t\t\tvar stylepath = \"/\";",
      "\t\t\tvar wgArticlePath = \"A/$1\";",
      "\t\t\tvar wgScriptPath = \"\";",
      "\t\t\tvar wgServer = \"http://localhost:8080\";",
      "\t\t\tvar wgCanonicalNamespace = \"\";",
      "\t\t\tvar wgCanonicalSpecialPageName = false;",
      "\t\t\tvar wgNamespaceNumber = 0;",
      "\t\t\tvar wgPageName = \"" + title + "\";",
      "\t\t\tvar wgTitle = \"" + title + "\";",
      "\t\t\tvar wgAction = \"view\";",
      "\t\t\tvar wgRestrictionEdit = [];",
      "\t\t\tvar wgRestrictionMove = [];",
      "\t\t\tvar wgArticleId = 0;",
      "\t\t\tvar wgIsArticle = true;",
      "\t\t\tvar wgUserName = null;",
      "\t\t\tvar wgUserLanguage = \"de\";",
      "\t\t\tvar wgContentLanguage = \"de\";",
      "\t\t</script>",
      "\t\t<script type=\"text/javascript\" src=\"/wpwikibits.js\"><!-- --></script>",
      "\t\t<script type=\"text/javascript\" src=\"/wpgen.js\"><!-- --></script>",
  };
  for (const std::string& line : lines) {
    Buffer += line;
    Buffer += "\r\n";
  }
}

std::string TQuorRequestData::BuildPage() const {
  std::string title_text;
  // The entry's HTML name exists only with a library and an entry. An explicit Title replaces it
  // in <title>, but the entry name still feeds the keywords and the Wikipedia head.
  if (Library && EntryIndex >= 0) title_text = Library->EntryNameHTML(EntryIndex);
  const std::string& own_title = !Title.empty() ? Title : title_text;
  const std::string page_title = own_title.empty() ? "Quorweb" : own_title + " - Quorweb";
  const std::string search_library = Library ? Library->NameUTF8() : "";
  // The Wikipedia head and the onload call near the end of the body are written together, only for
  // an entry of a Wikipedia library.
  const bool wiki_head = Library && Library->IsWikipedia() && EntryIndex >= 0;
  std::string keywords;
  // Commas in the title become blanks so the keywords stay one comma-separated list: "Berlin,
  // Mitte" gives "Berlin  Mitte, Volltext".
  if (!title_text.empty()) keywords = ReplaceChar(title_text, ',', ' ') + ", ";
  keywords += "Volltext";

  TQuickString page;
  // Reserves room for the content plus 16 KB for the frame. The head below names /quorPage.css,
  // /opensearch.xml and /quorSuggest.js as literal strings, which must match the paths in
  // QuorServerAssets.h.
  page.SetCapacity(static_cast<int>(Content.size()) + 16384);
  // The OpenSearch description and the suggestion script of the search box follow the style
  // sheet.
  AddLines(page, {XhtmlDoctype, XhtmlRoot, "  <head>",
                  "    <link rel=\"stylesheet\" type=\"text/css\" href=\"/Main.css\" />",
                  "    <link rel=\"stylesheet\" type=\"text/css\" href=\"/quorPage.css\" />",
                  "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />",
                  "    <link rel=\"search\" type=\"application/opensearchdescription+xml\" "
                  "href=\"/opensearch.xml\" title=\"Quorweb\" />",
                  "    <script type=\"text/javascript\" src=\"/quorSuggest.js\"></script>",
                  "    <!--[if IE 6]><style type=\"text/css\">@import "
                  "\"/quorIE60Fixes.css\";</style><![endif]-->"});
  // Inserted after Main.css and the page style sheet, so the Wikipedia style sheets come after
  // them.
  if (wiki_head) {
    std::string head;
    WriteWikipediaHead(head, title_text);
    page.Add(head);
  }
  // Declares iso-8859-1; literal bytes in this file such as \xE4 are Latin-1 to match.
  page.AddLine("    <meta http-equiv=\"Content-Type\" content=\"text/html;charset=iso-8859-1\" />");
  page.AddLine("    <meta name=\"keywords\" content=\"" + keywords + "\" />");
  page.AddLine("    <title>" + page_title + "</title>");
  // The first link of every page leads past the top bar and the menu to the content.
  AddLines(page, {"  </head>", "  <body>",
                  "<div class=\"quorSkip\"><a href=\"#quorMFMiddle\">Zum Inhalt</a></div>",
                  "<div id=\"quorWR\">", "<!-- begin TopFrame -->", "<div id=\"quorTF\">",
                  "  <div id=\"quorTFLeft\">"});
  page.AddLine(std::string("    <h1><a href=\"") + PublicSiteUrl + "\">Quorweb online</a></h1>");
  AddLines(page,
           {"  </div>", "  <div id=\"quorTFRight\">", "  </div>", "  <div id=\"quorTFMiddle\">"});
  // HideSearchBox drops the search area. Otherwise TopBarHtml, when set, replaces the default
  // form, which gets this library's name, an empty query and no restriction.
  if (!HideSearchBox) {
    if (!TopBarHtml.empty()) {
      page.Add(TopBarHtml);
    } else {
      page.Add("    " + BuildSearchForm(search_library, "", "", false, false, false));
    }
  }
  page.Add(
      "  </div>\r\n</div>\r\n<!-- end TopFrame -->\r\n\r\n<!-- begin MainFrame -->\r\n"
      "<div id=\"quorMF\">\r\n");
  AddLines(page, {"  <!-- begin MainFrameLeft -->", "  <div id=\"quorMFLeft\">"});
  // The library menu is written only for libraries of kind lkData.
  if (Library && Library->Kind() == TLibraryKind::lkData) AddLibraryMenu(page, *Library);
  // Categories show only on pages without a query that have category items.
  if (Query.empty() && !CategoriesHtml.empty()) {
    AddLines(page, {"      <!-- google_ad_section_start -->", "     <div class=\"quorSRRefine\">",
                    "       <h3>Kategorien dieser Seite</h3>", "       <div>", "         <ul>"});
    page.Add(CategoriesHtml);
    AddLines(page, {"         </ul>", "       </div>", "     </div>",
                    "      <!-- google_ad_section_end -->"});
  }
  page.Add(LeftMenuHtml);
  AddLines(page, {"  </div>", "  <!-- end MainFrameLeft -->"});
  // This id is the target of the skip link at the start of the body; renaming one breaks the
  // other.
  page.Add("  <!-- begin MainFrameMiddle -->\r\n  <div id=\"quorMFMiddle\">\r\n");
  if (!TopNotice.empty())
    AddLines(page, {"    <div id=\"quorMFTopNotice\">", TopNotice, "    </div>"});
  page.Add("    <div class=\"quorCO\" id=\"" + ContentId + "\">\r\n\r\n\r\n");
  page.Add("      <!-- begin content -->\r\n      <!-- google_ad_section_start -->\r\n");
  page.Add(Content);
  page.Add("      <!-- google_ad_section_end -->\r\n      <!-- end content -->\r\n\r\n\r\n");
  page.Add("      <div class=\"quorMFClear\"><!-- --></div>\r\n    </div>\r\n\r\n");
  AddLines(page, {"    <div id=\"quorCH4\"></div>", "  </div>",
                  "  <div class=\"quorMFClear\"><!-- --></div>", "  <!-- end MainFrameMiddle -->",
                  "</div>"});
  page.Add("\r\n<!-- end MainFrame -->\r\n\r\n");
  AddLines(page,
           {"<div id=\"quorFO\">", "  <ul>", "    <li id=\"quorFOFirst\">QuorReader 2.0.13</li>"});
  page.AddLine("    <li>" + Link(PublisherUrl, "Vandrel") + "</li>");
  page.AddLine("    <li>" + EntryLink("Wikipedia", '-', "Impressum.html", "", "Impressum", "") +
               "</li>");
  AddLines(page, {"  </ul>", "</div>"});
  page.Add("</div>\r\n");
  // runOnloadHook is called only if a loaded script defined it, so without wpwikibits.js the line
  // raises no script error.
  if (wiki_head)
    page.AddLine(
        "<script type=\"text/javascript\">if (window.runOnloadHook) runOnloadHook();</script>");
  page.Add("    <div id=\"quorCH2\"></div>\r\n  </body>\r\n</html>\r\n");

  std::string text;
  page.TakeText(text);
  // Placeholders are replaced in the finished page, so markers in the frame, Content, TopBarHtml
  // or the menus are all filled in.
  return ReplacePlaceholders(std::move(text));
}

std::string TQuorRequestData::ReplacePlaceholders(std::string Page) const {
  // Most pages hold no marker; they skip the regular expression.
  if (Page.find("{{") == std::string::npos) return Page;
  try {
    TBigString big;
    big.SetCapacity(2 * Page.size() + 10000);
    big.SetText(Page);
    big.OnReplace = [this](std::string_view Marker) { return PlaceholderValue(Marker); };
    // The pattern takes "{{", then any characters but "}", then "}}". "{{totalarticlecount}}" is
    // one match and is handed whole, braces included, to PlaceholderValue.
    big.ReplaceRegex("[{][{][^}]*[}][}]");
    return big.GetText();
  } catch (const std::exception&) {
    return Content;
  }
}

std::string TQuorRequestData::PlaceholderValue(std::string_view Marker) const {
  // Guards the brace stripping below. A marker that does not parse as a tag, or names none of the
  // values listed, is put back unchanged.
  if (Marker.size() < 4) return std::string(Marker);
  RXMLTag tag;
  if (!TXMLParser::ParseTag(Marker.substr(2, Marker.size() - 4), tag, false))
    return std::string(Marker);
  // Without a library set, every count is 0, still formatted by FormatThousands64.
  const TQuorLibraries* set = Libraries;
  if (tag.Name == "pwebsite") return PublicSiteUrl;
  if (tag.Name == "totalarticlecount") return FormatThousands64(set ? set->ArticleTotal() : 0);
  if (tag.Name == "totalimagecount") return FormatThousands64(set ? set->ImageTotal() : 0);
  if (tag.Name == "totalpagecount") return FormatThousands64(set ? set->PageTotal() : 0);
  if (tag.Name == "totalfacscount") return FormatThousands64(set ? set->FacsimileTotal() : 0);
  if (tag.Name == "totallibcount") return FormatThousands64(set ? set->DataLibraryCount() : 0);
  return std::string(Marker);
}

}  // namespace quor
