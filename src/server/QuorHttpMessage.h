// Between the bytes of HTTP messages and the request and response types: decoding of request
// targets and form fields, and the status line and header block of an answer. No I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/ZZZDate.h"
#include "server/QuorHttpTypes.h"

namespace quor {

// Appends the "&"-separated fields of a form text (application/x-www-form-urlencoded), each
// decoded whole: "name=value", or a bare name for a field without "="; empty fields are skipped.
void AppendFormParams(std::string_view Text, std::vector<std::string>& Params);

// Whether a Content-Type value names a form text, parameters such as a charset allowed.
bool IsFormContentType(std::string_view Value);

// Fills Document, Query and the query's Params from a request target in origin form
// ("/path?query") or absolute form ("http://host/path?query", RFC 9112 section 3.2.2).
void SetRequestTarget(std::string_view Target, TQuorHttpRequest& Request);

// The date of the first raw header line that begins with "If-Modified-Since:" (exact case).
// RFC 1123, RFC 850 and asctime dates are read (RFC 9110 section 5.6.7); an old browser's
// "; length=..." suffix is ignored. No such line, or a date that cannot be read: nullopt, which
// callers treat as "not cached", so the full answer is sent.
std::optional<TDateTime> IfModifiedSince(const std::vector<std::string>& RawHeaderLines);

// Parameter value of a request: the first line whose name matches without regard to case;
// empty when absent.
std::string RequestParam(const TQuorHttpRequest& Request, std::string_view Name);
// Value of the first header line of that name (without regard to case); empty when absent.
std::string RequestHeader(const TQuorHttpRequest& Request, std::string_view Name);

// An HTTP date in any of the three forms above; nullopt when it cannot be read.
std::optional<TDateTime> ParseHttpDate(const std::string& Text);

// Whether an address text (as in TQuorHttpRequest::RemoteIP) is a loopback address of this
// machine: 127.0.0.0/8, ::1, or an IPv4 loopback address mapped into IPv6. Browsers resolve
// "localhost" to ::1 first, so a local-only server must accept all of them.
bool IsLoopbackAddress(std::string_view Address);

// The status line and header lines of an answer, ending with the empty line: Content-Type (if
// set), Content-Length (with WithLength), Response.Headers in order, Server (if set) and
// Connection (if not empty). Headers whose name is no token or whose value holds CR, LF or NUL
// are left out, as are Content-Length, Transfer-Encoding and Connection among Response.Headers:
// the framing is the caller's.
std::string ResponseHead(const TQuorHttpResponse& Response, bool WithLength,
                         std::string_view Connection);

}  // namespace quor
