// The page frame around every generated page, and what the router learned about the request.
#pragma once

#include <string>
#include <string_view>

#include "server/QuorHttpTypes.h"

namespace quor {

class TQuorLibrary;
class TQuorLibraries;

// One per request; the frame reads the fields the router and the generators set.
struct TQuorRequestData {
  explicit TQuorRequestData(const TQuorHttpRequest& Request) : Request(Request) {}

  const TQuorHttpRequest& Request;
  const TQuorLibraries* Libraries = nullptr;  // the server's set: totals for the placeholders
  TQuorLibrary* Library = nullptr;            // the page's library; nullptr outside a library
  int EntryIndex = -1;                        // the entry shown, -1 for none
  std::string Content;                        // markup of the content area
  std::string Query;                          // search text of a results page (UTF-8)
  std::string ContentId;                      // id of the content div
  std::string TopBarHtml;                     // replaces the standard search box
  bool HideSearchBox = false;
  std::string CategoriesHtml;  // li elements of the page's categories
  std::string TopNotice;
  std::string LeftMenuHtml;
  // The page's own title (markup), before the site name; empty: the entry's name, or the site
  // name alone.
  std::string Title;

  // The complete page, placeholders replaced. Reads the library's directory: the caller holds the
  // library's lock.
  std::string BuildPage() const;
  std::string ReplacePlaceholders(std::string Page) const;
  std::string PlaceholderValue(std::string_view Marker) const;
};

// The search form of the top bar. QueryText and Restrict are UTF-8 as received from the
// browser; LibraryName is a library's name in UTF-8.
std::string BuildSearchForm(std::string_view LibraryName, std::string_view QueryText,
                            std::string_view Restrict, bool RequestHadK, bool Tolerant,
                            bool TitlesOnly);

// The extra head lines of encyclopedia articles; Title is markup.
void WriteWikipediaHead(std::string& Buffer, std::string_view Title);

// Public addresses the pages link to.
inline constexpr const char* PublicSiteUrl = "https://www.quorweb.example/";
inline constexpr const char* PublisherUrl = "https://www.vandrel.example/";
inline constexpr const char* ServerSoftware = "QuorReader/2.0.13";

}  // namespace quor
