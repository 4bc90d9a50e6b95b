// Files the server brings along for every installation, whatever libraries are open: the script
// of the search box's title suggestions, the pages' own style sheet, the OpenSearch
// description that lets a browser add the server as a search engine, and the placeholder of
// thumbnails without a picture.
#pragma once

#include <string>
#include <string_view>

namespace quor {

// The paths the router answers with these files (request path without the leading "/").
inline constexpr std::string_view SuggestScriptPath = "quorSuggest.js";
inline constexpr std::string_view PageStylePath = "quorPage.css";
inline constexpr std::string_view OpenSearchPath = "opensearch.xml";
inline constexpr const char* OpenSearchContentType = "application/opensearchdescription+xml";
// The picture that stands in for a missing thumbnail; a file of that name in the static folder
// takes its place.
inline constexpr std::string_view PlaceholderPicturePath = "emptysquare.png";

// The script: it lists the titles that begin with the text typed into a search box, taken from
// "0/Vorschlag" of the page's library. Without it (or without JavaScript) the box is the plain
// form.
std::string_view SuggestScript();

// The style sheet every page links after its library's: the hidden captions of fields that
// show none, the skip link that appears when it has the focus, and rules for screens narrower
// than 700 px only (one column, the side column below the article, the search box across the
// screen, pictures and tables within the screen, links and buttons at least 24 px tall), so
// desktop pages look as they did.
std::string_view PageStyle();

// A 75 x 75 PNG: a light square with a thin border.
std::string_view PlaceholderPicture();

// The OpenSearch description for the server reached as Host (the request's Host header). A Host
// that IsPlainHostAndPort refuses, or none, gives "localhost:Port" ("localhost" for Port 80 or
// 0): the text goes into a page that a browser keeps, so it must not carry what a client made up.
std::string OpenSearchDescription(std::string_view Host, int Port);

// Whether Text is a host name (dot-separated labels of letters, digits and inner hyphens), an
// IPv4 address or an IPv6 address in brackets, with an optional ":" and port number (1 to 5
// digits, at most 65535), and nothing else.
bool IsPlainHostAndPort(std::string_view Text);

}  // namespace quor
