// Files the server brings along for every installation, whatever libraries are open: the script
// of the search box's title suggestions, the OpenSearch description that lets a browser add the
// server as a search engine, and the placeholder of thumbnails without a picture.
#pragma once

#include <string>
#include <string_view>

namespace quor {

// The paths the router answers with these files (request path without the leading "/").
inline constexpr std::string_view SuggestScriptPath = "quorSuggest.js";
inline constexpr std::string_view OpenSearchPath = "opensearch.xml";
inline constexpr const char* OpenSearchContentType = "application/opensearchdescription+xml";
// The picture that stands in for a missing thumbnail; a file of that name in the static folder
// takes its place.
inline constexpr std::string_view PlaceholderPicturePath = "emptysquare.png";

// The script: it lists the titles that begin with the text typed into a search box, taken from
// "0/Vorschlag" of the page's library. Without it (or without JavaScript) the box is the plain
// form.
std::string_view SuggestScript();

// A 75 x 75 PNG: a light square with a thin border.
std::string_view PlaceholderPicture();

// The OpenSearch description for the server reached as Host (the request's Host header; a value
// that is no host name or address, with an optional port, gives "localhost").
std::string OpenSearchDescription(std::string_view Host);

}  // namespace quor
