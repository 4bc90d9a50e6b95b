// Helpers shared by all page generators: URLs, links and image tags into libraries, URL encoding,
// HTTP dates, extension to entry type, search keys and query text, small request parameters, and
// the program's own directory and date. Every function here is pure and thread-safe, except
// InitExePaths, which runs once at program start before any thread reads ExeDir or ExeDate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "containers/ZZZDate.h"
#include "library/QuorLibrary.h"

namespace quor {

// URL text. UrlEncode keeps letters, digits and ! # & ( ) , - . / ; = ? _ { } ~, writes a blank as
// "+" and every other byte as "%HH" (upper-case hex). UrlDecode reads "+" as a blank and "%HH" as
// the byte; a "%" with two non-hex characters after it gives "_", one with fewer than two stays.
std::string UrlEncode(std::string_view s);
std::string UrlDecode(std::string_view s);
// A parameter value inside a query string: UrlEncode, and "&" and "#" encoded too, which would
// end the value there. Also safe inside an attribute value: no markup character stays.
std::string UrlEncodeParam(std::string_view s);
// A path, or one segment of it: UrlEncode, and "?" and "#" encoded too, which would end the path
// there (an entry may be called "C#"). The router decodes the path after cutting query and
// fragment.
std::string UrlEncodePath(std::string_view s);
// A local URL as a visitor may hand it over: the path as UrlEncodePath, a query after the first
// "?" as UrlEncode.
std::string UrlEncodeLocalUrl(std::string_view Url);
// The library segment of every link, from the library's UTF-8 file name (blanks, umlauts and
// markup characters encoded): the one place that writes it.
std::string LibraryUrlSegment(std::string_view NameUtf8);

// Links. LibName is the library's UTF-8 name and goes through LibraryUrlSegment. Name arguments
// are packed text (the stored entry name); it appears in the URL as UrlEncodePath'd UTF-8 with the
// markup characters escaped. Attributes, Caption and SearchLink's Query are markup and inserted as
// they stand.
std::string EntryUrl(std::string_view LibName, char Letter, std::string_view Name,
                     std::string_view Query = {});
std::string EntryLink(std::string_view LibName, char Letter, std::string_view Name,
                      std::string_view Attributes, std::string_view Caption,
                      std::string_view Query = {});
std::string SearchLink(std::string_view LibName, std::string_view Query, std::string_view Caption);
std::string Link(std::string_view Url, std::string_view Caption);
std::string HomeLink(std::string_view Caption);
std::string LibraryLink(std::string_view LibName, std::string_view Caption);

// The key of the picture check values when the configuration names none; changing a server's
// key invalidates the picture URLs of pages that browsers still hold.
inline constexpr std::uint32_t DefaultImageCheckKey = 0x5EB1A7C3u;

// The value of "vid" for a picture Name (packed text) at Width x Height under the server's Key;
// never negative. The image delivery recomputes it from the request and must use this very
// function with the same key.
std::int32_t ImageCheckValue(std::string_view Name, int Width, int Height, std::uint32_t Key);

// An img element for a library picture. When the wanted size differs from the stored one (and
// NoQuery is false) the src carries w, h and the check value vid under CheckKey, so the image
// delivery can tell sizes the server chose from sizes made up by a client. An empty LibName gives
// the src "/" + encoded name.
std::string ImageTag(std::string_view LibName, char Letter, std::string_view Name,
                     std::string_view Class, std::string_view Alt, int Width, int Height,
                     int OrigWidth, int OrigHeight, bool NoSizeAttributes, bool NoQuery,
                     std::uint32_t CheckKey);

struct RImageSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const RImageSize&) const = default;
};

// Width x Height scaled into MaxWidth x MaxHeight keeping the aspect ratio, rounded half to even.
// A picture that already fits stays as it is unless Force; an empty picture gives 0 x 0.
RImageSize FitImageSize(int Width, int Height, int MaxWidth, int MaxHeight, bool Force);

// The HTTP date of t in GMT (RFC 1123 layout, day not zero-padded): "Wed, 5 Mar 2008 14:07:09
// GMT". Fractions of a second are dropped.
std::string FormatHttpDate(TDateTime t);

// The entry type of a file extension given with its dot (".JPG" gives lmJpeg); lmHtml for every
// extension not in the table.
TLibMimeType MimeTypeOfExtension(std::string_view Ext);

// The index key of folded, lower-cased text: word characters are kept, each run of other bytes
// becomes one "-", and one trailing "-" is dropped (a leading one stays).
std::string IndexKey(std::string_view s);

// Query text of the search: trimmed, "ODER" to "|" and "UND" to "&" (exact case, also inside
// words), blank runs collapsed, blanks beside "&" and "|" removed, "**" runs to "*".
std::string NormalizeQuery(std::string_view s);

// The decimal value of s (optional sign, nothing else around it), or Default when s is no number
// in the int range; then raised to Min and lowered to Max, in that order.
int ClampedIntParam(std::string_view s, int Default, int Min, int Max);
// 1 when s is neither empty nor "0" ("00" counts as set), else 0.
int FlagParam(std::string_view s);
// The number after the last "-" of Name without its extension, in decimal ("Seite-012.jpg" gives
// "12"); a text that is no number counts as 0, and a name without "-" gives "0".
std::string NumberSuffix(std::string_view Name);
// {text before the first "/", text after it}; without a "/", {s, ""}.
std::pair<std::string, std::string> SplitFirstSegment(std::string_view s);

// The markup lines laid out as a table of Columns columns (fewer than 1 counts as 1), filled row by
// row or, with ColumnMajor, column by column; missing cells stay empty. No lines: empty text.
std::string HtmlTable(const std::vector<std::string>& Lines, int Columns, bool ColumnMajor);

// Records the directory and last-write date of the running program file, found through
// /proc/self/exe or, failing that, through Argv0. Call once at start, before other threads run.
void InitExePaths(const char* Argv0);
// The program's directory, ending in "/"; empty before InitExePaths or when it cannot be found.
const std::string& ExeDir();
// The program file's last-write date; the zero TDateTime before InitExePaths or when the program
// file cannot be found.
TDateTime ExeDate();

}  // namespace quor
