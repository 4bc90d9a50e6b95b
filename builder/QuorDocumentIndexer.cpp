/*
 * Turns one document into index terms: title words, then content words with positions and weight
 * streams, plus category keys, link-target keys and class-marked word ranges. Index resets the
 * per-document state, then tokenizes the title and the content with one reused parser. OpenTag and
 * CloseElement keep a stack of open elements whose role counters choose each word's stream.
 * Closing an element turns its pending class keys into position ranges, so elements still open at
 * the end are closed before the library, picture and article categories are added.
 */
#include "builder/QuorDocumentIndexer.h"

#include <algorithm>
#include <array>

#include "categories/QuorServerCategories.h"
#include "library/QuorNamespaces.h"
#include "library/QuorUtil.h"
#include "search/QuorPostings.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

using enum TXMLTokenKind;

// What an open element does to the words inside it.
enum : std::uint8_t {
  // Roles are bits; CloseElement subtracts exactly the bits OpenTag added, so each counter equals
  // the number of open elements with that role.
  roleHeading = 1,
  roleEmphasis = 2,
  roleLink = 4,
  roleSkip = 8,  // script and style: no words at all
};

// Elements that never hold content, written with or without "/>".
constexpr std::array<std::string_view, 16> VoidElements = {
    "area",  "base", "br",   "categories", "col",   "embed",  "hr",    "img",
    "input", "link", "meta", "notoc",      "param", "source", "track", "wbr"};

std::uint8_t RoleOf(std::string_view Name) {
  if (Name.size() == 2 && Name[0] == 'h' && Name[1] >= '1' && Name[1] <= '6') return roleHeading;
  if (Name == "title") return roleHeading;
  if (Name == "b" || Name == "strong" || Name == "i" || Name == "em") return roleEmphasis;
  if (Name == "script" || Name == "style") return roleSkip;
  return 0;
}

bool IsVoidElement(std::string_view Name) {
  return std::find(VoidElements.begin(), VoidElements.end(), Name) != VoidElements.end();
}

// Empty parts are kept: "x/y/" gives "x", "y" and "", and "" gives one empty part.
std::vector<std::string_view> SplitPath(std::string_view s) {
  std::vector<std::string_view> Parts;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Slash = s.find('/', Start);
    Parts.push_back(s.substr(Start, Slash - Start));
    if (Slash == std::string_view::npos) return Parts;
    Start = Slash + 1;
  }
}

// A report of a malformed tag shows its beginning only.
std::string TagExcerpt(std::string_view Tag) {
  // A 50-character tag shows as "<", its first 40 characters and "...>".
  constexpr std::size_t Max = 40;
  std::string r(1, '<');
  r.append(Tag.substr(0, Max)).append(Tag.size() > Max ? "...>" : ">");
  return r;
}

}  // namespace

void TDocumentTerms::Clear() {
  Keys.clear();
  Words.clear();
  Categories.clear();
  Links.clear();
  Marked.clear();
  Problems.clear();
  WordCount = 0;
}

bool TDocumentIndexer::Indexes(char Namespace) { return Namespace != '-' && Namespace != 'Q'; }

bool TDocumentIndexer::WantsContent(char Namespace, std::uint8_t MimeType) {
  return Indexes(Namespace) && MimeType <= 1;
}

void TDocumentIndexer::Index(const TDocumentInput& In, TDocumentTerms& Out) {
  // The instance is reused between documents, so every per-document field is reset here, before
  // the namespace check can return early.
  Out.Clear();
  OpenCount_ = 0;
  PendingClasses_.clear();
  Headings_ = Emphasis_ = Links_ = Skipped_ = 0;
  SeenCategories_ = false;
  if (!Indexes(In.Namespace)) return;

  IndexTitle(In.Title, Out);
  if (!In.Content.empty() && WantsContent(In.Namespace, In.MimeType)) {
    // Plain text becomes markup without tags, so the same tokenizer cuts it.
    if (In.MimeType == 1) {
      IndexMarkup(In, XmlEscapeText(In.Content), Out);
    } else {
      IndexMarkup(In, In.Content, Out);
    }
  }
  while (OpenCount_ > 0) CloseElement(Out);

  if (!In.LibraryKey.empty()) Out.Categories.emplace_back(In.LibraryKey);
  if (In.Namespace == 'I' || In.HasPictureProperty)
    Out.Categories.push_back(CategoryKey(PictureCategory));
  if (In.MimeType == 0 && TLibNamespace(In.Namespace).AnyOf(ArticleNamespaces))
    Out.Categories.push_back(CategoryKey(ArticleCategory));
}

void TDocumentIndexer::IndexTitle(std::string_view Title, TDocumentTerms& Out) {
  Parser_.SetText(PackedToXhtml(Title));
  for (bool More = Parser_.FirstToken(Token_); More; More = Parser_.NextToken(Token_)) {
    // Title words take the first positions, from 0, so content positions continue after them.
    if (Token_.Kind == xtText) AddWord(wsTitle, Out);
  }
}

void TDocumentIndexer::IndexMarkup(const TDocumentInput& In, std::string_view Markup,
                                   TDocumentTerms& Out) {
  Parser_.SetText(Markup);
  bool More = Parser_.FirstToken(Token_);
  for (; More; More = Parser_.NextToken(Token_)) {
    if (Token_.Kind == xtText) {
      // Inside script or style no word is added and no position is used.
      if (Skipped_ == 0) AddWord(CurrentStream(), Out);
    } else if (Token_.Kind == xtTag) {
      OpenTag(In, Out);
    }
  }
  if (Parser_.EndedEarly()) {
    Out.Problems.push_back(
        "the markup breaks off (unterminated tag, comment or CDATA section, \"<>\" or a NUL "
        "byte); the text after it is left out");
  }
  // A NUL ends the tokenizer's text; what follows it is no markup the pages would show either.
}

TWordStream TDocumentIndexer::CurrentStream() const {
  if (Headings_ > 0) return wsHeading;
  if (Emphasis_ > 0 || Links_ > 0) return wsEmphasis;
  return wsText;
}

void TDocumentIndexer::AddWord(TWordStream Stream, TDocumentTerms& Out) {
  // The position is taken before the key is checked, so a left-out word still keeps the distance
  // between its neighbours.
  const std::int32_t Pos = Out.WordCount++;
  const std::string Key = WordKey(Parser_.FoldedWord());
  if (Key.empty() || Key.size() > MaxIndexKeyLength) return;
  Out.Words.push_back({static_cast<std::uint32_t>(Out.Keys.size()),
                       static_cast<std::uint32_t>(Key.size()), Pos, Stream});
  Out.Keys += Key;
}

void TDocumentIndexer::OpenTag(const TDocumentInput& In, TDocumentTerms& Out) {
  if (!TXMLParser::ParseTag(Token_.Text, Tag_, true)) {
    Out.Problems.push_back("malformed tag " + TagExcerpt(Token_.Text) + " skipped");
    return;
  }
  Lower_ = LowerAscii(Tag_.Name);
  if (Tag_.TagKind == tagClose) {
    // Searches from the innermost open element and closes everything above the match too: with
    // div, p, b open, "</p>" closes b and then p.
    for (std::size_t k = OpenCount_; k-- > 0;) {
      if (Open_[k].Name != Lower_) continue;
      while (OpenCount_ > k) CloseElement(Out);
      break;
    }
    return;  // an end tag without its start tag is ignored
  }

  if (Lower_ == "categories") {
    // The pages show the categories of the first such element only.
    if (!SeenCategories_) AddCategories(XmlUnescape(TXMLParser::GetParam(Tag_, "all")), Out);
    SeenCategories_ = true;
    return;
  }
  std::uint8_t Role = RoleOf(Lower_);
  // The link is recorded before the content check, so an "a" closed in its own tag still yields a
  // link target, just no link-text stream.
  if (Lower_ == "a") {
    const std::string Href = TXMLParser::GetParam(Tag_, "href");
    if (!Href.empty()) {
      AddLink(In, Href, Out);
      Role |= roleLink;
    }
  }
  // Elements without content hold no words, so they mark nothing.
  if ((Tag_.TagKind & tagClose) != 0 || IsVoidElement(Lower_)) return;
  // Deeper nesting than this is no real document; its elements count as text.
  constexpr std::size_t MaxDepth = 1000;
  if (OpenCount_ >= MaxDepth) return;

  // Open_ grows only when its used part fills it; entries beyond OpenCount_ keep their string
  // buffers for reuse.
  if (OpenCount_ == Open_.size()) Open_.emplace_back();
  TOpenElement& e = Open_[OpenCount_++];
  e.Name = Lower_;
  e.Role = Role;
  e.FirstPos = Out.WordCount;
  // This element's class keys follow those of its ancestors; CloseElement truncates back to
  // ClassStart.
  e.ClassStart = static_cast<std::uint32_t>(PendingClasses_.size());
  const std::string Classes = TXMLParser::GetParam(Tag_, "class");
  std::size_t i = 0;
  // Splits on blanks, tabs and line ends; runs of them give empty pieces, which are skipped.
  while (i < Classes.size()) {
    const std::size_t End = Classes.find_first_of(" \t\r\n", i);
    const std::string_view Class =
        std::string_view(Classes).substr(i, End == std::string::npos ? End : End - i);
    if (!Class.empty()) {
      // Class names, like link targets, are keyed as category names are: a query word cannot
      // hold a blank, but "-" joins words.
      std::string Key = CategoryKey(EntitiesToPacked(Class));
      if (!Key.empty() && Key.size() <= MaxIndexKeyLength)
        PendingClasses_.push_back(std::move(Key));
    }
    if (End == std::string::npos) break;
    i = End + 1;
  }
  Headings_ += (Role & roleHeading) != 0;
  Emphasis_ += (Role & roleEmphasis) != 0;
  Links_ += (Role & roleLink) != 0;
  Skipped_ += (Role & roleSkip) != 0;
}

void TDocumentIndexer::CloseElement(TDocumentTerms& Out) {
  const TOpenElement& e = Open_[--OpenCount_];
  Headings_ -= (e.Role & roleHeading) != 0;
  Emphasis_ -= (e.Role & roleEmphasis) != 0;
  Links_ -= (e.Role & roleLink) != 0;
  Skipped_ -= (e.Role & roleSkip) != 0;
  // Each class of the element marks the inclusive range First..Last: an element holding positions
  // 5 to 7 gives First 5, Last 7.
  if (Out.WordCount > e.FirstPos) {
    for (std::size_t k = e.ClassStart; k < PendingClasses_.size(); ++k)
      Out.Marked.push_back({PendingClasses_[k], e.FirstPos, Out.WordCount - 1});
  }
  // Children closed earlier already truncated to their own ClassStart, so this drops only this
  // element's keys.
  PendingClasses_.resize(e.ClassStart);
}

void TDocumentIndexer::AddCategories(std::string_view Attribute, TDocumentTerms& Out) {
  for (const TCategoryPair& Pair : CategoryPairs(Attribute)) {
    if (Pair.Kind == "l") continue;  // a licence is shown as a link, not listed as a category
    std::string Key = CategoryKey(EntitiesToPacked(Pair.Name));
    if (!Key.empty() && Key.size() <= MaxIndexKeyLength) Out.Categories.push_back(std::move(Key));
  }
}

// Links name their target as the server's URLs do: "/LIBRARY/LETTER/NAME", URL-encoded UTF-8,
// or relative to the linking entry's own URL. Links with a scheme lead outside.
void TDocumentIndexer::AddLink(const TDocumentInput& In, std::string_view Href,
                               TDocumentTerms& Out) {
  // Query and fragment are cut first; then a colon before the first slash, or with no slash at all
  // as in "mailto:x", or a leading "//" means the link leads outside.
  std::string Url = XhtmlToUtf8(Href);
  Url.resize(std::min(Url.find_first_of("?#"), Url.size()));
  const std::size_t Colon = Url.find(':');
  if (Url.empty() || Url.starts_with("//") || (Colon != std::string::npos && Colon < Url.find('/')))
    return;
  const std::string Path = Utf8ToPacked(UrlDecode(Url));
  if (Path.empty()) return;

  std::vector<std::string_view> Segments;
  std::string Base;
  // A relative path starts from the linking entry's own URL with its last segment removed.
  if (Path.front() != '/') {
    Base = Utf8ToPacked(In.LibraryName) + "/" + In.Namespace + "/" + std::string(In.Name);
    Segments = SplitPath(Base);
    Segments.pop_back();
  }
  // Trace: "../B/Foo" from entry A/Name of library L: the base segments are L, A; ".." drops A; L,
  // B, Foo gives letter B and, in a namespace that is not flat, title Foo.
  for (const std::string_view s :
       SplitPath(Path.front() == '/' ? std::string_view(Path).substr(1) : std::string_view(Path))) {
    if (s == ".") continue;
    if (s == "..") {
      if (!Segments.empty()) Segments.pop_back();
      continue;
    }
    Segments.push_back(s);
  }
  // A target needs library, one-letter namespace and name segments; anything shorter, or with a
  // longer second segment, is no entry link.
  if (Segments.size() < 3 || Segments[1].size() != 1) return;
  const char Letter = Segments[1][0];
  if (Letter < '-' || Letter > 'Z') return;
  std::string Title;
  // In a flat namespace every segment after the letter belongs to the name, joined again with "/";
  // otherwise only the last segment does.
  if (TLibNamespace(Letter).IsFlat()) {
    for (std::size_t k = 2; k < Segments.size(); ++k) {
      if (k > 2) Title += '/';
      Title += Segments[k];
    }
  } else {
    Title = Segments.back();
  }
  std::string Key = CategoryKey(Title);
  if (!Key.empty() && Key.size() <= MaxIndexKeyLength) Out.Links.push_back(std::move(Key));
}

}  // namespace quor
