// Server settings from "QuorServer.ini" next to the program: caching headers, the mail relay of the
// send-link form and the outside addresses some searches are redirected to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/QuorUtil.h"
#include "mail/ZZZCaptchas.h"

namespace quor {

// Neutral placeholders: installations name their own sites and relay in the INI file.
inline constexpr const char* DefaultUrlBlog = "https://blog.quorweb.example";
inline constexpr const char* DefaultUrlWiki = "https://wiki.quorweb.example";
inline constexpr const char* DefaultMailServer = "mail.quorweb.example";

// Loaded on the thread that starts the server, before it listens; only read afterwards, by any
// request thread.
class TQuorServerConfig {
 public:
  // [Main]
  std::string UrlBlog = DefaultUrlBlog;        // without trailing "/"
  std::string UrlWiki = DefaultUrlWiki;        // without trailing "/"
  std::string MailServer = DefaultMailServer;  // "host" (port 25) or "host:port"
  // The constant of the picture check values ("vid"): fixed, so picture URLs stay valid across
  // restarts; an installation sets its own.
  std::int32_t ImageKey = static_cast<std::int32_t>(DefaultImageCheckKey);
  // The secret the captcha codes are derived from; servers that share it accept each other's
  // codes. Empty: a random secret per start.
  std::string CaptchaKey;
  // How often one client address (an IPv6 /64) may answer the captcha: this many at once, then
  // one more every 60 / CaptchaTriesPerMinute seconds. Values below 1 keep the default.
  std::int32_t CaptchaTriesPerMinute = DefaultCaptchaTriesPerMinute;
  // Reverse proxies (their addresses, canonical: see CanonicalIpAddress) whose X-Forwarded-For
  // names the reader whose captcha tries are counted; empty (the default): the header is never
  // read. A value with anything but addresses, separated by blanks or commas, is logged and
  // keeps the current list.
  std::vector<std::string> TrustedProxies;
  // [Caching], in seconds
  std::int32_t MaxAge = 120;
  std::int32_t SMaxAge = 300;
  std::int32_t ImagesMaxAge = 120;
  std::int32_t ImagesSMaxAge = 300;
  // [Limits]: the largest size, in bytes, a compressed entry may inflate to; values below 1 keep
  // the default.
  std::int32_t MaxEntrySize = 64 * 1024 * 1024;
  // [Limits]: the memory, in MB, that finished pages kept for later requests may take; 0 keeps
  // none, negative values keep the default.
  std::int32_t PageCacheMB = 64;
  // [Search]: the time one search may spend finding its hits, in milliseconds; past it the page
  // shows the hits found so far with a warning. Values below 1 keep the default.
  std::int32_t TimeBudgetMs = 2000;
  // [Search]: how many searches run at once; further ones wait their turn, so searches never
  // take every worker from the pages. 0 (the default) means one per processor core; negative
  // values keep the default.
  std::int32_t MaxSearches = 0;
  // [Search]: searches that may wait for their turn; one more is answered "Der Server ist
  // ausgelastet" (503). The time a search waits counts against its TimeBudgetMs, and one whose
  // wait used it up gets the same answer, so a long queue costs little. Negative values keep the
  // default.
  std::int32_t MaxWaitingSearches = 256;
  // [Search]: the part of a hit's content, in KB from its start, that its sample is made from;
  // values below 4 keep the default.
  std::int32_t SampleWindowKB = 256;

  // Reads the INI file at Path (the caller passes ExeDir() + "QuorServer.ini" or a path given on
  // the command line). Keys that are absent, empty or not valid keep their current values. A
  // missing file is no error. A file that exists but cannot be read is logged and gives false,
  // with every value unchanged. Never throws.
  bool Load(const std::string& Path);
};

}  // namespace quor
