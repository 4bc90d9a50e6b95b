// The mail address check and the repair of "+" after "=", as tables.
#include "text/ZZZUtilInternet.h"

#include <gtest/gtest.h>

#include <string>

namespace quor {
namespace {

TEST(UtilInternet, IsValidEmail) {
  const std::string local64(64, 'l'), label63(63, 'd');
  const struct {
    std::string Address;
    bool Valid;
  } rows[] = {
      {"a@b.example", true},
      {"first.last@mail.example.org", true},
      {"a+tag#$&'*=?^_`{|}~-x@host.example", true},
      {"A.B-c_d@Host.Example", true},
      {"a@x1.y-z.example", true},
      {"a@xn--bcher-kva.example", true},  // hyphens in a row
      {"a@b.c", true},
      {"a@localhost", false},      // no dot in the domain
      {"a@1host.example", false},  // label starts with a digit
      {"a@host-.example", false},  // label ends with a hyphen
      {"a@host.example-", false},  // ... also the last one
      {"a.@b.example", false},     // dot before the at sign
      {".a@b.example", false},     // leading dot
      {"a..b@b.example", false},   // empty word
      {"a@b..example", false},     // empty label
      {"a@b.example.", false},     // trailing dot
      {"a@.b.example", false},     // empty first label
      {"", false},
      {"a", false},
      {"a@", false},
      {"@b.example", false},
      {"a@@b.example", false},
      {"a@b@c.example", false},  // several at signs
      {"a@b.ex_ample", false},
      {"a@b.ex ample", false},
      // What a relay or a mail reader could read as several addresses or as another one.
      {"\"x>,<evil@x.de\"@b.de", false},  // a quoted local part hiding a second address
      {"\"x y\"@host.example", false},    // any quoted local part
      {"\"a@b\"@host.example", false},
      {"a,evil@x.de", false},  // a list
      {"a@b.de,evil@x.de", false},
      {"a;evil@x.de", false},
      {"a@b.de;evil@x.de", false},
      {"a<evil@x.de>", false},  // a display name and its address
      {"a@b.de>", false},
      {"<a@b.de>", false},
      {"a b@b.example", false},  // blanks
      {" a@b.example", false},
      {"a@b.example ", false},
      {"a(evil@x.de)@b.de", false},  // comments
      {"a@b.de(x)", false},
      {"a\\@b.de", false},               // a backslash
      {"a/b@host.example", false},       // a file for a local mailer
      {"a%evil.example@b.de", false},    // the percent hack
      {"evil.example!a@b.de", false},    // a bang path
      {"@relay.example:a@b.de", false},  // a source route
      {"a:b@b.de", false},
      {"a[b]@b.de", false},
      {"a@[192.0.2.1]", false},  // an address literal
      // 8-bit addresses would need SMTPUTF8 from every relay: refused, not encoded.
      {"\xC3\xA4@b.de", false},
      {"m\xC3\xBCller@host.example", false},
      {"a@m\xC3\xBCller.example", false},
      {"m\xFCller@host.example", false},  // Latin-1
      // Control characters: a line break would end a header.
      {"a@b.example\n", false},
      {"a\r\nBcc: x@y.example@host.example", false},
      {"a\tb@host.example", false},
      {"a\x7F@host.example", false},
      {std::string("a\0b@host.example", 16), false},
      // RFC 5321 lengths: 64 for the local part, 63 for a label, 254 in all.
      {local64 + "@b.example", true},
      {local64 + "l@b.example", false},
      {"a@" + label63 + ".example", true},
      {"a@" + label63 + "d.example", false},
      {"a@b." + label63, true},
      {"a@b." + label63 + "d", false},
      {"a@" + label63 + "." + label63 + "." + label63 + ".d" + std::string(59, 'x'), true},
      {"a@" + label63 + "." + label63 + "." + label63 + ".d" + std::string(60, 'x'), false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsValidEmail(row.Address), row.Valid) << row.Address;
}

TEST(UtilInternet, FixPlusAfterEquals) {
  const struct {
    std::string In, Out;
  } rows[] = {
      {"q=+a+b", "q= a b"},
      {"a+b=c", "a+b=c"},            // no "=+"
      {"x+y&q=+a+b", "x+y&q= a b"},  // the "+" before the first "=+" stays
      {"a=+", "a= "},
      {"", ""},
      {"a=b+c&d=+e", "a=b+c&d= e"},
  };
  for (const auto& row : rows) EXPECT_EQ(FixPlusAfterEquals(row.In), row.Out) << row.In;
}

}  // namespace
}  // namespace quor
