// The check of a category definitions file before the index builder stores it as
// "-/AllCategories" of the index library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quor {

// True when the server's category loader can read Xml whole: the markup runs to its end, every
// tag parses, every "defcat" and "defchild" start tag names a category and "defchild" lies inside
// a "defcat", and at least one category is defined. Names then holds the name of every defined
// category as the loader reads it (trimmed, references decoded; packed text), repeats included.
// Otherwise false with the first fault in Why.
bool CheckCategoryDefinitions(std::string_view Xml, std::vector<std::string>& Names,
                              std::string& Why);

}  // namespace quor
