// The built-in files: which Host values the OpenSearch description takes over.
#include "server/QuorServerAssets.h"

#include <gtest/gtest.h>

#include <string>

namespace quor {
namespace {

TEST(ServerAssets, PlainHostAndPort) {
  const struct {
    std::string Text;
    bool Plain;
  } rows[] = {
      {"localhost", true},
      {"localhost:8080", true},
      {"www.quorweb.example", true},
      {"WWW.Quorweb.Example:80", true},
      {"xn--mhle-kva.example", true},
      {"127.0.0.1", true},
      {"192.0.2.1:65535", true},
      {"[::1]", true},
      {"[::1]:8080", true},
      {"[2001:db8::ffff:192.0.2.1]:1", true},
      {std::string(63, 'a') + ".example", true},
      {"", false},
      {":80", false},
      {"localhost:", false},
      {"localhost:65536", false},
      {"localhost:123456", false},
      {"localhost:8o", false},
      {"localhost:+1", false},
      {"a:b:c", false},
      {"::1", false},
      {"[::1", false},
      {"[]", false},
      {"[::1]x", false},
      {"[::1%eth0]", false},
      {"[fe80::1]]:80", false},
      {"[localhost]", false},
      {"-a.example", false},
      {"a-.example", false},
      {"a..example", false},
      {".example", false},
      {"example.", false},
      {std::string(64, 'a') + ".example", false},
      {std::string(250, 'a') + ".example", false},
      {"a_b.example", false},
      {"user@host", false},
      {"host/path", false},
      {"host\"", false},
      {"evil.example\"/><Url template=\"http://x", false},
      {"host name", false},
      {"h\xC3\xA4user.example", false},
  };
  // Each row pairs a Host text with whether IsPlainHostAndPort must accept it. The rows cover
  // names, IPv4, bracketed IPv6 and ports up to 65535, and a label of 63 characters passes while
  // one of 64 fails. Texts carrying quotes, markup, paths, blanks, zone suffixes, underscores or
  // non-ASCII bytes must be refused, and the text is streamed into the message so a failing row
  // names itself.
  for (const auto& row : rows) EXPECT_EQ(IsPlainHostAndPort(row.Text), row.Plain) << row.Text;
}

// A hostile Host never reaches the description; the server's own address stands in.
TEST(ServerAssets, OpenSearchDescriptionTakesOnlyAPlainHost) {
  // Host is the header value handed in, Port the server's own port, and Base the prefix the search
  // template must carry. A usable Host is taken as given, without adding Port; surrounding blanks
  // are trimmed. An unusable Host falls back to localhost, and the port is left out for 80 and 0.
  const struct {
    const char* Host;
    int Port;
    const char* Base;
  } rows[] = {
      {"localhost", 8080, "http://localhost/"},
      {" quor.example:8080 ", 8080, "http://quor.example:8080/"},
      {"[::1]:9000", 8080, "http://[::1]:9000/"},
      {"", 8080, "http://localhost:8080/"},
      {"evil.example\"/><Url template=\"http://x", 8080, "http://localhost:8080/"},
      {"evil.example/path?", 9000, "http://localhost:9000/"},
      {"<script>", 80, "http://localhost/"},
      {"a:b", 0, "http://localhost/"},
  };
  for (const auto& row : rows) {
    const std::string text = OpenSearchDescription(row.Host, row.Port);
    EXPECT_NE(text.find(std::string("template=\"") + row.Base + "Wikipedia/0/Suche?q="),
              std::string::npos)
        << row.Host << "\n"
        << text;
    // Checking the whole text, not just the template, shows that a refused Host leaves no trace
    // anywhere in the description.
    EXPECT_EQ(text.find("evil"), std::string::npos) << row.Host;
    EXPECT_EQ(text.find("<script"), std::string::npos) << row.Host;
  }
}

}  // namespace
}  // namespace quor
