/*
 * Builds the URLs and tags that pages link with, plus small text and request-parameter helpers.
 * One encoder checks each byte against one of three character sets that differ only in the
 * terminators they keep. Link builders pass library and entry names through XmlEscape and then the
 * path set. Picture tags add a check value derived from name, size and key. InitExePaths fills the
 * file-level directory and date that ExeDir and ExeDate return.
 */
#include "library/QuorUtil.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "containers/ZZZQuickString.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

constexpr TCharSet UrlSafeChars = TCharSet()
                                      .Add('!')
                                      .Add('#')
                                      .Add('&')
                                      .Add('(')
                                      .Add(')')
                                      .Add(',')
                                      .Add('-')
                                      .Add('.')
                                      .Add('/')
                                      .AddRange('0', '9')
                                      .Add(';')
                                      .Add('=')
                                      .Add('?')
                                      .AddRange('A', 'Z')
                                      .Add('_')
                                      .AddRange('a', 'z')
                                      .Add('{')
                                      .Add('}')
                                      .Add('~');

// A parameter value ends at "&" or "#"; a path segment ends at "?" or "#".
constexpr TCharSet ParamSafeChars = TCharSet(UrlSafeChars).Remove('&').Remove('#');
constexpr TCharSet PathSafeChars = TCharSet(UrlSafeChars).Remove('?').Remove('#');

// The reserve covers the worst case of three output bytes per byte; with PathSafeChars, "C#" gives
// "C%23" and "é" (two UTF-8 bytes) gives "%C3%A9".
std::string EncodeUrlBytes(std::string_view s, const TCharSet& Safe) {
  std::string r;
  r.reserve(s.size() * 3);
  for (const char c : s) {
    if (c == ' ') {
      r += '+';
    } else if (Safe.Contains(c)) {
      r += c;
    } else {
      // Unsigned, so a byte of 0x80 or more gives nibble indexes 8 to 15, never negative ones.
      const auto b = static_cast<unsigned char>(c);
      r += '%';
      r += HexDigits[b >> 4];
      r += HexDigits[b & 15];
    }
  }
  return r;
}

// Rounds half to even (the default floating-point rounding mode) and keeps the result inside int.
int RoundToInt(double x) {
  const double r = std::nearbyint(x);
  // The negated comparisons make NaN, which fails both, return the int minimum; values at or past
  // either limit clamp to it. 2.5 gives 2, and 3.5 gives 4.
  if (!(r > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (!(r < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(r);
}

// Attributes gets a leading blank only when present, so no stray blank sits before the closing
// bracket.
std::string AnchorTag(std::string_view Href, std::string_view Attributes,
                      std::string_view Caption) {
  std::string r;
  r.reserve(Href.size() + Attributes.size() + Caption.size() + 16);
  r += "<a href=\"";
  r += Href;
  r += '"';
  if (!Attributes.empty()) {
    r += ' ';
    r += Attributes;
  }
  r += '>';
  r += Caption;
  r += "</a>";
  return r;
}

std::string ExeDir_;
TDateTime ExeDate_{};

std::string ResolveExePath(const char* Argv0) {
  // One byte longer than the length passed to readlink, which writes no terminator, so the
  // returned length n bounds the copy.
  std::array<char, PATH_MAX + 1> Path{};
  const ssize_t n = ::readlink("/proc/self/exe", Path.data(), PATH_MAX);
  if (n > 0) return std::string(Path.data(), static_cast<std::size_t>(n));
  // Without /proc, only a path given on the command line can be resolved.
  if (Argv0 != nullptr && std::string_view(Argv0).find('/') != std::string_view::npos &&
      ::realpath(Argv0, Path.data()) != nullptr) {
    // Only reached for a name containing "/"; a bare name was found through the PATH search, which
    // realpath, resolving against the working directory, would not repeat.
    return std::string(Path.data());
  }
  return {};
}

}  // namespace

std::string UrlEncode(std::string_view s) { return EncodeUrlBytes(s, UrlSafeChars); }

std::string UrlEncodeParam(std::string_view s) { return EncodeUrlBytes(s, ParamSafeChars); }

std::string UrlEncodePath(std::string_view s) { return EncodeUrlBytes(s, PathSafeChars); }

// Escaping comes first because the "&" and ";" of the entities it writes are in the path set and
// stay literal, so the segment fits inside an href.
std::string LibraryUrlSegment(std::string_view NameUtf8) {
  return UrlEncodePath(XmlEscape(NameUtf8));
}

// Only the first "?" splits; later ones stay in the query, which UrlEncode leaves alone. "/a b?x=1
// 2" gives "/a+b?x=1+2", while a "#" left of the "?" becomes "%23".
std::string UrlEncodeLocalUrl(std::string_view Url) {
  const std::size_t Query = Url.find('?');
  if (Query == std::string_view::npos) return UrlEncodePath(Url);
  return UrlEncodePath(Url.substr(0, Query)) + '?' + UrlEncode(Url.substr(Query + 1));
}

std::string UrlDecode(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      r += ' ';
    } else if (c == '%' && s.size() - i >= 3) {
      const int Hi = HexDigitValue(s[i + 1]);
      const int Lo = HexDigitValue(s[i + 2]);
      r += (Hi < 0 || Lo < 0) ? '_' : static_cast<char>(Hi * 16 + Lo);
      i += 2;
    } else {
      r += c;
    }
  }
  return r;
}

std::string EntryUrl(std::string_view LibName, char Letter, std::string_view Name,
                     std::string_view Query) {
  std::string r = "/";
  r += LibraryUrlSegment(LibName);
  r += '/';
  r += Letter;
  r += '/';
  // The letter goes in unencoded; the packed name becomes UTF-8, is escaped, then encoded.
  r += UrlEncodePath(XmlEscape(PackedToUtf8(Name)));
  if (!Query.empty()) {
    r += '?';
    r += UrlEncode(Query);
  }
  return r;
}

std::string EntryLink(std::string_view LibName, char Letter, std::string_view Name,
                      std::string_view Attributes, std::string_view Caption,
                      std::string_view Query) {
  return AnchorTag(EntryUrl(LibName, Letter, Name, Query), Attributes, Caption);
}

std::string SearchLink(std::string_view LibName, std::string_view Query, std::string_view Caption) {
  std::string Href = "/";
  Href += LibraryUrlSegment(LibName);
  Href += "/0/Suche";
  if (!Query.empty()) {
    Href += '?';
    Href += Query;
  }
  return AnchorTag(Href, {}, Caption);
}

std::string Link(std::string_view Url, std::string_view Caption) {
  return AnchorTag(Url, {}, Caption);
}

std::string HomeLink(std::string_view Caption) { return AnchorTag("/", {}, Caption); }

std::string LibraryLink(std::string_view LibName, std::string_view Caption) {
  return AnchorTag("/" + LibraryUrlSegment(LibName), {}, Caption);
}

std::string ImageTag(std::string_view LibName, char Letter, std::string_view Name,
                     std::string_view Class, std::string_view Alt, int Width, int Height,
                     int OrigWidth, int OrigHeight, bool NoSizeAttributes, bool NoQuery,
                     std::uint32_t CheckKey) {
  std::string Src = "/";
  if (!LibName.empty()) {
    Src += LibraryUrlSegment(LibName);
    Src += '/';
    Src += Letter;
    Src += '/';
  }
  Src += UrlEncodePath(XmlEscape(PackedToUtf8(Name)));
  // A query appears only for a set size that differs from the stored one. Width 200, Height 0 for
  // a 400 x 300 picture gives "?w=200&amp;vid=…" without h.
  if (!NoQuery && (Width > 0 || Height > 0) && (Width != OrigWidth || Height != OrigHeight)) {
    Src += '?';
    if (Width > 0) Src += "w=" + std::to_string(Width);
    if (Height > 0) Src += "&amp;h=" + std::to_string(Height);
    Src += "&amp;vid=" + std::to_string(ImageCheckValue(Name, Width, Height, CheckKey));
  }
  std::string Tag = "<img src=\"" + Src + '"';
  if (!NoSizeAttributes) {
    if (Width > 0) Tag += " width=\"" + std::to_string(Width) + '"';
    if (Height > 0) Tag += " height=\"" + std::to_string(Height) + '"';
  }
  if (!Class.empty()) Tag += " class=\"" + std::string(Class) + '"';
  if (!Alt.empty()) Tag += " alt=\"" + std::string(Alt) + '"';
  Tag += "/>";
  return Tag;
}

std::int32_t ImageCheckValue(std::string_view Name, int Width, int Height, std::uint32_t Key) {
  // The decimal width and height follow the raw packed name without separators; the hash is XORed
  // with Key and shifted right by one before narrowing to int32.
  std::string Text(Name);
  Text += std::to_string(Width);
  Text += std::to_string(Height);
  return static_cast<std::int32_t>((StringHash(Text) ^ Key) >> 1);
}

RImageSize FitImageSize(int Width, int Height, int MaxWidth, int MaxHeight, bool Force) {
  if (Width <= 0 || Height <= 0) return {};
  // Force skips this shortcut, so a fitting picture is scaled up too: 100 x 50 into 400 x 400
  // gives 400 x 200.
  if (!Force && Width <= MaxWidth && Height <= MaxHeight) return {Width, Height};
  const double r = static_cast<double>(Height) / Width;
  RImageSize s;
  // Tall or square pictures fill the height first, others the width, falling back to the other
  // bound on overflow. 1000 x 900 into 400 x 200 gives width 400 and height 360, which is too
  // tall, so the result is 200 high and round(222.2) = 222 wide.
  if (r >= 1) {
    s.Height = MaxHeight;
    s.Width = RoundToInt(MaxHeight / r);
    if (s.Width > MaxWidth) {
      s.Width = MaxWidth;
      s.Height = RoundToInt(MaxWidth * r);
    }
  } else {
    s.Width = MaxWidth;
    s.Height = RoundToInt(MaxWidth * r);
    if (s.Height > MaxHeight) {
      s.Height = MaxHeight;
      s.Width = RoundToInt(MaxHeight / r);
    }
  }
  return s;
}

std::string FormatHttpDate(TDateTime t) {
  using namespace std::chrono;
  static constexpr const char* WeekDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Flooring drops fractions; the whole seconds minus their day's midnight give the time of day
  // for hh_mm_ss.
  const auto Seconds = floor<seconds>(t);
  const auto Day = floor<days>(Seconds);
  const year_month_day Date{Day};
  const hh_mm_ss Time{Seconds - Day};
  char Text[64];
  std::snprintf(Text, sizeof Text, "%s, %u %s %d %02d:%02d:%02d GMT",
                WeekDays[weekday{Day}.c_encoding()], static_cast<unsigned>(Date.day()),
                Months[static_cast<unsigned>(Date.month()) - 1], static_cast<int>(Date.year()),
                static_cast<int>(Time.hours().count()), static_cast<int>(Time.minutes().count()),
                static_cast<int>(Time.seconds().count()));
  return Text;
}

TLibMimeType MimeTypeOfExtension(std::string_view Ext) {
  struct RExtType {
    std::string_view Ext;
    TLibMimeType Type;
  };
  static constexpr RExtType Table[] = {
      {".htm", TLibMimeType::lmHtml},      {".html", TLibMimeType::lmHtml},
      {".txt", TLibMimeType::lmText},      {".jpg", TLibMimeType::lmJpeg},
      {".jpeg", TLibMimeType::lmJpeg},     {".png", TLibMimeType::lmPng},
      {".tif", TLibMimeType::lmTiff},      {".tiff", TLibMimeType::lmTiff},
      {".css", TLibMimeType::lmCss},       {".gif", TLibMimeType::lmGif},
      {".js", TLibMimeType::lmJavaScript}, {".ico", TLibMimeType::lmIcon},
      {".xml", TLibMimeType::lmXml},
  };
  const std::string Lower = LowerAscii(Ext);
  for (const auto& Row : Table) {
    if (Row.Ext == Lower) return Row.Type;
  }
  return TLibMimeType::lmHtml;
}

std::string IndexKey(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (const char c : s) {
    // Only the first of a run of non-word bytes writes "-". With letters as word characters, " a
    // b." gives "-a-b", because the trailing "-" is dropped below.
    if (WordChars.Contains(c)) {
      r += c;
    } else if (r.empty() || r.back() != '-') {
      r += '-';
    }
  }
  if (!r.empty() && r.back() == '-') r.pop_back();
  return r;
}

std::string NormalizeQuery(std::string_view s) {
  // Trimmed like the query box's text: every control byte and blank at either end.
  std::string r = ReplaceAll(ReplaceAll(Trim(s), "ODER", "|"), "UND", "&");
  while (r.find("  ") != std::string::npos) r = ReplaceAll(r, "  ", " ");
  // Blank runs are single blanks by now, so one pass per side suffices: "a  UND  b**" becomes "a
  // &  b**", then "a & b**", then "a&b**", and finally "a&b*".
  r = ReplaceAll(r, " &", "&");
  r = ReplaceAll(r, "& ", "&");
  r = ReplaceAll(r, " |", "|");
  r = ReplaceAll(r, "| ", "|");
  while (r.find("**") != std::string::npos) r = ReplaceAll(r, "**", "*");
  return r;
}

int ClampedIntParam(std::string_view s, int Default, int Min, int Max) {
  int Value = ParseInt32(s).value_or(Default);
  // Min is applied before Max, so when Min is above Max the result is Max. ("99", 5, 1, 10) gives
  // 10 and ("abc", 5, 1, 10) gives 5.
  if (Value < Min) Value = Min;
  if (Value > Max) Value = Max;
  return Value;
}

int FlagParam(std::string_view s) { return (!s.empty() && s != "0") ? 1 : 0; }

std::string NumberSuffix(std::string_view Name) {
  const std::size_t Dot = Name.rfind('.');
  const std::size_t Slash = Name.rfind('/');
  if (Dot != std::string_view::npos && (Slash == std::string_view::npos || Dot > Slash)) {
    Name = Name.substr(0, Dot);
  }
  const std::size_t Dash = Name.rfind('-');
  if (Dash == std::string_view::npos) return "0";
  // A dot counts as the extension only after the last "/", and to_string drops leading zeros.
  // "Teil-2/Bild" leaves "2/Bild", which is no number, so the result is "0".
  return std::to_string(ParseInt32(Name.substr(Dash + 1)).value_or(0));
}

std::pair<std::string, std::string> SplitFirstSegment(std::string_view s) {
  const std::size_t Slash = s.find('/');
  if (Slash == std::string_view::npos) return {std::string(s), std::string()};
  return {std::string(s.substr(0, Slash)), std::string(s.substr(Slash + 1))};
}

std::string HtmlTable(const std::vector<std::string>& Lines, int Columns, bool ColumnMajor) {
  // Needed before Rows, because with no lines Count - 1 would wrap around in size_t.
  if (Lines.empty()) return {};
  const std::size_t Count = Lines.size();
  const std::size_t Cols = Columns < 1 ? 1 : static_cast<std::size_t>(Columns);
  const std::size_t Rows = (Count - 1) / Cols + 1;
  TQuickString q;
  q.SetCapacity(50000);
  q.AddLine("<table>");
  for (std::size_t r = 0; r < Rows; ++r) {
    q.AddLine("<tr>");
    for (std::size_t c = 0; c < Cols; ++c) {
      q.AddLine("<td>");
      const std::size_t i = ColumnMajor ? r + Rows * c : c + Cols * r;
      if (i < Count) q.AddLine(Lines[i]);
      q.AddLine("</td>");
    }
    q.AddLine("</tr>");
  }
  q.AddLine("</table>");
  return std::string(q.View());
}

void InitExePaths(const char* Argv0) {
  const std::string Path = ResolveExePath(Argv0);
  const std::size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) {
    ExeDir_.clear();
    ExeDate_ = TDateTime{};
    return;
  }
  // The slash is kept so callers can append a file name directly; the date is read from the full
  // program path.
  ExeDir_ = Path.substr(0, Slash + 1);
  ExeDate_ = FileDate(Path);
}

const std::string& ExeDir() { return ExeDir_; }

TDateTime ExeDate() { return ExeDate_; }

}  // namespace quor
