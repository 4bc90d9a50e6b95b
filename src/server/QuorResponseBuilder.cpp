#include "server/QuorResponseBuilder.h"

#include <libdeflate.h>

#include <charconv>
#include <cstdint>
#include <limits>

#include "library/QuorUtil.h"
#include "server/QuorHttpMessage.h"
#include "server/QuorServerMasterTemplate.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

// Measured on the demo (release build, 2 cores): a search page of 18 KB shrinks to 22.8 % at
// level 1 and 22.2 % at level 6, but level 6 costs a fifth of the searches per second and level 1
// under a tenth; a book chapter of 250 KB shrinks to 21.4 % at level 1, 19.3 % at level 6 (3 ms)
// and 18.9 % at level 9 (7 ms). Answers compressed for each request take level 1; kept pages,
// compressed once, level 6.
constexpr int GzipLevelEach = 1;
constexpr int GzipLevelKept = 6;

// What a reader refused for load is told to wait before trying again.
constexpr int BusyRetrySeconds = 5;

constexpr const char* HtmlContentType = "text/html; charset=iso-8859-1";

struct TCompressorFree {
  void operator()(libdeflate_compressor* Compressor) const {
    libdeflate_free_compressor(Compressor);
  }
};

// One compressor per thread and level: libdeflate's compressor may not be shared, and making one
// costs more than compressing a small page.
libdeflate_compressor* ThreadCompressor(bool Kept) {
  thread_local std::unique_ptr<libdeflate_compressor, TCompressorFree> each, kept;
  std::unique_ptr<libdeflate_compressor, TCompressorFree>& compressor = Kept ? kept : each;
  if (!compressor)
    compressor.reset(libdeflate_alloc_compressor(Kept ? GzipLevelKept : GzipLevelEach));
  return compressor.get();
}

// A weight of Accept-Encoding (RFC 9110 section 12.4.2): "0" to "1" with up to three decimals;
// nullopt when malformed.
std::optional<int> ParseWeight(std::string_view Text) {
  if (Text.empty() || Text.size() > 5 || (Text[0] != '0' && Text[0] != '1')) return std::nullopt;
  if (Text.size() > 1 && Text[1] != '.') return std::nullopt;
  int thousandths = (Text[0] - '0') * 1000;
  int scale = 100;
  for (char c : Text.substr(std::min<std::size_t>(2, Text.size()))) {
    if (c < '0' || c > '9') return std::nullopt;
    thousandths += (c - '0') * scale;
    scale /= 10;
  }
  if (thousandths > 1000) return std::nullopt;
  return thousandths;
}

// Calls Each for every non-empty element of a comma-separated header value, blanks trimmed.
template <typename TEach>
void ForEachElement(std::string_view Value, TEach Each) {
  while (!Value.empty()) {
    const std::size_t comma = Value.find(',');
    const std::string_view element = Trim(Value.substr(0, comma));
    if (!element.empty()) Each(element);
    if (comma == std::string_view::npos) break;
    Value.remove_prefix(comma + 1);
  }
}

// A decimal number of a byte range; too large for size_t reads as the largest value.
std::optional<std::size_t> ParsePosition(std::string_view Text) {
  if (Text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
  if (end != Text.data() + Text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range || value > std::numeric_limits<std::size_t>::max())
    return std::numeric_limits<std::size_t>::max();
  if (error != std::errc()) return std::nullopt;
  return static_cast<std::size_t>(value);
}

std::int64_t Seconds(TDateTime Time) {
  return std::chrono::duration_cast<std::chrono::seconds>(Time.time_since_epoch()).count();
}

// Whether If-Range lets the range through: the identity form's ETag compared strongly, or the
// very date of the body.
bool IfRangeHolds(std::string_view IfRange, std::string_view ETag, TDateTime LastModified) {
  if (IfRange.empty()) return true;
  if (IfRange.starts_with("W/")) return false;
  if (IfRange.starts_with('"')) return !ETag.empty() && IfRange == ETag;
  const std::optional<TDateTime> date = ParseHttpDate(std::string(IfRange));
  return date && Seconds(*date) == Seconds(LastModified);
}

const std::string& CacheLine(TCacheRule Rule, const TCacheLines& Lines) {
  static const std::string moment = "max-age=0, s-maxage=0";
  switch (Rule) {
    case TCacheRule::Picture:
      return Lines.Picture;
    case TCacheRule::Moment:
      return moment;
    case TCacheRule::Page:
      break;
  }
  return Lines.Page;
}

}  // namespace

bool AcceptsGzip(std::string_view AcceptEncoding) {
  std::optional<int> gzip, any;
  ForEachElement(AcceptEncoding, [&](std::string_view Element) {
    const std::size_t semicolon = Element.find(';');
    const std::string_view coding = Trim(Element.substr(0, semicolon));
    std::optional<int> weight = 1000;
    if (semicolon != std::string_view::npos) {
      const std::string_view param = Trim(Element.substr(semicolon + 1));
      weight = param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '='
                   ? ParseWeight(Trim(param.substr(2)))
                   : std::nullopt;
    }
    if (SameTextAscii(coding, "gzip") || SameTextAscii(coding, "x-gzip")) {
      gzip = weight.value_or(0);
    } else if (coding == "*") {
      any = weight.value_or(0);
    }
  });
  if (gzip) return *gzip > 0;
  return any && *any > 0;
}

bool IsCompressibleType(std::string_view ContentType) {
  const std::string type = LowerAscii(Trim(ContentType.substr(0, ContentType.find(';'))));
  if (type.starts_with("image/") || type.starts_with("audio/")) return false;
  return type.starts_with("text/") || type == "application/json" ||
         type == "application/javascript" || type == "application/xml" || type.ends_with("+xml");
}

std::shared_ptr<const std::string> GzipBody(std::string_view Body, bool Kept) {
  libdeflate_compressor* compressor = ThreadCompressor(Kept);
  if (!compressor || Body.empty()) return nullptr;
  std::string out(libdeflate_gzip_compress_bound(compressor, Body.size()), '\0');
  const std::size_t size =
      libdeflate_gzip_compress(compressor, Body.data(), Body.size(), out.data(), out.size());
  if (size == 0 || size >= Body.size()) return nullptr;
  out.resize(size);
  out.shrink_to_fit();
  return std::make_shared<const std::string>(std::move(out));
}

std::string MakeETag(std::string_view Identity, bool Gzip) {
  // FNV-1a over the identity text: the tag must stay the same across starts and builds.
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned char c : Identity) {
    hash ^= c;
    hash *= 0x100000001B3ull;
  }
  std::string tag = "\"";
  for (int shift = 60; shift >= 0; shift -= 4) tag += HexDigits[(hash >> shift) & 15];
  tag += Gzip ? "-gz\"" : "\"";
  return tag;
}

bool NoneMatchHits(std::string_view IfNoneMatch, std::string_view ETag) {
  const auto opaque = [](std::string_view Tag) {
    return Tag.starts_with("W/") ? Tag.substr(2) : Tag;
  };
  bool hit = false;
  ForEachElement(IfNoneMatch, [&](std::string_view Element) {
    hit = hit || Element == "*" || (!ETag.empty() && opaque(Element) == opaque(ETag));
  });
  return hit;
}

TRangeAnswer ParseRange(std::string_view Range, std::size_t Size) {
  TRangeAnswer answer;
  const std::size_t eq = Range.find('=');
  if (eq == std::string_view::npos || !SameTextAscii(Trim(Range.substr(0, eq)), "bytes"))
    return answer;
  int count = 0;
  std::string_view spec;
  ForEachElement(Range.substr(eq + 1), [&](std::string_view Element) {
    ++count;
    spec = Element;
  });
  if (count != 1) return answer;
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return answer;
  const std::string_view first_text = Trim(spec.substr(0, dash));
  const std::string_view last_text = Trim(spec.substr(dash + 1));
  if (first_text.empty()) {
    // "-N": the last N bytes.
    const std::optional<std::size_t> suffix = ParsePosition(last_text);
    if (!suffix) return answer;
    if (*suffix == 0 || Size == 0) {
      answer.Kind = TRangeAnswer::Unsatisfiable;
      return answer;
    }
    answer.Kind = TRangeAnswer::Part;
    answer.First = Size - std::min(*suffix, Size);
    answer.Last = Size - 1;
    return answer;
  }
  const std::optional<std::size_t> first = ParsePosition(first_text);
  std::optional<std::size_t> last;
  if (!last_text.empty()) {
    last = ParsePosition(last_text);
    if (!last) return answer;
  }
  if (!first || (last && *last < *first)) return answer;
  if (*first >= Size) {
    answer.Kind = TRangeAnswer::Unsatisfiable;
    return answer;
  }
  answer.Kind = TRangeAnswer::Part;
  answer.First = *first;
  answer.Last = std::min(last.value_or(Size - 1), Size - 1);
  return answer;
}

TQuorHttpResponse BusyResponse() {
  TQuorHttpResponse response;
  response.Status = 503;
  response.ContentType = HtmlContentType;
  response.Body = StandardBody(503);
  response.Server = ServerSoftware;
  response.Headers.emplace_back("Retry-After", std::to_string(BusyRetrySeconds));
  response.Headers.emplace_back("Cache-Control", "no-store");
  response.Headers.emplace_back("Date", FormatHttpDate(Now()));
  return response;
}

void PrepareForKeeping(TPageResult& Page) {
  if (Page.GzipMade || !Page.Body) return;
  if (Page.Body->size() >= MinGzipBytes && IsCompressibleType(Page.ContentType))
    Page.Gzip = GzipBody(*Page.Body, true);
  Page.GzipMade = true;
}

TQuorHttpResponse BuildResponse(const TQuorHttpRequest& Request, const TPageResult& Page,
                                const TCacheLines& Lines) {
  if (Page.Status == 503) return BusyResponse();
  TQuorHttpResponse response;
  response.Status = Page.Status;
  response.Delay = Page.Delay;
  response.CloseConnection = Page.Status == 404;
  response.Headers.emplace_back("Cache-Control", CacheLine(Page.Cache, Lines));
  const std::string_view body = Page.Body ? std::string_view(*Page.Body) : std::string_view();
  const bool redirect = !Page.Location.empty();
  if (redirect) {
    response.Headers.emplace_back("Location", Page.Location);
  } else {
    response.Server = ServerSoftware;
  }
  const bool conditional =
      Page.Status == 200 && (Request.Method == "GET" || Request.Method == "HEAD");
  const bool compressible = !redirect && IsCompressibleType(Page.ContentType);
  const bool ranged = Page.Stored && Page.Status == 200;
  const std::string plain_tag =
      Page.Status == 200 && !Page.Identity.empty() ? MakeETag(Page.Identity, false) : std::string();

  // A range is cut from the stored bytes as they are, never from their gzip form.
  TRangeAnswer range;
  if (ranged && conditional) {
    const std::string header = RequestHeader(Request, "Range");
    if (!header.empty() &&
        IfRangeHolds(RequestHeader(Request, "If-Range"), plain_tag, Page.LastModified))
      range = ParseRange(header, body.size());
  }
  std::shared_ptr<const std::string> gzip;
  if (range.Kind == TRangeAnswer::Whole && compressible && body.size() >= MinGzipBytes &&
      AcceptsGzip(RequestHeader(Request, "Accept-Encoding")))
    gzip = Page.GzipMade ? Page.Gzip : GzipBody(body, false);
  // The gzip form's tag is the plain one with MakeETag's "-gz": the identity is hashed once.
  std::string tag = plain_tag;
  if (gzip && !tag.empty()) tag.insert(tag.size() - 1, "-gz");

  // RFC 9110 section 13.2.2: If-None-Match first; If-Modified-Since only without it, and only for
  // stored bytes, whose date is their own (a made page may change with other libraries).
  bool not_modified = false;
  if (conditional) {
    const std::string none_match = RequestHeader(Request, "If-None-Match");
    if (!none_match.empty()) {
      not_modified = !tag.empty() && NoneMatchHits(none_match, tag);
    } else if (Page.Stored) {
      const std::optional<TDateTime> since = IfModifiedSince(Request.RawHeaders);
      not_modified = since && Seconds(Page.LastModified) <= Seconds(*since);
    }
  }
  if (!tag.empty()) response.Headers.emplace_back("ETag", tag);
  if (compressible) response.Headers.emplace_back("Vary", "Accept-Encoding");
  if (ranged) response.Headers.emplace_back("Accept-Ranges", "bytes");

  if (not_modified) {
    response.Status = 304;
  } else if (range.Kind == TRangeAnswer::Unsatisfiable) {
    response.Status = 416;
    response.Headers.emplace_back("Content-Range", "bytes */" + std::to_string(body.size()));
  } else if (range.Kind == TRangeAnswer::Part) {
    response.Status = 206;
    response.ContentType = Page.ContentType;
    response.Headers.emplace_back("Content-Range", "bytes " + std::to_string(range.First) + "-" +
                                                       std::to_string(range.Last) + "/" +
                                                       std::to_string(body.size()));
    response.Body = std::string(body.substr(range.First, range.Last - range.First + 1));
  } else {
    response.ContentType = Page.ContentType;
    if (gzip) {
      response.Headers.emplace_back("Content-Encoding", "gzip");
      response.SharedBody = std::move(gzip);
    } else {
      response.SharedBody = Page.Body;
    }
  }
  if (Page.Status == 401)
    response.Headers.emplace_back("WWW-Authenticate", "Basic realm=\"www.quorweb.example\"");
  response.Headers.emplace_back("Date", FormatHttpDate(Now()));
  response.Headers.emplace_back("Last-Modified", FormatHttpDate(Page.LastModified));
  return response;
}

}  // namespace quor
