// The router: which page answers a request, finished into one page result (status, body, content
// type, caching rule, validators' identity). Fresh answers and kept ones come out alike, for the
// response builder to turn into HTTP.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/QuorHttpTypes.h"
#include "server/QuorPageResult.h"
#include "server/QuorServerPages.h"

namespace quor {

class TQuorPageCache;
class TQuorLibraries;
struct TQuorRequestData;

class TQuorRouter {
 public:
  // Site and Cache (null: nothing is kept) belong to the server object and outlive the router.
  // Stamp names the files of this start (see SiteStamp); Port gives the bound port for pages that
  // name it; LocalHostOnly may change while running.
  TQuorRouter(const TQuorSite& Site, TQuorPageCache* Cache, std::string Stamp,
              std::function<int()> Port, const std::atomic<bool>& LocalHostOnly);

  // The page for Request (any worker thread). Never throws: a generator's exception is logged and
  // answered 500.
  TPageResult Route(const TQuorHttpRequest& Request);
  // The kept page Route would give, without any library's lock (the network thread); nullopt when
  // Request is not for a kept page.
  std::optional<TPageResult> Kept(const TQuorHttpRequest& Request);

 private:
  // Requests from other hosts while only loopback clients are served.
  bool Refused(const TQuorHttpRequest& Request) const;
  // Fills Draft; an entry that may be kept gets its KeepFrom and KeepEntry.
  void Dispatch(TQuorRequestData& Data, TPageDraft& Draft);
  // Status bodies, the not-found page, content type and date: the draft as it is sent.
  TPageResult Finish(TQuorRequestData& Data, TPageDraft& Draft) const;

  TQuorSite Site_;
  TQuorServerPages Pages_;
  TQuorPageCache* Cache_;
  std::string Stamp_;
  std::function<int()> Port_;
  const std::atomic<bool>& LocalHostOnly_;
};

// A digest of what the answers of this start are made of: the program's date, the configuration
// text and every library file (path, size, date). Part of every ETag, so a changed file changes
// the tags.
std::string SiteStamp(const TQuorLibraries& Libraries, const std::string& ConfigPath);

// Whether the router answers Request with a search or a category listing.
bool IsSearchRequest(const TQuorHttpRequest& Request);

// Redirect for old browsers that sent form values in an 8-bit code page instead of UTF-8.
std::string LegacyBrowserRedirect(const TQuorHttpRequest& Request);
// The notice above the content: mail result, and a link that drops the highlighting.
std::string BuildTopNotice(const TQuorHttpRequest& Request);

}  // namespace quor
