/*
 * Builds the content area of one entry's page from the library's stored markup. BuildArticle reads
 * the entry text, removes the notoc marker, the meta boxes and the categories attribute,
 * optionally marks search words through TQuorXHTMLParser, and assembles headline, hierarchy box,
 * text, children box and footer into one TQuickString. Each helper returns a markup fragment,
 * empty when there is nothing to show. For each article a TQuorServerCategories is built from
 * Categories_ to turn the categories attribute into list items and a licence line.
 */
#include "render/QuorServerArticle.h"

#include <vector>

#include "categories/QuorServerCategories.h"
#include "containers/ZZZQuickString.h"
#include "library/QuorUtil.h"
#include "render/QuorXHTMLParser.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

constexpr std::string_view CrLf = "\r\n";
constexpr std::size_t LabelLength = 30;

// A link to entry Index captioned with its title.
std::string TitleLink(TQuorLibrary& Library, int Index) {
  return EntryLink(Library.NameUTF8(), Library.EntryNamespace(Index), Library.EntryName(Index), {},
                   Library.EntryTitleHTML(Index));
}

// TruncateAtWord on markup: a label without blanks may be cut inside a character reference,
// which would leave a bare "&" in the page, so such a cut moves before the reference.
std::string TruncateLabel(const std::string& Markup) {
  std::string Label = TruncateAtWord(Markup, LabelLength);
  // A label that fits is returned as TruncateAtWord gave it; only a cut label ends in " ..." and
  // needs the reference check below.
  if (Markup.size() <= LabelLength) return Label;
  const std::size_t Kept = Label.size() - 4;  // without " ..."
  // Searches back from the last kept character. Example: Kept 10 and label "abcdef&amp ...": the
  // "&" is at 6 and no ";" lies before 10, so characters 6..9 go and the label becomes "abcdef
  // ...".
  const std::size_t Amp = Label.rfind('&', Kept == 0 ? 0 : Kept - 1);
  if (Amp != std::string::npos && Amp < Kept && Label.find(';', Amp) >= Kept) {
    Label.erase(Amp, Kept - Amp);
  }
  return Label;
}

}  // namespace

std::string TQuorServerArticle::FooterLine(std::string_view Label, std::string_view Value) {
  std::string Line =
      "  <div class=\"quorCOFooterLine\">\r\n    <div class=\"quorCOFooterLineLeft\">";
  Line += Label;
  Line += "</div>\r\n    <div class=\"quorCOFooterLineRight\">";
  Line += Value;
  Line += "</div>\r\n  </div>\r\n";
  return Line;
}

std::string TQuorServerArticle::WikipediaSource(TQuorLibrary& Library, int Index) const {
  const char Letter = Library.EntryNamespace(Index);
  // Only article, B and image entries get a source line; any other namespace yields an empty
  // string and so no footer line.
  if (Letter != 'A' && Letter != 'B' && Letter != 'I') return {};
  const std::string NameHtml = Library.EntryNameHTML(Index);
  std::string Url(EncyclopediaBase);
  if (Letter == 'I') {
    // Image names keep their blanks; article names get underscores. The URL is built from the
    // UTF-8 form of the name, while the link text keeps the name's markup.
    Url += "/wiki/Bild:" + UrlEncode(XhtmlToUtf8(NameHtml));
  } else {
    Url += "/wiki/" + UrlEncode(XhtmlToUtf8(ReplaceChar(NameHtml, ' ', '_')));
  }
  const std::string ArticleLink = "<a href=\"" + XmlEscape(Url) + "\">" + NameHtml + "</a>";
  const std::string HistoryLink =
      EntryLink("Wikipedia", 'Q', Library.EntryName(Index), {}, "Versionsgeschichte");
  std::string Source = Letter == 'I' ? ArticleLink : "Artikel " + ArticleLink;
  // The literal is split because "d" and "e" are hex digits and would otherwise extend the \xE4
  // escape.
  Source +=
      " aus der freien Enzyklop\xE4"
      "die Wikipedia mit dieser ";
  Source += HistoryLink;
  return Source;
}

std::string TQuorServerArticle::BuildPrevNext(TQuorLibrary& Library, int Index) const {
  const char Letter = Library.EntryNamespace(Index);
  const TLibNamespace& Ns = Library.Namespaces().ByLetter(Letter);
  if (!Ns.AnyOf(ReadingOrderNamespaces)) return {};
  // Namespaces B and M show fixed words instead of the neighbours' names.
  const bool FixedLabels = Letter == 'B' || Letter == 'M';

  // The label source of neighbour e; false when there is no neighbour to link. Facsimile pages
  // are labelled with their page numbers, and a page without one is not linked.
  auto Neighbour = [&](int e, std::string& Source) {
    if (e < 0) return false;
    if (Ns.IsFacsimile()) {
      Source = NumberSuffix(Library.EntryName(e));
      return Source != "0";
    }
    Source = Library.EntryName(e);
    return true;
  };
  auto NeighbourLink = [&](int e, std::string_view Rel, const std::string& Label) {
    // EntryLink puts its own blank before the attributes as well.
    const std::string Attributes =
        " title=\"" + Library.EntryTitleHTML(e) + "\" rel=\"" + std::string(Rel) + "\"";
    return EntryLink(Library.NameUTF8(), Library.EntryNamespace(e), Library.EntryName(e),
                     Attributes, Label);
  };

  std::string Result;
  std::string Source;
  const int Prev = Library.PrevEntry(Index);
  if (Neighbour(Prev, Source)) {
    const std::string Label =
        FixedLabels ? std::string("Zur\xFC") + "ck" : TruncateLabel(PackedToXhtml(Source));
    Result = NeighbourLink(Prev, "prev", "&lt;&lt; " + Label);
    Result += CrLf;
  }
  const int Next = Library.NextEntry(Index);
  if (Neighbour(Next, Source)) {
    // The separator goes in only when a previous link was written, so a lone next link has no
    // leading " | ".
    if (!Result.empty()) Result += " | ";
    const std::string Label =
        FixedLabels ? std::string("Vorw\xE4rts") : TruncateLabel(PackedToXhtml(Source));
    Result += "    ";
    Result += NeighbourLink(Next, "next", Label + " &gt;&gt;");
  }
  return Result;
}

std::string TQuorServerArticle::BuildHierarchyBox(TQuorLibrary& Library, int Index) const {
  const TXTree& Tree = Library.Tree();
  const int Node = Library.EntryTreeNode(Index);
  std::string Items;
  // Sibling 0 means none; Tree.Value turns a node into its entry index.
  if (const int s = Tree.PrevSibling(Node); s != 0) {
    Items += "<li class=\"quorHESibling\">" + TitleLink(Library, Tree.Value(s)) + "</li>\r\n";
  }
  Items += "<li>" + Library.EntryTitleHTML(Index) + "</li>\r\n";
  if (const int s = Tree.NextSibling(Node); s != 0) {
    Items += "<li class=\"quorHESibling\">" + TitleLink(Library, Tree.Value(s)) + "</li>\r\n";
  }
  // The innermost list holds the previous sibling, the entry itself unlinked, and the next
  // sibling.
  std::string Box = "<ul class=\"quorHELeaf\">" + Items + "</ul>";

  // Every step goes one level up, so a sound tree ends within Count steps; the bound keeps a
  // damaged one from looping.
  int Cur = Index;
  for (int Steps = 0; Steps < Library.Count(); ++Steps) {
    const int Parent = Library.ParentEntry(Cur);
    // A self-parent or a parent at index 0 or below ends the walk, so entry 0 is never listed as
    // an ancestor.
    if (Parent == Cur || Parent <= 0) break;
    // Each ancestor wraps the box built so far, so the outermost ancestor ends outermost. Example:
    // entry 7 under 3 under 1 gives 1 › 3 › leaf list.
    Box = "  <ul><li>" + TitleLink(Library, Parent) + Box + "</li></ul>\r\n";
    Cur = Parent;
    // A depth-0 ancestor is the top; it is added and the walk stops.
    if (Library.EntryDepth(Cur) == 0) break;
  }
  return "<div class=\"quorHEParents\">\r\n<ul><li>" + Box + "</li></ul>\r\n</div>";
}

std::string TQuorServerArticle::BuildChildrenBox(TQuorLibrary& Library, int Index) const {
  const int Node = Library.EntryTreeNode(Index);
  // Node 0 or below means the entry has no place in the tree.
  if (Node <= 0) return {};
  const TXTree& Tree = Library.Tree();
  // Sibling chains of a sound tree hold fewer nodes than the tree; the bound guards damaged ones.
  const int MaxNodes = Tree.NodeCount();
  auto ChildrenOf = [&](int Parent) {
    std::vector<int> Nodes;
    for (int c = Tree.FirstChild(Parent); c != 0 && static_cast<int>(Nodes.size()) < MaxNodes;
         c = Tree.NextSibling(c)) {
      Nodes.push_back(c);
    }
    return Nodes;
  };
  const std::vector<int> Children = ChildrenOf(Node);
  if (Children.empty()) return {};
  std::vector<std::vector<int>> Grandchildren;
  std::size_t GrandchildCount = 0;
  for (const int c : Children) {
    Grandchildren.push_back(ChildrenOf(c));
    GrandchildCount += Grandchildren.back().size();
  }
  // Grandchildren are listed when there are few of them, in absolute terms or against the
  // children; then the children stand out in bold.
  const bool ShowSub =
      GrandchildCount > 0 && (GrandchildCount < Children.size() || GrandchildCount < 200);

  TQuickString Out;
  Out.AddLine("<div class=\"quorTRNavBottom\">");
  Out.AddLine("  <ul>");
  for (std::size_t i = 0; i < Children.size(); ++i) {
    std::string Link = TitleLink(Library, Tree.Value(Children[i]));
    if (ShowSub) Link = "<b>" + Link + "</b>";
    if (!ShowSub || Grandchildren[i].empty()) {
      Out.AddLine("    <li>" + Link + "</li>");
      continue;
    }
    Out.AddLine("    <li>" + Link);
    Out.AddLine("      <ul>");
    for (const int g : Grandchildren[i]) {
      Out.AddLine("        <li>" + TitleLink(Library, Tree.Value(g)) + "</li>");
    }
    Out.AddLine("      </ul>");
    Out.AddLine("</li>");
  }
  Out.AddLine("  </ul>");
  Out.AddLine("</div>");
  std::string Text;
  Out.GetText(Text);
  return Text;
}

bool TQuorServerArticle::BuildArticle(TQuorLibrary& Library, int Index, std::string_view Highlight,
                                      std::string& Body, std::string& ContentClass,
                                      std::string& CategoryItems, TDateTime& LastModified) const {
  // Outputs are cleared before anything can fail, so a false return leaves them empty;
  // LastModified is not reset.
  Body.clear();
  ContentClass.clear();
  CategoryItems.clear();
  try {
    std::string Text;
    if (!Library.ReadEntryString(Index, Text, LastModified)) return false;
    const char Letter = Library.EntryNamespace(Index);
    const TLibNamespace& Ns = Library.Namespaces().ByLetter(Letter);
    std::string Inner;

    bool NoToc = false;
    // The marker only matters in tree namespaces; cutting it keeps it out of the shown text and
    // suppresses the children box below.
    if (Ns.IsTree() && FindText(Text, "<notoc/>") != std::string::npos) {
      NoToc = true;
      CutBetween(Text, "<notoc", "/>", Text, Inner);
    }

    std::string Source, Permalink, Facsimiles;
    if (Library.IsWikipedia()) {
      // Encyclopedia articles carry no boxes of their own; their source is the encyclopedia.
      Source = WikipediaSource(Library, Index);
    } else if (Text.find("quorTX") != std::string::npos) {
      // The boxes are rare; one search for their common part ("q" is a rare letter) spares
      // three scans of the whole text.
      CutBetween(Text, "<div class=\"quorTXCite\">", "</div>", Text, Source);
      CutBetween(Text, "<div class=\"quorTXPermalink\">", "</div>", Text, Permalink);
      CutBetween(Text, "<div class=\"quorTXFacsimiles\">", "</div>", Text, Facsimiles);
    }

    // The attribute is removed from the text either way; its unescaped value feeds the categories
    // and the licence line.
    CutBetween(Text, "<categories all=\"", "\"/>", Text, Inner);
    TQuorServerCategories Categories(Categories_);
    Categories.AddFromAttribute(XmlUnescape(Inner));
    CategoryItems = Categories.CategoriesHtml();
    const std::string License = Categories.LicenceHtml();

    // Highlighting runs after the boxes are cut out, so marks never reach the footer.
    if (!Highlight.empty()) {
      TQuorXHTMLParser Highlighter;
      std::string Html;
      Highlighter.Render(Text, Highlight, Html, THighlightMode::hmHighlight);
      Text = std::move(Html);
    }

    if (Ns.IsImage() || Ns.IsImageStyle()) {
      ContentClass = "quorCOImage";
    } else if (Ns.IsFacsimile()) {
      ContentClass = "quorCOFacsimile";
    } else if (Ns.IsSigel()) {
      ContentClass = "quorCOSigel";
    } else {
      ContentClass = "quorCOText";
    }

    TQuickString Out;
    // The extra 4096 bytes leave room for the surrounding headline, boxes and footer.
    Out.SetCapacity(static_cast<int>(Text.size()) + 4096);
    const std::string PrevNext = "<p>" + BuildPrevNext(Library, Index) + "</p>";
    Out.AddLine("<div class=\"quorCOHeadline\">");
    // Tree entries put prev/next in the headline and the hierarchy in the header; other entries
    // put prev/next in the header.
    if (Library.EntryTreeNode(Index) != 0) {
      Out.AddLine(PrevNext);
      Out.AddLine("<h1>&nbsp;</h1>");
      Out.AddLine("</div>");
      Out.AddLine("<div class=\"quorCOHeader\">");
      Out.AddLine(BuildHierarchyBox(Library, Index));
      Out.AddLine("</div>");
    } else {
      Out.AddLine("<div class=\"quorCOHeader\">");
      Out.AddLine(PrevNext);
      Out.AddLine("</div>");
      Out.AddLine("<h1>&nbsp;</h1>");
      Out.AddLine("</div>");
    }

    Out.AddLine("<div class=\"quorCOMain\">");
    // Image and text namespaces get the entry name as a visible heading above the text.
    if (Ns.IsImage() || Ns.IsText()) {
      Out.AddLine("  <h2 class=\"quorTXul\">" + PackedToXhtml(Library.EntryName(Index)) + "</h2>");
    }
    Out.AddLine(Text);
    if (!NoToc && Ns.IsTree()) Out.Add(BuildChildrenBox(Library, Index));
    Out.AddLine("</div>");

    std::string Footer;
    // Footer lines keep a fixed order, and the footer block is written only when at least one line
    // exists.
    if (!Source.empty()) Footer += FooterLine("Quelle:", Source);
    if (!Permalink.empty()) Footer += FooterLine("Permalink:", Permalink);
    if (!Facsimiles.empty()) Footer += FooterLine("Faksimiles:", Facsimiles);
    if (!License.empty()) Footer += FooterLine("Lizenz:", License);
    if (!Footer.empty()) {
      Out.AddLine("<div class=\"quorCOFooter\">");
      Out.Add(Footer);
      Out.AddLine("</div>");
    }
    Out.TakeText(Body);
    return true;
  } catch (...) {
    LogCurrentException("the article page");
    Body.clear();
    ContentClass.clear();
    CategoryItems.clear();
    return false;
  }
}

}  // namespace quor
