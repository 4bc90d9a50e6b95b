// The reader's address behind a trusted proxy: a table of peers, forwarding headers and the
// address the captcha tries are counted under.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/QuorForwardedFor.h"

namespace quor {
namespace {

// Each text is parsed on its own. An IPv4-mapped IPv6 address comes back in dotted IPv4 form, and
// other IPv6 is lowercased and compressed, so "2001:DB8:0:0:0:0:0:5" gives "2001:db8::5". A port,
// brackets, a zone, a leading space, an octet over 255, a hex octet, nine groups or trailing junk
// all give no address.
TEST(ForwardedForTest, CanonicalAddresses) {
  const struct {
    const char* Text;
    const char* Want;  // nullptr: no address
  } rows[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"::1", "::1"},
      {"2001:DB8:0:0:0:0:0:5", "2001:db8::5"},
      {"::ffff:192.0.2.1", "192.0.2.1"},  // as a dual-stack socket reports IPv4 readers
      {"::FFFF:7f00:1", "127.0.0.1"},
      {"", nullptr},
      {"unknown", nullptr},
      {"localhost", nullptr},
      {"192.0.2.1:80", nullptr},
      {"[::1]", nullptr},
      {"fe80::1%eth0", nullptr},
      {" 192.0.2.1", nullptr},
      {"192.0.2.256", nullptr},
      {"0x7f.0.0.1", nullptr},
      {"1111:2222:3333:4444:5555:6666:7777:8888:9999", nullptr},
      {"::ffff:255.255.255.255aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr},
  };
  for (const auto& row : rows) {
    const auto got = CanonicalIpAddress(row.Text);
    if (row.Want) {
      // value_or keeps a failed parse from being dereferenced; "(none)" then shows up in the
      // failure message.
      EXPECT_EQ(got.value_or("(none)"), row.Want) << row.Text;
    } else {
      // The streamed message is evaluated only when the expectation fails, that is, only when got
      // holds a value, so *got is read only then.
      EXPECT_FALSE(got.has_value()) << row.Text << " -> " << *got;
    }
  }
}

// An empty Trusted list turns the setting off, and the peer is the answer. An untrusted peer is
// the answer too. Otherwise the X-Forwarded-For entries are walked from the right, skipping
// trusted addresses, and the first untrusted one is the reader. If the walk meets rubbish or runs
// out of entries, the last trusted address it saw is returned.
TEST(ForwardedForTest, OnlyATrustedPeerNamesTheReader) {
  const std::vector<std::string> loopback = {"127.0.0.1", "::1"};
  const struct {
    const char* Name;
    std::vector<std::string> Trusted;
    const char* Peer;
    std::vector<std::string> Headers;
    const char* Want;
  } rows[] = {
      {"setting off", {}, "127.0.0.1", {"X-Forwarded-For: 192.0.2.1"}, "127.0.0.1"},
      {"peer not trusted",
       loopback,
       "198.51.100.9",
       {"X-Forwarded-For: 192.0.2.1"},
       "198.51.100.9"},
      {"trusted peer, no header", loopback, "127.0.0.1", {}, "127.0.0.1"},
      {"trusted peer", loopback, "127.0.0.1", {"X-Forwarded-For: 192.0.2.1"}, "192.0.2.1"},
      {"IPv6 peer and reader", loopback, "::1", {"x-forwarded-for:2001:DB8::5"}, "2001:db8::5"},
      {"peer as mapped IPv6",
       loopback,
       "::ffff:127.0.0.1",
       {"X-Forwarded-For: 192.0.2.1"},
       "192.0.2.1"},
      {"reader as mapped IPv6",
       loopback,
       "127.0.0.1",
       {"X-Forwarded-For: ::ffff:192.0.2.1"},
       "192.0.2.1"},
      // The client wrote the left part; the proxy appended the address it saw.
      {"forged entries are left of the real one",
       loopback,
       "127.0.0.1",
       {"X-Forwarded-For: 10.0.0.1, 127.0.0.1, 192.0.2.1"},
       "192.0.2.1"},
      {"a chain of trusted proxies",
       {"127.0.0.1", "10.0.0.2"},
       "127.0.0.1",
       {"X-Forwarded-For: 203.0.113.4, 192.0.2.1, 10.0.0.2"},
       "192.0.2.1"},
      {"several header lines form one list",
       loopback,
       "127.0.0.1",
       {"X-Forwarded-For: 203.0.113.4", "Accept: */*", "X-Forwarded-For: 192.0.2.1"},
       "192.0.2.1"},
      {"a reader on the proxy's host",
       loopback,
       "127.0.0.1",
       {"X-Forwarded-For: 127.0.0.1"},
       "127.0.0.1"},
      {"rubbish ends the walk at the last trusted address",
       loopback,
       "127.0.0.1",
       {"X-Forwarded-For: 192.0.2.1, unknown, ::1"},
       "::1"},
      {"rubbish as the only entry",
       loopback,
       "127.0.0.1",
       {"X-Forwarded-For: 192.0.2.1:5000"},
       "127.0.0.1"},
      {"empty header", loopback, "127.0.0.1", {"X-Forwarded-For:"}, "127.0.0.1"},
      {"other headers are not read",
       loopback,
       "127.0.0.1",
       {"Forwarded: for=192.0.2.1", "X-Real-IP: 192.0.2.1", "X-Forwarded-For-X: 192.0.2.1"},
       "127.0.0.1"},
  };
  for (const auto& row : rows) {
    TQuorHttpRequest request;
    request.RemoteIP = row.Peer;
    // The header name matches in any case, with or without a space after the colon. Only the exact
    // name X-Forwarded-For is read, and several such lines form one list.
    request.RawHeaders = row.Headers;
    EXPECT_EQ(ClientAddress(request, row.Trusted), row.Want) << row.Name;
  }
}

}  // namespace
}  // namespace quor
