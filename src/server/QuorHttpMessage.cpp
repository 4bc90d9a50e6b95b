// Reason phrases, request target and form decoding, response head composition.
#include "server/QuorHttpMessage.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "library/QuorUtil.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

// The server's own statuses (200, 301, 302, 304, 401, 403, 404, 500) carry German phrases; like
// the pages they are ISO-8859-1 ("\xE4" is a-umlaut), which a reason phrase may hold as obs-text
// (RFC 9112 section 4). The others are the registered English ones (RFC 9110 section 15).
// Sorted by status.
constexpr std::pair<int, const char*> ReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Permanent verschoben"},
    {302, "Tempor\xE4r verschoben"},
    {303, "See Other"},
    {304, "Nicht ge\xE4ndert"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Nicht autorisiert"},
    {402, "Payment Required"},
    {403, "Verboten"},
    {404, "Nicht gefunden"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {500, "Interner Server-Fehler"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Der Server ist ausgelastet"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
};

// tchar of RFC 9110 section 5.6.2.
bool IsToken(std::string_view Name) {
  if (Name.empty()) return false;
  for (const char C : Name) {
    const bool Ok = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(C) != std::string_view::npos;
    if (!Ok) return false;
  }
  return true;
}

// CR or LF would let a value start a header line of its own; NUL is refused by clients.
bool IsSafeValue(std::string_view Value) {
  return Value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The framing is the caller's; a handler's copy could contradict it.
bool IsFramingHeader(std::string_view Name) {
  return SameTextAscii(Name, "Content-Length") || SameTextAscii(Name, "Transfer-Encoding") ||
         SameTextAscii(Name, "Connection");
}

void AppendHeader(std::string& Head, std::string_view Name, std::string_view Value) {
  Head.append(Name).append(": ").append(Value).append("\r\n");
}

}  // namespace

const char* ReasonPhrase(int Status) {
  const auto* Found = std::lower_bound(
      std::begin(ReasonPhrases), std::end(ReasonPhrases), Status,
      [](const std::pair<int, const char*>& Entry, int Key) { return Entry.first < Key; });
  return Found != std::end(ReasonPhrases) && Found->first == Status ? Found->second : "Unknown";
}

std::string StandardBody(int Status) {
  return "<HTML><BODY><B>" + std::to_string(Status) + " " + ReasonPhrase(Status) +
         "</B></BODY></HTML>";
}

void AppendFormParams(std::string_view Text, std::vector<std::string>& Params) {
  while (!Text.empty()) {
    const std::size_t Amp = Text.find('&');
    const std::string_view Field = Text.substr(0, Amp);
    if (!Field.empty()) Params.push_back(UrlDecode(Field));
    if (Amp == std::string_view::npos) break;
    Text.remove_prefix(Amp + 1);
  }
}

bool IsFormContentType(std::string_view Value) {
  return SameTextAscii(Trim(Value.substr(0, Value.find(';'))), "application/x-www-form-urlencoded");
}

void SetRequestTarget(std::string_view Target, TQuorHttpRequest& Request) {
  // Of the absolute form only the path and query count.
  bool Absolute = false;
  for (const std::string_view Scheme : {"http://", "https://"}) {
    if (!StartsWithNoCase(Target, Scheme)) continue;
    Target.remove_prefix(Scheme.size());
    const std::size_t PathStart = Target.find_first_of("/?");
    Target = PathStart == std::string_view::npos ? std::string_view() : Target.substr(PathStart);
    Absolute = true;
    break;
  }
  // A fragment never belongs to the request; names holding "#" or "?" arrive as %23 and %3F and
  // are decoded only after both are cut.
  Target = Target.substr(0, Target.find('#'));
  const std::size_t QueryStart = Target.find('?');
  const std::string_view Path = Target.substr(0, QueryStart);
  Request.Query =
      QueryStart == std::string_view::npos ? std::string_view() : Target.substr(QueryStart + 1);
  // The server's own links write a blank as "+" (and a plus as %2B), so the path is decoded
  // the same way as form values.
  Request.Document = Path.empty() && Absolute ? std::string("/") : UrlDecode(Path);
  Request.Params.clear();
  AppendFormParams(Request.Query, Request.Params);
}

std::string ResponseHead(const TQuorHttpResponse& Response, bool WithLength,
                         std::string_view Connection) {
  std::string Head =
      "HTTP/1.1 " + std::to_string(Response.Status) + " " + ReasonPhrase(Response.Status) + "\r\n";
  if (!Response.ContentType.empty() && IsSafeValue(Response.ContentType))
    AppendHeader(Head, "Content-Type", Response.ContentType);
  if (WithLength) AppendHeader(Head, "Content-Length", std::to_string(Response.BodyView().size()));
  for (const auto& [Name, Value] : Response.Headers) {
    if (IsToken(Name) && IsSafeValue(Value) && !IsFramingHeader(Name))
      AppendHeader(Head, Name, Value);
  }
  if (!Response.Server.empty() && IsSafeValue(Response.Server))
    AppendHeader(Head, "Server", Response.Server);
  if (!Connection.empty()) AppendHeader(Head, "Connection", Connection);
  Head += "\r\n";
  return Head;
}

std::optional<TDateTime> IfModifiedSince(const std::vector<std::string>& RawHeaderLines) {
  constexpr std::string_view Prefix = "If-Modified-Since:";
  for (const std::string& Line : RawHeaderLines) {
    if (!StartsWith(Line, Prefix)) continue;
    std::string Value = Line.substr(Prefix.size());
    // Old browsers append "; length=<size of the cached copy>".
    return ParseHttpDate(Value.substr(0, Value.find(';')));
  }
  return std::nullopt;
}

std::string RequestParam(const TQuorHttpRequest& Request, std::string_view Name) {
  for (const std::string& line : Request.Params) {
    const std::size_t eq = line.find('=');
    const std::string_view name = std::string_view(line).substr(0, eq);
    if (SameTextAscii(name, Name))
      return eq == std::string::npos ? std::string() : line.substr(eq + 1);
  }
  return {};
}

std::string RequestHeader(const TQuorHttpRequest& Request, std::string_view Name) {
  for (const std::string& line : Request.RawHeaders) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && SameTextAscii(std::string_view(line).substr(0, colon), Name))
      return std::string(Trim(std::string_view(line).substr(colon + 1)));
  }
  return {};
}

std::optional<TDateTime> ParseHttpDate(const std::string& Text) {
  const time_t Seconds = curl_getdate(Text.c_str(), nullptr);
  if (Seconds == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(Seconds);
}

bool IsLoopbackAddress(std::string_view Address) {
  // inet_pton needs a terminated string; an address text is short.
  char text[INET6_ADDRSTRLEN + 1];
  if (Address.empty() || Address.size() >= sizeof text) return false;
  std::memcpy(text, Address.data(), Address.size());
  text[Address.size()] = '\0';
  std::array<std::uint8_t, 16> bytes{};
  if (::inet_pton(AF_INET, text, bytes.data()) == 1) return bytes[0] == 127;
  if (::inet_pton(AF_INET6, text, bytes.data()) != 1) return false;
  constexpr std::array<std::uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (bytes == kLoopback6) return true;
  // ::ffff:127.x.y.z, an IPv4 peer seen through a dual-stack socket.
  constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin()) && bytes[12] == 127;
}

}  // namespace quor
