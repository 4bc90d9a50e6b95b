// The text of the not-found page.
#pragma once

#include <string>
#include <string_view>

namespace quor {

inline constexpr const char* PublisherMail = "kontakt@quorweb.example";

// Markup for the content area of the page frame: heading and paragraphs, CR LF line ends. With
// a missing title (UTF-8) and a library (its UTF-8 name), the page offers to search that library
// for the title; otherwise it links to the main page.
std::string BuildNotFoundPage(std::string_view MissingTitle = {},
                              std::string_view LibraryName = {});

}  // namespace quor
