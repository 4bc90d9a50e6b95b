// What the router hands to the response builder: one page, fresh or kept, before it becomes HTTP
// headers and bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "containers/ZZZDate.h"

namespace quor {

// Who may keep the answer and for how long (the Cache-Control line).
enum class TCacheRule : std::uint8_t {
  Page,     // pages and entries: max-age and s-maxage of the configuration
  Picture,  // streamed pictures: the pictures' max-age and s-maxage
  Moment,   // made for this request only: "max-age=0, s-maxage=0"
};

struct TPageResult {
  // 200, 301/302/303 (with Location), 401, 404, 500, 503.
  int Status = 200;
  std::string Location;
  std::shared_ptr<const std::string> Body;  // never null once the router is done
  std::string ContentType;                  // empty: no Content-Type line
  TCacheRule Cache = TCacheRule::Page;
  TDateTime LastModified{};
  // What the body is made of (library files, path, parameters): two answers with the same text
  // have the same bytes. Empty: the answer has no ETag.
  std::string Identity;
  // Bytes of a stored entry or picture: byte ranges are served, and If-Modified-Since is answered
  // from LastModified, which is the bytes' own date.
  bool Stored = false;
  // The gzip form, made ahead for a kept page; with GzipMade and no Gzip the body does not shrink.
  std::shared_ptr<const std::string> Gzip;
  bool GzipMade = false;
  // Hold the answer back (an editing attempt); the connection waits, no worker does.
  std::chrono::milliseconds Delay{0};
};

}  // namespace quor
