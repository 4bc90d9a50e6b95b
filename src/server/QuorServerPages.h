// The pages behind the router: the server's own pages ("/LIB/0/..."), the search and category
// listings, a library's entries (articles, stored files, pictures) and the static folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/QuorPageResult.h"

namespace quor {

class TQuorGeneratorCategories;
class TQuorLibraries;
class TQuorLibrary;
class TQuorServerConfig;
class TQuorServerImages;
class TQuorServerStaticPages;
class THitTextCache;
class TUniqueCaptchas;
struct TQuorRequestData;

// What the pages read: the parts of one start of the server, owned by the server object.
struct TQuorSite {
  const TQuorServerConfig* Config = nullptr;
  TQuorLibraries* Libraries = nullptr;
  TQuorGeneratorCategories* Categories = nullptr;
  TQuorServerStaticPages* StaticPages = nullptr;
  TQuorServerImages* Images = nullptr;
  TUniqueCaptchas* Captchas = nullptr;
  THitTextCache* HitTexts = nullptr;
};

// A page while it is made. Page holds all but the body and, when left empty, the content type,
// which the router derives from Kind and Utf8Text.
struct TPageDraft {
  TPageResult Page;
  std::string Body;
  std::uint8_t Kind = 0;  // index into LibMimeTypes
  bool Utf8Text = false;  // a stored text whose bytes are UTF-8 beyond ASCII
  // The library whose entry the answer shows (for a scaled picture, the one it was read from):
  // set when the finished answer may be kept; the router adds the entry's packed name.
  TQuorLibrary* KeepFrom = nullptr;
  std::string KeepEntry;

  // A redirect to Url; 301 unless the page says otherwise (a form sent with POST gets 303).
  void Redirect(std::string Url, int Status = 301) {
    Page.Location = std::move(Url);
    Page.Status = Status;
  }
};

class TQuorServerPages {
 public:
  explicit TQuorServerPages(const TQuorSite& Site) : Site_(Site) {}

  // "/LIB/0/NAME": Profisuche, Zufall, Vorschlag, Captcha, CaptchaAudio, EMail; others 404.
  void ServerPage(TQuorRequestData& Data, std::string_view LibName, std::string_view Rest,
                  TPageDraft& Draft) const;
  // The search page of library LibName, or with CategoryMode the listing of Category.
  void Search(TQuorRequestData& Data, std::string_view LibName, std::string_view Category,
              bool CategoryMode, TPageDraft& Draft) const;
  // The entry Rest ("A/Name") of Data.Library.
  void Entry(TQuorRequestData& Data, std::string_view Rest, TPageDraft& Draft) const;
  // A file of the static folder (a page fragment is framed), or the built-in placeholder picture.
  void Static(TQuorRequestData& Data, const std::string& Path, TPageDraft& Draft) const;

 private:
  TQuorSite Site_;
};

// Whether Text is UTF-8 with at least one byte beyond ASCII.
bool IsUtf8Text(std::string_view Text);

}  // namespace quor
