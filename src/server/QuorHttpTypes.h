// What the HTTP layer hands to the server and what it gets back. The layer does the protocol
// (parsing, limits, keep-alive, status lines); building the response is a plain function of the
// request and read-only server state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quor {

struct TQuorHttpRequest {
  std::string Method;    // "GET", "HEAD" or "POST"
  std::string Document;  // path without the query: "+" is a blank, %XX the byte
  std::string Query;     // the raw query text after "?", empty if none
  // Decoded parameters as "name=value" lines: the query's first, then the fields of a POST form
  // (application/x-www-form-urlencoded). "+" and %XX are decoded in names and values.
  std::vector<std::string> Params;
  // The request's header lines as "Name: value", names as the client sent them.
  std::vector<std::string> RawHeaders;
  // The peer's address: dotted IPv4 (also for an IPv4 client seen through a dual-stack
  // socket), otherwise the IPv6 text ("::1").
  std::string RemoteIP;
  std::string UserAgent;
  int Version = 11;  // 10 or 11
  // When the request was complete; the time it waited since counts against its deadlines.
  std::chrono::steady_clock::time_point Received{};
};

struct TQuorHttpResponse {
  int Status = 200;
  std::string ContentType;  // empty: no Content-Type header
  std::string Body;
  // A body shared with a cache: when set, it is sent instead of Body.
  std::shared_ptr<const std::string> SharedBody;
  // Further header lines in order (Cache-Control, Date, Last-Modified, Location, ...). Values
  // must not contain CR or LF; the layer drops a header whose value does.
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Server;            // value of the Server header; empty: none
  bool CloseConnection = false;  // send "Connection: close" and close after the response
  // Hold the answer back this long; the connection waits on a timer, no worker thread does.
  std::chrono::milliseconds Delay{0};

  std::string_view BodyView() const { return SharedBody ? *SharedBody : Body; }
};

// Called on a worker thread for every request; must not throw (the layer answers 500 if it does).
using THttpHandler = std::function<TQuorHttpResponse(const TQuorHttpRequest&)>;

// Admission of a request that needs a worker (see TQuorHttpOptions::Admit). Run hands the
// request to a worker; the ticket it is given lives until the handler has returned.
using TAdmitRun = std::function<void(std::shared_ptr<void> Ticket)>;
enum class TAdmission : std::uint8_t {
  Now,      // to a worker at once
  Later,    // the admission keeps Run and calls it once, later, from any thread
  Refused,  // answered with the response the admission filled in
};
using TAdmitHandler =
    std::function<TAdmission(const TQuorHttpRequest&, TAdmitRun&, TQuorHttpResponse&)>;

// German reason phrase of a status ("Nicht gefunden" for 404, ...); standard English phrases for
// statuses the server does not produce itself.
const char* ReasonPhrase(int Status);

// "<HTML><BODY><B>404 Nicht gefunden</B></BODY></HTML>": the short body of a status.
std::string StandardBody(int Status);

}  // namespace quor
