// The keys under which the index library files words and categories, and the titles by which a
// category listing orders its members. The index builder writes with these and the search looks
// up and compares with them, so a query finds what the builder filed and a listing's start text
// lands where the builder put the title.
#pragma once

#include <string>
#include <string_view>

namespace quor {

// The X key of a word: the word of running text as the text tokenizer cuts it (a run of word
// characters, Latin-1 bytes), or a plain query word (Windows-1252 bytes), folded and in lower
// case ("Straße", "STRASSE" and "straße" give "strase"; "Škoda" gives "skoda").
std::string WordKey(std::string_view Word);
// The V and W key of a category name (packed text): folded, lower case, every run of characters
// other than letters and digits one "-", a trailing "-" dropped ("Deutscher Dichter" gives
// "deutscher-dichter").
std::string CategoryKey(std::string_view PackedName);

// The title of an entry as a category listing sorts it: its title (packed text), behind a "~"
// when the entry's namespace is one of SortLastNamespaces, so pictures and pages come last.
std::string ListingTitle(char Namespace, std::string_view Title);
// The start text of a listing ("Anzeigen ab", UTF-8, may hold character references) in the form
// that is compared with listing titles: packed, references resolved, upper case.
std::string ListingStartKey(std::string_view FromText);
// The order of a listing: negative when listing title a comes before b, 0 when they collate
// equal. The builder sorts every listing with it and the search bisects with it.
int CompareListingTitles(std::string_view a, std::string_view b);

}  // namespace quor
