/*
 * Parses an HTML page with libxml2 in recovering mode and writes its body back as restricted
 * XHTML. THtmlDocument owns the parsed tree, counts the parser's repairs and rejects binary,
 * oversized or empty pages; Body, Title, BodyXhtml and ListLinks all read that tree. BodyXhtml
 * walks the body with TWriter, which uses the sorted ElementRules table to keep each element,
 * rename it to div or span, drop it with its content, or write only its content. Links and
 * pictures go through the caller's TLinkResolver.
 */
#include "builder/QuorHtmlCleaner.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

// What the cleaner does with an element.
enum class TElementRule { Keep, AsDiv, AsSpan, Unwrap, Drop };

struct TElementEntry {
  std::string_view Name;
  TElementRule Rule;
};

// Sorted by name. Elements not listed are unwrapped: their content stays, the tag goes.
constexpr std::array ElementRules = std::to_array<TElementEntry>({
    {"a", TElementRule::Keep},           {"abbr", TElementRule::Keep},
    {"acronym", TElementRule::Keep},     {"address", TElementRule::Keep},
    {"applet", TElementRule::Drop},      {"area", TElementRule::Drop},
    {"article", TElementRule::AsDiv},    {"aside", TElementRule::AsDiv},
    {"audio", TElementRule::Drop},       {"b", TElementRule::Keep},
    {"base", TElementRule::Drop},        {"big", TElementRule::Keep},
    {"blockquote", TElementRule::Keep},  {"br", TElementRule::Keep},
    {"button", TElementRule::Drop},      {"canvas", TElementRule::Drop},
    {"caption", TElementRule::Keep},     {"center", TElementRule::AsDiv},
    {"cite", TElementRule::Keep},        {"code", TElementRule::Keep},
    {"col", TElementRule::Keep},         {"colgroup", TElementRule::Keep},
    {"dd", TElementRule::Keep},          {"del", TElementRule::Keep},
    {"details", TElementRule::AsDiv},    {"dfn", TElementRule::Keep},
    {"dialog", TElementRule::Drop},      {"div", TElementRule::Keep},
    {"dl", TElementRule::Keep},          {"dt", TElementRule::Keep},
    {"em", TElementRule::Keep},          {"embed", TElementRule::Drop},
    {"figcaption", TElementRule::AsDiv}, {"figure", TElementRule::AsDiv},
    {"footer", TElementRule::AsDiv},     {"frame", TElementRule::Drop},
    {"frameset", TElementRule::Drop},    {"h1", TElementRule::Keep},
    {"h2", TElementRule::Keep},          {"h3", TElementRule::Keep},
    {"h4", TElementRule::Keep},          {"h5", TElementRule::Keep},
    {"h6", TElementRule::Keep},          {"head", TElementRule::Drop},
    {"header", TElementRule::AsDiv},     {"hgroup", TElementRule::AsDiv},
    {"hr", TElementRule::Keep},          {"i", TElementRule::Keep},
    {"iframe", TElementRule::Drop},      {"img", TElementRule::Keep},
    {"input", TElementRule::Drop},       {"ins", TElementRule::Keep},
    {"kbd", TElementRule::Keep},         {"li", TElementRule::Keep},
    {"link", TElementRule::Drop},        {"main", TElementRule::AsDiv},
    {"map", TElementRule::Drop},         {"mark", TElementRule::AsSpan},
    {"math", TElementRule::Drop},        {"meta", TElementRule::Drop},
    {"nav", TElementRule::AsDiv},        {"noframes", TElementRule::Drop},
    {"noscript", TElementRule::Drop},    {"object", TElementRule::Drop},
    {"ol", TElementRule::Keep},          {"option", TElementRule::Drop},
    {"p", TElementRule::Keep},           {"param", TElementRule::Drop},
    {"pre", TElementRule::Keep},         {"q", TElementRule::Keep},
    {"s", TElementRule::AsSpan},         {"samp", TElementRule::Keep},
    {"script", TElementRule::Drop},      {"section", TElementRule::AsDiv},
    {"select", TElementRule::Drop},      {"small", TElementRule::Keep},
    {"source", TElementRule::Drop},      {"span", TElementRule::Keep},
    {"strike", TElementRule::AsSpan},    {"strong", TElementRule::Keep},
    {"style", TElementRule::Drop},       {"sub", TElementRule::Keep},
    {"summary", TElementRule::AsDiv},    {"sup", TElementRule::Keep},
    {"svg", TElementRule::Drop},         {"table", TElementRule::Keep},
    {"tbody", TElementRule::Keep},       {"td", TElementRule::Keep},
    {"template", TElementRule::Drop},    {"textarea", TElementRule::Drop},
    {"tfoot", TElementRule::Keep},       {"th", TElementRule::Keep},
    {"thead", TElementRule::Keep},       {"time", TElementRule::AsSpan},
    {"title", TElementRule::Drop},       {"tr", TElementRule::Keep},
    {"track", TElementRule::Drop},       {"tt", TElementRule::Keep},
    {"u", TElementRule::AsSpan},         {"ul", TElementRule::Keep},
    {"var", TElementRule::Keep},         {"video", TElementRule::Drop},
});

// Binary search, so ElementRules must stay sorted by name; a name out of order would be missed and
// unwrapped.
TElementRule RuleOf(std::string_view Name) {
  const auto It =
      std::lower_bound(ElementRules.begin(), ElementRules.end(), Name,
                       [](const TElementEntry& e, std::string_view n) { return e.Name < n; });
  return It != ElementRules.end() && It->Name == Name ? It->Rule : TElementRule::Unwrap;
}

bool IsEmptyElement(std::string_view Name) {
  return Name == "br" || Name == "hr" || Name == "img" || Name == "col";
}

bool IsList(std::string_view Name) { return Name == "ul" || Name == "ol" || Name == "dl"; }

std::string_view NameOf(const xmlNode* n) {
  return n->name ? std::string_view(reinterpret_cast<const char*>(n->name)) : std::string_view();
}

// An attribute's text (references resolved), or no value when it is absent.
std::optional<std::string> Attribute(const xmlNode* n, const char* Name) {
  // xmlGetProp returns a copy the caller must release with xmlFree; an absent attribute and an
  // empty one stay apart.
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(Name));
  if (v == nullptr) return std::nullopt;
  std::string r(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return r;
}

std::string TextContent(const xmlNode* n) {
  // The concatenated text of the node and all its descendants, copied before it is freed; null
  // gives an empty string.
  xmlChar* v = xmlNodeGetContent(n);
  if (v == nullptr) return {};
  std::string r(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return r;
}

// Blanks, tabs and line ends folded into single blanks, none at either end.
std::string Collapse(std::string_view s) {
  // Trace: "  a \n b " gives "a b": leading blanks are dropped while r is still empty, the run
  // between a and b becomes one blank, and the trailing blank is never written.
  std::string r;
  bool Blank = false;
  for (const char c : s) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
      Blank = !r.empty();
      continue;
    }
    if (Blank) r += ' ';
    Blank = false;
    r += c;
  }
  return r;
}

// An id the pages can carry as it stands: a letter, then letters, digits, "-", "_", ":", ".".
bool IsPlainId(std::string_view s) {
  // Ids that fail are dropped rather than escaped, so an id written from here never needs
  // escaping.
  if (s.empty() || s.size() > 200) return false;
  const auto Letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!Letter(s.front())) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) {
    return Letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
  });
}

bool IsDigits(std::string_view s) {
  return !s.empty() && s.size() <= 6 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Valid UTF-8, no overlong forms or surrogates.
bool IsUtf8(std::string_view s) {
  // Walks one sequence at a time: the lead byte gives the count of continuation bytes and the
  // smallest code point that count may encode.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    int More = 0;
    unsigned Min = 0;
    unsigned Code = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      More = 1, Min = 0x80, Code = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      More = 2, Min = 0x800, Code = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      More = 3, Min = 0x10000, Code = b & 0x07;
    } else {
      return false;
    }
    // Fewer than More bytes after the lead byte means the sequence is cut off at the end.
    if (s.size() - i <= static_cast<std::size_t>(More)) return false;
    for (int k = 1; k <= More; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      Code = Code << 6 | (c & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below Min 0x80), values past U+10FFFF and the
    // UTF-16 surrogate range.
    if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(More) + 1;
  }
  return true;
}

// Whether the page names its encoding itself (a byte-order mark, an XML declaration or a charset
// in its first bytes), so the parser should follow that.
bool DeclaresEncoding(std::string_view Bytes) {
  // The byte-order marks of UTF-8, UTF-16 little endian and UTF-16 big endian.
  if (Bytes.starts_with("\xEF\xBB\xBF") || Bytes.starts_with("\xFF\xFE") ||
      Bytes.starts_with("\xFE\xFF"))
    return true;
  // Only the first 2048 bytes are searched, lower-cased, so "Charset" counts too; a later
  // declaration is not seen.
  const std::string Head = LowerAscii(Bytes.substr(0, 2048));
  return Head.find("charset") != std::string::npos ||
         (Head.starts_with("<?xml") && Head.find("encoding") < Head.find("?>"));
}

// Writes the cleaned XHTML into Out_ in one depth-first pass; Resolve_ is a reference, so the
// resolver must outlive the writer.
class TWriter {
 public:
  explicit TWriter(const TLinkResolver& Resolve) : Resolve_(Resolve) {}

  void Children(const xmlNode* n) {
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) Node(c);
  }

  std::string Take() { return std::move(Out_); }

 private:
  void Node(const xmlNode* n) {
    switch (n->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        // Text and CDATA sections are both written escaped, so CDATA content becomes ordinary
        // text.
        if (n->content)
          Out_ += Utf8ToXhtml(XmlEscapeText(reinterpret_cast<const char*>(n->content)));
        return;
      case XML_ELEMENT_NODE:
        Element(n);
        return;
      default:
        return;  // comments, processing instructions, document types
    }
  }

  void Element(const xmlNode* n) {
    const std::string_view Name = NameOf(n);
    std::string_view Tag = Name;
    // Drop loses the element with everything inside it; Unwrap writes only its children, so their
    // text stays.
    switch (RuleOf(Name)) {
      case TElementRule::Drop:
        return;
      case TElementRule::Unwrap:
        Children(n);
        return;
      case TElementRule::AsDiv:
        Tag = "div";
        break;
      case TElementRule::AsSpan:
        Tag = "span";
        break;
      case TElementRule::Keep:
        break;
    }
    // Structures a reader cannot follow are written as ones it can: a definition list whose
    // terms lack their definitions becomes a plain list, a header cell without text a data cell.
    if (Name == "dl" && !IsProperDefinitionList(n)) {
      Tag = "ul";
    } else if ((Name == "dt" || Name == "dd") && n->parent != nullptr &&
               NameOf(n->parent) == "dl" && !IsProperDefinitionList(n->parent)) {
      Tag = "li";
    } else if (Name == "th" && !HasText(n)) {
      Tag = "td";
    }
    std::string Attributes;
    if (Name == "a") {
      // A dropped anchor still writes its content, unwrapped.
      if (!Anchor(n, Attributes)) {
        Children(n);
        return;
      }
    } else if (Name == "img") {
      // Pictures write their own tag, or only their alt text when the picture is gone.
      Picture(n);
      return;
    } else {
      Common(n, Attributes);
      // Only table cells and columns carry spans, and only as plain digit strings.
      if (Name == "td" || Name == "th") {
        Number(n, "colspan", Attributes);
        Number(n, "rowspan", Attributes);
      } else if (Name == "col" || Name == "colgroup") {
        Number(n, "span", Attributes);
      }
    }
    Out_ += '<';
    Out_ += Tag;
    Out_ += Attributes;
    // Checks the written tag: br, hr and col close at once and their children are not written; img
    // never reaches this point.
    if (IsEmptyElement(Tag)) {
      Out_ += " />";
      return;
    }
    Out_ += '>';
    Children(n);
    Out_ += "</";
    Out_ += Tag;
    Out_ += '>';
  }

  // Terms and definitions in groups: one or more dt, then one or more dd, and nothing else
  // but blanks (and div, which groups them).
  static bool IsProperDefinitionList(const xmlNode* List) {
    // Trace: dt dd dt dd and dt dt dd pass; a leading dd fails because no term is open and nothing
    // came before; a trailing dt fails with term_open still set; a list without children passes.
    bool term_open = false, any = false;
    for (const xmlNode* c = List->children; c != nullptr; c = c->next) {
      if (c->type == XML_TEXT_NODE) {
        if (c->content && !Trim(reinterpret_cast<const char*>(c->content)).empty()) return false;
        continue;
      }
      if (c->type != XML_ELEMENT_NODE) continue;
      const std::string_view Child = NameOf(c);
      if (Child == "dt") {
        term_open = true;
      } else if (Child == "dd") {
        // A dd after another dd passes because any is already set.
        if (!term_open && !any) return false;
        term_open = false;
      } else if (Child != "div") {
        return false;
      }
      any = true;
    }
    return !term_open;
  }

  // Recursive: text anywhere below counts, and so does an img, so a header cell holding only a
  // picture stays th.
  static bool HasText(const xmlNode* n) {
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
      if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content &&
          !Trim(reinterpret_cast<const char*>(c->content)).empty())
        return true;
      if (c->type == XML_ELEMENT_NODE && (NameOf(c) == "img" || HasText(c))) return true;
    }
    return false;
  }

  // id and title, which every kept element may carry.
  static void Common(const xmlNode* n, std::string& Attributes, bool NameAsId = false) {
    // Anchors fall back to their name attribute when they have no id, so a named anchor keeps its
    // target as an id.
    std::optional<std::string> Id = Attribute(n, "id");
    if (!Id && NameAsId) Id = Attribute(n, "name");
    if (Id && IsPlainId(*Id)) Attributes += " id=\"" + *Id + "\"";
    if (const auto Title = Attribute(n, "title"); Title && !Title->empty())
      Attributes += " title=\"" + Utf8ToMarkup(*Title) + "\"";
  }

  static void Number(const xmlNode* n, const char* Name, std::string& Attributes) {
    // Values failing IsDigits are left out, not repaired: colspan="2x" writes nothing.
    if (const auto v = Attribute(n, Name); v && IsDigits(*v))
      Attributes += std::string(" ") + Name + "=\"" + *v + "\"";
  }

  // The a element's attributes; false when it is to be dropped, its text kept.
  bool Anchor(const xmlNode* n, std::string& Attributes) {
    // With no href, the anchor is kept only if it carries an id or a title.
    Common(n, Attributes, true);
    const auto Href = Attribute(n, "href");
    if (!Href) return !Attributes.empty();
    // The resolver sees the trimmed URL; the second argument is false here and true for picture
    // sources.
    const TLinkTarget t = Resolve_(Trim(*Href), false);
    switch (t.Kind) {
      case TLinkTarget::lkRewritten:
        Attributes = " href=\"" + t.Url + "\"" + Attributes;
        return true;
      case TLinkTarget::lkOutside:
        Attributes = " href=\"" + Utf8ToMarkup(Trim(*Href)) + "\"" + Attributes;
        return true;
      case TLinkTarget::lkDangling:
      case TLinkTarget::lkDropped:
        break;
    }
    // An unresolved link keeps its anchor only when an id is among its attributes; a title alone
    // does not keep it.
    return Attributes.find(" id=") != std::string::npos;
  }

  void Picture(const xmlNode* n) {
    const std::string Alt = Attribute(n, "alt").value_or("");
    const auto Src = Attribute(n, "src");
    // A picture without src counts as dropped, so only its alt text is written.
    const TLinkTarget t =
        Src ? Resolve_(Trim(*Src), true) : TLinkTarget{TLinkTarget::lkDropped, {}, {}};
    if (t.Kind == TLinkTarget::lkDangling || t.Kind == TLinkTarget::lkDropped) {
      Out_ += Utf8ToXhtml(XmlEscapeText(Alt));  // the picture is gone; its description stays
      return;
    }
    std::string Attributes;
    Attributes +=
        " src=\"" + (t.Kind == TLinkTarget::lkRewritten ? t.Url : Utf8ToMarkup(*Src)) + "\"";
    Attributes += " alt=\"" + Utf8ToMarkup(Alt) + "\"";
    const auto Width = Attribute(n, "width");
    const auto Height = Attribute(n, "height");
    // The page's own size is used only when both values are digit strings; otherwise the
    // resolver's size, if it has one; otherwise no size.
    if (Width && IsDigits(*Width) && Height && IsDigits(*Height)) {
      Attributes += " width=\"" + *Width + "\" height=\"" + *Height + "\"";
    } else if (t.Size) {
      Attributes += " width=\"" + std::to_string(t.Size->Width) + "\" height=\"" +
                    std::to_string(t.Size->Height) + "\"";
    }
    Common(n, Attributes);
    Out_ += "<img" + Attributes + " />";
  }

  const TLinkResolver& Resolve_;
  std::string Out_;
};

// Preorder depth-first search over n, its following siblings and all their descendants; the first
// match in document order wins.
const xmlNode* FindElement(const xmlNode* n, const auto& Match) {
  for (const xmlNode* c = n; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (Match(c)) return c;
    if (const xmlNode* f = FindElement(c->children, Match)) return f;
  }
  return nullptr;
}

// The first a element with an href inside Item, not looking into nested lists.
const xmlNode* ItemLink(const xmlNode* Item) {
  // Nested lists are skipped, so an item whose only link sits in a sublist yields none for itself;
  // the sublist's items are collected on their own.
  for (const xmlNode* c = Item->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || IsList(NameOf(c))) continue;
    if (NameOf(c) == "a" && xmlHasProp(c, reinterpret_cast<const xmlChar*>("href"))) return c;
    if (const xmlNode* f = ItemLink(c)) return f;
  }
  return nullptr;
}

// Depth counts the lists enclosing a node: ul > li > a gives depth 1, and a li of a ul inside that
// li gives depth 2; items at depth 0 are ignored.
void CollectListLinks(const xmlNode* n, int Depth, std::vector<TTocLink>& Links) {
  for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string_view Name = NameOf(c);
    if (Depth > 0 && (Name == "li" || Name == "dt")) {
      if (const xmlNode* a = ItemLink(c))
        Links.push_back({Attribute(a, "href").value_or(""), Depth});
    }
    // The walk continues into each item, so the links of its sublists follow its own in document
    // order.
    CollectListLinks(c, Depth + (IsList(Name) ? 1 : 0), Links);
  }
}

void CollectRepair(void* Context, xmlError* e) {
  // Context is the pair of repair counter and first-message string set up in Parse.
  auto* Doc = static_cast<std::pair<int*, std::string*>*>(Context);
  if (e == nullptr || e->level < XML_ERR_ERROR) return;  // warnings are no repairs
  // Every error counts as a repair, but only the first message is kept, with its blanks collapsed
  // and prefixed with the source line when one is known.
  if ((*Doc->first)++ == 0 && e->message) {
    *Doc->second = Collapse(e->message);
    if (e->line > 0) *Doc->second = "line " + std::to_string(e->line) + ": " + *Doc->second;
  }
}

}  // namespace

THtmlDocument::THtmlDocument(THtmlDocument&& Other) noexcept
    : Doc_(std::exchange(Other.Doc_, nullptr)),
      Error_(std::move(Other.Error_)),
      Repairs_(Other.Repairs_),
      FirstRepair_(std::move(Other.FirstRepair_)) {}

THtmlDocument& THtmlDocument::operator=(THtmlDocument&& Other) noexcept {
  if (this != &Other) {
    if (Doc_) xmlFreeDoc(Doc_);
    Doc_ = std::exchange(Other.Doc_, nullptr);
    Error_ = std::move(Other.Error_);
    Repairs_ = Other.Repairs_;
    FirstRepair_ = std::move(Other.FirstRepair_);
  }
  return *this;
}

THtmlDocument::~THtmlDocument() {
  if (Doc_) xmlFreeDoc(Doc_);
}

bool THtmlDocument::Parse(std::string_view Bytes) {
  if (Doc_) xmlFreeDoc(Doc_);
  Doc_ = nullptr;
  Repairs_ = 0;
  FirstRepair_.clear();
  // A zero byte marks binary data unless a UTF-16 byte-order mark explains it, since UTF-16 text
  // of ASCII characters holds zero bytes.
  if (Bytes.find('\0') != std::string_view::npos &&
      !(Bytes.starts_with("\xFF\xFE") || Bytes.starts_with("\xFE\xFF"))) {
    Error_ = "no HTML page (binary data)";
    return false;
  }
  if (Bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    Error_ = "page too large";
    return false;
  }
  const char* Encoding = nullptr;
  // With no declared encoding: UTF-8 when the bytes are valid UTF-8, else windows-1252; a null
  // encoding lets the parser follow the page's own declaration.
  if (!DeclaresEncoding(Bytes)) Encoding = IsUtf8(Bytes) ? "UTF-8" : "windows-1252";

  std::pair<int*, std::string*> Sink{&Repairs_, &FirstRepair_};
  // The handler receives the address of the local Sink, so it is unset right after parsing, before
  // Sink goes out of scope.
  xmlSetStructuredErrorFunc(&Sink, CollectRepair);
  // RECOVER keeps going through broken markup, and each error is counted as a repair; NONET
  // forbids network access; NOWARNING silences warnings.
  Doc_ = htmlReadMemory(Bytes.data(), static_cast<int>(Bytes.size()), nullptr, Encoding,
                        HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOWARNING);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (Doc_ == nullptr) {
    Error_ = "not readable as HTML";
    return false;
  }
  const xmlNode* b = Body();
  // A body with at least one element counts as content; failing that, it needs non-blank text.
  const bool HasContent =
      b != nullptr && FindElement(b->children, [](const xmlNode*) { return true; }) != nullptr;
  if (!HasContent && (b == nullptr || Collapse(TextContent(b)).empty())) {
    Error_ = "the page has no content";
    return false;
  }
  return true;
}

_xmlNode* THtmlDocument::Body() const {
  if (Doc_ == nullptr) return nullptr;
  const xmlNode* Root = xmlDocGetRootElement(Doc_);
  if (Root == nullptr) return nullptr;
  return const_cast<xmlNode*>(
      FindElement(Root, [](const xmlNode* n) { return NameOf(n) == "body"; }));
}

std::string THtmlDocument::Title() const {
  if (Doc_ == nullptr) return {};
  const xmlNode* Root = xmlDocGetRootElement(Doc_);
  if (Root == nullptr) return {};
  // Only the first title element is looked at; if its text is blank, the first h1 to h6 in
  // document order is used, and failing that an empty string.
  if (const xmlNode* t = FindElement(Root, [](const xmlNode* n) { return NameOf(n) == "title"; })) {
    std::string s = Collapse(TextContent(t));
    if (!s.empty()) return s;
  }
  const xmlNode* h = FindElement(Root, [](const xmlNode* n) {
    const std::string_view Name = NameOf(n);
    return Name.size() == 2 && Name[0] == 'h' && Name[1] >= '1' && Name[1] <= '6';
  });
  return h ? Collapse(TextContent(h)) : std::string();
}

std::string THtmlDocument::BodyXhtml(const TLinkResolver& Resolve) const {
  // Only the body's children are written, not the body tag itself; a page without a body gives an
  // empty string.
  const xmlNode* b = Body();
  if (b == nullptr) return {};
  TWriter w(Resolve);
  w.Children(b);
  return w.Take();
}

std::vector<TTocLink> THtmlDocument::ListLinks() const {
  std::vector<TTocLink> Links;
  // Starts at depth 0, so only links inside lists are returned.
  if (const xmlNode* b = Body()) CollectListLinks(b, 0, Links);
  return Links;
}

}  // namespace quor
