// The results page of the full-text search and the category listing: navigation bars, the hit
// list with samples and thumbnails, the not-found and warning boxes, and the refine box of the
// side column.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quor {

class TQuorLibraries;
class TQuorGeneratorCategories;
class TBoolTree;
class THitTextCache;

inline constexpr std::size_t DefaultSampleWindowBytes = 256 * 1024;
// A sample is first tried on this much; most hits match early.
inline constexpr std::size_t FirstSampleWindowBytes = 32 * 1024;
// A sample shows about a hundred tokens around the best matches; six hundred after the first
// match leave it the choice among several passages (on real manuals 2,000 cost 13 % more CPU per
// results page for the same choice in most hits).
inline constexpr int DefaultSampleTokensAfterMatch = 600;

// Longest search text the router takes from a request, in bytes: a page repeats its query in
// the search box and in every link, so a longer one is cut (at a character boundary, see
// Utf8Prefix) and the page says so.
inline constexpr std::size_t MaxQueryBytes = 2048;

// A query (UTF-8) as markup where it is repeated on a page (the refine box, the title): the first
// 100 bytes on a character boundary, then "…" when there is more. The search box shows it whole.
std::string ShortQueryMarkup(std::string_view Query);

// The request's parameters as the router read them (texts in UTF-8).
struct TSearchParams {
  std::string LibraryName;  // the first path segment; "Quor" for the category listing
  std::string QueryText;    // "q", with "~" turned back into "&"
  bool QueryCut = false;    // "q" was longer than MaxQueryBytes and QueryText is its start
  std::string FromText;     // "fr": the category listing starts at this title
  bool CategoryMode = false;
  std::string Display;      // "o": "i" images only, "c" kept in links; anything else full text
  bool TitlesOnly = false;  // "lo": the title pass only
  bool Tolerant = false;    // "h": spelling-tolerant
  int C = 20;               // hits per page, as requested
  int S = 0;                // first hit, as requested
  std::string Restrict;     // "k", or the category of the listing
};

// What the router puts into the page frame. The search form of the top bar is the frame's own
// (BuildSearchForm), made by the router from the same parameters.
struct TSearchPage {
  std::string Content;     // the content area
  int Status = 200;        // 404 for an unknown category (or a listing without an index)
  std::string RefineHtml;  // the side column's refine box
};

// One per request, on the request's thread. Reads the index library and the data libraries of
// Set, taking each library's directory lock while it reads that library (one at a time, so a
// search never waits for a lock while holding another one that a page may want first).
class TQuorServerIndex {
 public:
  TQuorServerIndex(const TQuorLibraries& Set, TQuorGeneratorCategories& Categories);

  // Evaluation stops at this moment; the hits found until then are shown with a warning.
  std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
  // A hit's sample is made from at most this many bytes at the start of its content, and from
  // at most SampleTokensAfterMatch tokens after its first match there (0: to the window's end).
  // Past the deadline each hit reads one more piece of its content at the most.
  std::size_t SampleWindowBytes = DefaultSampleWindowBytes;
  int SampleTokensAfterMatch = DefaultSampleTokensAfterMatch;
  // Where long hits' sizes and categories are kept between searches; none without it.
  THitTextCache* HitTexts = nullptr;

  // The page for Params. Never throws: a failure of the search or of the page shows the error
  // text as the whole content.
  TSearchPage BuildPage(const TSearchParams& Params);

  // The address of this page with other start and page size (markup: "&amp;" between the
  // parameters, which start with "&amp;" even right after the "?"). Without base only the
  // parameters. Valid after BuildPage has read the parameters.
  std::string SearchUrl(bool WithBase, int Start, int Count) const;

 private:
  std::string NavigationBar(int HitCount) const;
  std::string HitList(TBoolTree& Tree, std::string& CategoryItems) const;
  std::string RefineBox(const std::string& CategoryItems) const;
  std::string SearchUrlFor(bool WithBase, int Start, int Count, bool Tolerant, char Display,
                           bool WithRestrict = true) const;

  const TQuorLibraries& Set_;
  TQuorGeneratorCategories& Categories_;
  // The normalised parameters of the page being built.
  TSearchParams Params_;
  char Display_ = 'b';
  int Start_ = 0;
  int PageSize_ = 20;
  std::int32_t Total_ = 0;
};

}  // namespace quor
