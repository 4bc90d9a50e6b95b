// Turns a page result, fresh or kept, into the HTTP answer: status, caching lines, validators
// (ETag, Last-Modified, 304), gzip, byte ranges. Every answer the server makes goes through here,
// so each of these rules exists once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "containers/ZZZDate.h"
#include "server/QuorHttpTypes.h"
#include "server/QuorPageResult.h"

namespace quor {

// The Cache-Control lines of the configuration.
struct TCacheLines {
  std::string Page = "max-age=120, s-maxage=300";
  std::string Picture = "max-age=120, s-maxage=300";
};

// Bodies shorter than this go out as they are: gzip's frame would eat most of the saving.
inline constexpr std::size_t MinGzipBytes = 1024;

// Whether an Accept-Encoding value accepts gzip: "gzip" (or "x-gzip") or "*" listed with a weight
// above 0 ("q=0" refuses, an explicit gzip entry outranks "*"). Malformed weights refuse.
bool AcceptsGzip(std::string_view AcceptEncoding);

// Whether a body of this Content-Type is text that gzip shrinks (never pictures or audio).
bool IsCompressibleType(std::string_view ContentType);

// The body in gzip form, made with this thread's compressor: a fast level for an answer made for
// one request, a tighter one for a page that is kept (Kept); null when it would not be smaller or
// the compressor cannot be had.
std::shared_ptr<const std::string> GzipBody(std::string_view Body, bool Kept);

// The strong ETag of an identity: the same text, the same tag; the gzip form has its own.
std::string MakeETag(std::string_view Identity, bool Gzip);

// Whether an If-None-Match value matches ETag ("*" matches any; weak comparison, RFC 9110
// section 13.1.2).
bool NoneMatchHits(std::string_view IfNoneMatch, std::string_view ETag);

// The reading of a Range header against a body of Size bytes (RFC 9110 section 14.2).
struct TRangeAnswer {
  enum TKind : std::uint8_t {
    Whole,          // no range, a malformed one or several: the whole body (200)
    Part,           // one satisfiable range: First..Last inclusive (206)
    Unsatisfiable,  // 416 with "bytes */Size"
  } Kind = Whole;
  std::size_t First = 0, Last = 0;
};
TRangeAnswer ParseRange(std::string_view Range, std::size_t Size);

// The answer to Request made of Page: headers, validators, 304, gzip, ranges. HEAD gets the same
// headers as GET; the HTTP layer leaves out the body.
TQuorHttpResponse BuildResponse(const TQuorHttpRequest& Request, const TPageResult& Page,
                                const TCacheLines& Lines);

// "Der Server ist ausgelastet" (503) with Retry-After.
TQuorHttpResponse BusyResponse();

// Makes the gzip form of a page that is to be kept, so that no later answer compresses it.
void PrepareForKeeping(TPageResult& Page);

}  // namespace quor
