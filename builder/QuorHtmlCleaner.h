// Ordinary HTML pages (HTML 4 or 5, XHTML, with broken markup too) read with libxml2's HTML parser
// and written out as the XHTML markup that article pages carry: the body's text structure kept,
// scripts, styles, forms and embedded objects left out, presentational attributes dropped,
// characters above U+00FF as character references, links and picture sources handed to the
// caller to rewrite.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/QuorPictureSize.h"

struct _xmlDoc;
struct _xmlNode;

namespace quor {

// What becomes of one link or picture source.
struct TLinkTarget {
  enum TKind { lkOutside, lkRewritten, lkDangling, lkDropped } Kind = lkOutside;
  std::string Url;                   // lkRewritten: the new address, ready for an attribute value
  std::optional<TPictureSize> Size;  // lkRewritten pictures: the stored size
};

// Decides a link (IsPicture false: an a element's href) or a picture source (IsPicture true);
// Href is the attribute's text as the page has it (UTF-8).
using TLinkResolver = std::function<TLinkTarget(std::string_view Href, bool IsPicture)>;

// One link of a table of contents: the href and how many lists (ul, ol, dl) enclose its item.
struct TTocLink {
  std::string Href;
  int Depth = 0;
};

class THtmlDocument {
 public:
  THtmlDocument() = default;
  THtmlDocument(const THtmlDocument&) = delete;
  THtmlDocument& operator=(const THtmlDocument&) = delete;
  THtmlDocument(THtmlDocument&& Other) noexcept;
  THtmlDocument& operator=(THtmlDocument&& Other) noexcept;
  ~THtmlDocument();

  // Parses a page. The encoding comes from a byte-order mark or the page's own declaration; a
  // page that declares none is read as UTF-8 when its bytes are valid UTF-8, else as
  // Windows-1252. False, with the reason in Error(), when the bytes are no HTML page at all (NUL
  // bytes, nothing parsed) or the page has no body with any content; markup the parser had to
  // repair is no failure, but counted in Repairs() with the first complaint in FirstRepair().
  [[nodiscard]] bool Parse(std::string_view Bytes);

  // The text of the title element or, when it is empty, of the first heading (h1..h6); blanks
  // collapsed, UTF-8; empty when the page has neither.
  std::string Title() const;
  // The body as article markup; links and picture sources go through Resolve.
  std::string BodyXhtml(const TLinkResolver& Resolve) const;
  // The links of list items (li, dt) in document order, for reading a table of contents.
  std::vector<TTocLink> ListLinks() const;

  const std::string& Error() const { return Error_; }
  int Repairs() const { return Repairs_; }
  const std::string& FirstRepair() const { return FirstRepair_; }

 private:
  _xmlNode* Body() const;

  _xmlDoc* Doc_ = nullptr;
  std::string Error_;
  int Repairs_ = 0;
  std::string FirstRepair_;
};

}  // namespace quor
