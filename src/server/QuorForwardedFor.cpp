/*
 * Decides which address a request counts under. That is the socket peer, unless the peer is a
 * configured trusted proxy; then the X-Forwarded-For entries are walked from the right. Addresses
 * are compared in the canonical text from CanonicalIpAddress, so different spellings of one
 * address, a mapped IPv4 form among them, compare equal.
 */
#include "server/QuorForwardedFor.h"

#include <arpa/inet.h>

#include <algorithm>

#include "text/ZZZStrings.h"

namespace quor {

std::optional<std::string> CanonicalIpAddress(std::string_view Text) {
  // The longest IPv6 text, with an IPv4 tail, has 45 characters.
  if (Text.empty() || Text.size() > 45) return std::nullopt;
  const std::string text(Text);
  in_addr v4{};
  in6_addr v6{};
  char out[INET6_ADDRSTRLEN] = {};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    if (!::inet_ntop(AF_INET, &v4, out, sizeof out)) return std::nullopt;
    return std::string(out);
  }
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::copy(v6.s6_addr + 12, v6.s6_addr + 16, reinterpret_cast<unsigned char*>(&v4.s_addr));
    if (!::inet_ntop(AF_INET, &v4, out, sizeof out)) return std::nullopt;
    return std::string(out);
  }
  if (!::inet_ntop(AF_INET6, &v6, out, sizeof out)) return std::nullopt;
  return std::string(out);
}

std::string ClientAddress(const TQuorHttpRequest& Request,
                          const std::vector<std::string>& TrustedProxies) {
  if (TrustedProxies.empty()) return Request.RemoteIP;
  const auto trusted = [&](const std::string& Address) {
    return std::find(TrustedProxies.begin(), TrustedProxies.end(), Address) != TrustedProxies.end();
  };
  const std::optional<std::string> peer = CanonicalIpAddress(Request.RemoteIP);
  // The headers of a peer that is not trusted are ignored entirely.
  if (!peer || !trusted(*peer)) return Request.RemoteIP;
  // Several header lines form one list, in their order (RFC 9110 section 5.3).
  std::vector<std::string_view> entries;
  for (const std::string& line : Request.RawHeaders) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos ||
        !SameTextAscii(std::string_view(line).substr(0, colon), "X-Forwarded-For"))
      continue;
    std::string_view list = std::string_view(line).substr(colon + 1);
    while (true) {
      const std::size_t comma = list.find(',');
      // Empty entries are kept as they are; they fail CanonicalIpAddress and stop the walk.
      entries.push_back(Trim(list.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  std::string client = *peer;
  // Example: a trusted peer P with "a, b, Q" where Q is trusted: Q lets the walk continue, b is
  // untrusted and is returned, and a is never read.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::optional<std::string> address = CanonicalIpAddress(*it);
    if (!address) break;
    client = *address;
    if (!trusted(client)) break;
  }
  return client;
}

}  // namespace quor
