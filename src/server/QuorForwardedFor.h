// The reader's address behind a reverse proxy: taken from X-Forwarded-For only when the peer is a
// proxy the configuration trusts, so that no other client can name an address of its choosing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/QuorHttpTypes.h"

namespace quor {

// Text as an IP address in one spelling: dotted IPv4 (an IPv4 address mapped into IPv6 too) or
// the shortest IPv6 text; nullopt for anything else (names, ports, zones, brackets).
std::optional<std::string> CanonicalIpAddress(std::string_view Text);

// The address a request's captcha tries count under. Without TrustedProxies (canonical addresses,
// see CanonicalIpAddress), or when the peer is not one of them: the peer's address. Otherwise the
// X-Forwarded-For lists are read from the right (RFC 7239 section 5.2 order: each proxy appends
// the address it saw): the first address that is no trusted proxy is the reader's. Entries left
// of it were written by the client and are never used; an entry that is no address ends the
// walk at the last trusted address before it.
std::string ClientAddress(const TQuorHttpRequest& Request,
                          const std::vector<std::string>& TrustedProxies);

}  // namespace quor
