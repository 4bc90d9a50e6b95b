// The mail address check and the repair of "+" after "=", as tables.
#include "text/ZZZUtilInternet.h"

#include <gtest/gtest.h>

#include <string>

namespace quor {
namespace {

TEST(UtilInternet, IsValidEmail) {
  const struct {
    std::string Address;
    bool Valid;
  } rows[] = {
      {"a@b.example", true},
      {"\"x y\"@host.example", true},
      {"first.last@mail.example.org", true},
      {"\"a@b\"@host.example", true},        // the at sign inside quotes
      {"\"a\\\"b\"@host.example", true},     // an escaped quote
      {"\"a\\\\\"@host.example", true},      // an escaped backslash ends before the quote
      {"\"a\".\"b\".c@host.example", true},  // quoted and plain words mixed
      {"m\xC3\xBCller@host.example", true},  // bytes above 127 in the local part
      {"a+tag!#$%&'*/=?^_`{|}~-x@host.example", false},  // "/" is no atom character
      {"a+tag!#$%&'*=?^_`{|}~-x@host.example", true},
      {"a@x1.y-z.example", true},
      {"a@xn--bcher-kva.example", true},  // hyphens in a row
      {"a@b.c", true},
      {"a@localhost", false},                           // no dot in the domain
      {"a@1host.example", false},                       // label starts with a digit
      {"a@host-.example", false},                       // label ends with a hyphen
      {"a@host.example-", false},                       // ... also the last one
      {"a.@b.example", false},                          // dot before the at sign
      {".a@b.example", false},                          // leading dot
      {"a..b@b.example", false},                        // empty word
      {"a@b..example", false},                          // empty label
      {"a@b.example.", false},                          // trailing dot
      {"a@.b.example", false},                          // empty first label
      {"", false},                                      //
      {"a", false},                                     //
      {"a@", false},                                    //
      {"@b.example", false},                            //
      {"a@@b.example", false},                          //
      {"a b@b.example", false},                         // a blank outside quotes
      {"a@b.ex_ample", false},                          //
      {"a@b.ex ample", false},                          //
      {"a@m\xC3\xBCller.example", false},               // non-ASCII in the domain
      {"\"a\"b@host.example", false},                   // a word right after the quotes
      {"\"ab@host.example", false},                     // quote never closed
      {"\"a\rb\"@host.example", false},                 // control characters inside quotes: a CR,
      {"\"a\nBcc: x@y.example\"@host.example", false},  // a line feed (header injection),
      {"\"a\tb\"@host.example", false},                 // a tab,
      {"\"a\\\n\"@host.example", false},                // even when escaped,
      {"\"a\x7F\"@host.example", false},                // and DEL
      {"a@b.example\n", false},
      {std::string("a\0b@host.example", 16), false},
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
