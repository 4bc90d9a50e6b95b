// Thumbnails of result pages: the markup of one picture scaled into a 120 x 120 box and linked to
// its hit. The picture is only named here; the image delivery scales it when the browser asks.
#pragma once

#include <string>
#include <string_view>

namespace quor {

class TQuorLibrary;
class TQuorLibraries;

// The thumbnail of entry Index of Library (a data library of Set): its own picture for an entry
// of namespace "I", otherwise the picture its property "i" names, taken from the images library
// bound to Library. Without such a picture, or without its stored size, the placeholder
// "emptysquare.png" at 75 x 75. The picture's text alternative is the entry's title. LinkUrl is the
// link target as it goes into the href attribute (markup). Takes the images library's directory
// lock; entries of Library are read through its accessors, so the caller holds Library's lock where
// several reads must see one window.
std::string Thumbnail(const TQuorLibraries& Set, TQuorLibrary& Library, int Index,
                      std::string_view LinkUrl);

}  // namespace quor
