// The text of the not-found page.
#pragma once

#include <string>

namespace quor {

inline constexpr const char* PublisherMail = "kontakt@quorweb.example";

// Markup for the content area of the page frame: heading and paragraphs, CR LF line ends.
std::string BuildNotFoundPage();

}  // namespace quor
