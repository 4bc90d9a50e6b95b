/*
 * Tests the XML tokenizer and tag parser. The token tests cover fixed inputs, custom sets of text
 * characters, reuse of one parser and an early end, plus agreement with a bounds-checked model on
 * random prefixes. Tokens are copied through FirstToken/NextToken into RTok values that compare by
 * kind and text. ParseTag then splits a tag token's text into name, kind bits and attributes,
 * which GetParam looks up. A parser keeps its text, settings and early-end mark across SetText,
 * FirstToken and NextToken, and the tests check how that order of calls behaves.
 */
#include "render/ZZZXMLParser.h"
#include "tests/support/Seed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quor {
namespace {

using enum TXMLTokenKind;

// An owned copy of a token's kind and text, so results stay valid after the parser moves on; the
// defaulted == lets whole vectors be compared by EXPECT_EQ.
struct RTok {
  TXMLTokenKind Kind;
  std::string Text;
  bool operator==(const RTok&) const = default;
};

// Printer for gtest failure messages: bytes below 32 are written as hex escapes so tabs, newlines
// and NULs show up, e.g. "a\r\n" prints its text as a\xd\xa; std::dec restores decimal output for
// what follows.
std::ostream& operator<<(std::ostream& os, const RTok& t) {
  os << "(" << static_cast<int>(t.Kind) << ", \"";
  for (const char c : t.Text) {
    if (static_cast<unsigned char>(c) < 32) {
      os << "\\x" << std::hex << static_cast<int>(static_cast<unsigned char>(c)) << std::dec;
    } else {
      os << c;
    }
  }
  return os << "\")";
}

// FirstToken restarts the parser and each call overwrites t, so the first false leaves t holding
// the end token checked below; because of the restart, two calls on one parser yield the same
// tokens.
std::vector<RTok> AllTokens(TXMLParser& p) {
  std::vector<RTok> r;
  RXMLToken t;
  for (bool ok = p.FirstToken(t); ok; ok = p.NextToken(t)) r.push_back({t.Kind, t.Text});
  // The token after the last one is (xtEnd, "").
  EXPECT_EQ(t.Kind, xtEnd);
  EXPECT_EQ(t.Text, "");
  return r;
}

// A fresh parser per call, so each case starts with the default TextChars and no state from
// earlier inputs; Kinds becomes the ReportKinds mask.
std::vector<RTok> Tokenize(std::string_view Text, std::uint16_t Kinds = 1021) {
  TXMLParser p;
  p.ReportKinds = Kinds;
  p.SetText(Text);
  return AllTokens(p);
}

constexpr std::uint16_t TagsOnly = XmlKindBit(xtTag);  // 32
constexpr std::uint16_t XhtmlKinds = 174;              // end, text, space, tag, instruction

// Each case gives an input, a report mask and the expected tokens: every space or tab is its own "
// " token, every newline form becomes "\r\n", a NUL ends the text, and markup lacking its closing
// ">" or "]]>" ends it too.
TEST(XMLParser, TokenSequences) {
  using S = std::string;
  const struct {
    S In;
    std::uint16_t Kinds;
    std::vector<RTok> Out;
  } Cases[] = {
      {"Hello world", 1021, {{xtText, "Hello"}, {xtSpace, " "}, {xtText, "world"}}},
      {"a\tb", 1021, {{xtText, "a"}, {xtSpace, " "}, {xtText, "b"}}},
      {"a\r\nb", 1021, {{xtText, "a"}, {xtNewLine, "\r\n"}, {xtText, "b"}}},
      {"a\nb", 1021, {{xtText, "a"}, {xtNewLine, "\r\n"}, {xtText, "b"}}},
      {"a\rb", 1021, {{xtText, "a"}, {xtNewLine, "\r\n"}, {xtText, "b"}}},
      {"\r\r", 1021, {{xtNewLine, "\r\n"}, {xtNewLine, "\r\n"}}},
      {"\n\r", 1021, {{xtNewLine, "\r\n"}, {xtNewLine, "\r\n"}}},
      {"\r\n\n", 1021, {{xtNewLine, "\r\n"}, {xtNewLine, "\r\n"}}},
      {"  ", 1021, {{xtSpace, " "}, {xtSpace, " "}}},
      {S("x\0y", 3), 1021, {{xtText, "x"}}},
      {S("\0y", 2), 1021, {}},
      {"", 1021, {}},
      {"<p>text</p>", 1021, {{xtTag, "p"}, {xtText, "text"}, {xtTag, "/p"}}},
      {"<br/>", 1021, {{xtTag, "br/"}}},
      {"<a href=\"x\">", 1021, {{xtTag, "a href=\"x\""}}},
      {"<!-- c -->", 1021, {{xtDeclaration, "!-- c --"}}},
      {"<!DOCTYPE html>", 1021, {{xtDeclaration, "!DOCTYPE html"}}},
      {"<?xml version=\"1.0\"?>", 1021, {{xtInstruction, "?xml version=\"1.0\"?"}}},
      {"<![CDATA[a<b]]>", 1021, {{xtCData, "a<b"}}},
      {"<![CDATA[]]>", 1021, {{xtCData, ""}}},
      {"<![CDATA[a]]b>]]>c", 1021, {{xtCData, "a]]b>"}, {xtText, "c"}}},
      {"<![CDATA[a]]", 1021, {}},
      {"<![CDATA x>", 1021, {{xtDeclaration, "![CDATA x"}}},
      {"a<>b", 1021, {{xtText, "a"}}},
      {"<p unterminated", 1021, {}},
      {"ok <", 1021, {{xtText, "ok"}, {xtSpace, " "}}},
      // The first ">" ends a tag, also inside a quoted value or a comment.
      {"<a title=\"x>y\">", 1021, {{xtTag, "a title=\"x"}, {xtText, "y\">"}}},
      {"<!-- a > b -->",
       1021,
       {{xtDeclaration, "!-- a "}, {xtSpace, " "}, {xtText, "b"}, {xtSpace, " "}, {xtText, "-->"}}},
      // Control bytes are dropped and split text runs.
      {"a\x01\x1F"
       "b\x0B",
       1021,
       {{xtText, "a"}, {xtText, "b"}}},
      {"\xE4\xFF>", 1021, {{xtText, "\xE4\xFF>"}}},
      {"<a>x y</a>", TagsOnly, {{xtTag, "a"}, {xtTag, "/a"}}},
      {"<![CDATA[<p>]]><b>", TagsOnly, {{xtTag, "b"}}},
      {"a\nb<!--c--><![CDATA[d]]><?pi?>",
       XhtmlKinds,
       {{xtText, "a"}, {xtText, "b"}, {xtInstruction, "?pi?"}}},
      // Unreported tokens are consumed even when the text ends early afterwards.
      {"<a>x<>", TagsOnly, {{xtTag, "a"}}},
      {"<a>x", 0, {}},
  };
  // The input is wrapped in an RTok only to reuse its escaping printer.
  for (const auto& c : Cases) {
    EXPECT_EQ(Tokenize(c.In, c.Kinds), c.Out) << "input: " << RTok{xtText, c.In};
  }
}

TEST(XMLParser, TextCharsOfTheCategoryLoader) {
  TXMLParser p;
  // The set leaves out only '<' (60) and the control bytes other than tab, LF and CR, so
  // whitespace and line breaks join text runs with their raw bytes instead of becoming space and
  // newline tokens.
  p.TextChars = TCharSet().Add('\t').Add('\n').Add('\r').AddRange(32, 59).AddRange(61, 255);
  p.SetText("a b\tc\r\nd<x>\n e");
  EXPECT_EQ(AllTokens(p),
            (std::vector<RTok>{{xtText, "a b\tc\r\nd"}, {xtTag, "x"}, {xtText, "\n e"}}));
  // A new mask takes effect at the next FirstToken without another SetText.
  p.ReportKinds = TagsOnly;
  EXPECT_EQ(AllTokens(p), (std::vector<RTok>{{xtTag, "x"}}));
}

TEST(XMLParser, NulInTextCharsStillEndsTheText) {
  TXMLParser p;
  // Even with NUL in the set, the NUL still stops the text; the model removes 0 from its set for
  // the same rule.
  p.TextChars = TCharSet().AddRange(0, 255).Remove('<');
  p.SetText(std::string("ab\0cd", 5));
  EXPECT_EQ(AllTokens(p), (std::vector<RTok>{{xtText, "ab"}}));
}

TEST(XMLParser, LifecycleAndEarlyEnd) {
  TXMLParser p;
  RXMLToken t;
  EXPECT_FALSE(p.FirstToken(t));  // a new parser holds the empty text
  EXPECT_EQ(t.Kind, xtEnd);

  p.SetText("a<>b");
  ASSERT_TRUE(p.FirstToken(t));
  EXPECT_EQ(t.Text, "a");
  EXPECT_FALSE(p.NextToken(t));
  EXPECT_FALSE(p.NextToken(t));  // the text stays ended
  EXPECT_EQ(t.Kind, xtEnd);

  // FirstToken starts over; SetText replaces the text.
  ASSERT_TRUE(p.FirstToken(t));
  EXPECT_EQ(t.Text, "a");
  // After SetText, NextToken reads from the start of the new text with no FirstToken in between.
  p.SetText("<p>");
  ASSERT_TRUE(p.NextToken(t));
  EXPECT_EQ(t.Kind, xtTag);
  EXPECT_EQ(t.Text, "p");
  EXPECT_FALSE(p.NextToken(t));
  EXPECT_FALSE(p.NextToken(t));

  // Unterminated markup ends the text before its last byte, which EndedEarly then reports.
  p.SetText("<p unterminated");
  EXPECT_FALSE(p.FirstToken(t));
  EXPECT_FALSE(p.NextToken(t));
  EXPECT_TRUE(p.EndedEarly());
  // Starting over clears the mark until the text breaks off again.
  p.SetText("<p>");
  EXPECT_FALSE(p.EndedEarly());
  ASSERT_TRUE(p.NextToken(t));
  EXPECT_FALSE(p.NextToken(t));
  EXPECT_FALSE(p.EndedEarly());
}

// A plain, bounds-checked statement of the token rules, for comparison on generated input. Early
// tells whether the text ends before its last byte (a NUL or unterminated markup).
std::vector<RTok> ModelTokens(std::string_view s, TCharSet Text, std::uint16_t Kinds, bool& Early) {
  // Any NUL marks the text as ending early, and everything from the first NUL on is cut off before
  // tokenizing.
  Early = s.find('\0') != std::string_view::npos;
  s = s.substr(0, s.find('\0'));
  Text.Remove(0);
  const auto Reported = [&](TXMLTokenKind k) { return (Kinds & XmlKindBit(k)) != 0; };
  std::vector<RTok> r;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    // Text characters are tested before whitespace and '<', so a set holding ' ' or '<' swallows
    // them; with every byte 1 to 255 in the set, "<p>" is one text token.
    if (Text.Contains(c)) {
      std::size_t j = i;
      while (j < s.size() && Text.Contains(s[j])) ++j;
      if (Reported(xtText)) r.push_back({xtText, std::string(s.substr(i, j - i))});
      i = j;
    } else if (c == ' ' || c == '\t') {
      if (Reported(xtSpace)) r.push_back({xtSpace, " "});
      ++i;
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as one line break and a lone CR or LF as one each, so "\n\r" gives two
      // tokens; all are reported as "\r\n".
      i += (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
      if (Reported(xtNewLine)) r.push_back({xtNewLine, "\r\n"});
    } else if (c == '<') {
      const std::string_view Rest = s.substr(i + 1);
      // CDATA is tested before other markup; the search for "]]>" starts after the 8-byte opener,
      // so "<![CDATA[]]>" gives empty text and "<![CDATA[a]]" ends early.
      if (Rest.starts_with("![CDATA[")) {
        const std::size_t End = Rest.find("]]>", 8);
        if (End == std::string_view::npos) {
          Early = true;
          return r;
        }
        if (Reported(xtCData)) r.push_back({xtCData, std::string(Rest.substr(8, End - 8))});
        // Skips '<', the body up to "]]>" and those 3 bytes: for "<![CDATA[a]]>" End is 9 and i
        // grows by 13, the whole length.
        i += 1 + End + 3;
      } else {
        const std::size_t End = Rest.find('>');
        // End 0 is "<>": empty markup ends the text early, just like a missing ">".
        if (End == std::string_view::npos || End == 0) {
          Early = true;
          return r;
        }
        // The kind depends only on the byte after '<'; closing tags such as "/p" are plain tags.
        const TXMLTokenKind k = Rest[0] == '!'   ? xtDeclaration
                                : Rest[0] == '?' ? xtInstruction
                                                 : xtTag;
        if (Reported(k)) r.push_back({k, std::string(Rest.substr(0, End))});
        i += 1 + End + 1;
      }
    } else {
      // Bytes in none of the classes, such as control bytes outside the set, are dropped with no
      // token, which splits a text run in two.
      ++i;
    }
  }
  return r;
}

TEST(XMLParser, MatchesTheModelOnGeneratedText) {
  const test::TTestSeed Seed;
  std::mt19937 Rng(Seed);
  const std::string_view Pieces[] = {"<",
                                     ">",
                                     "!",
                                     "?",
                                     "[",
                                     "]",
                                     "]]>",
                                     "a",
                                     "bc",
                                     "<![CDATA[",
                                     " ",
                                     "\t",
                                     "\r",
                                     "\n",
                                     "\r\n",
                                     "\x01",
                                     std::string_view("\0", 1),
                                     "\xE4",
                                     "/",
                                     "=\"",
                                     "'"};
  // 0xFFFF sets every bit of the mask and 0 reports nothing, so only the early-end mark can
  // differ.
  const std::uint16_t KindSets[] = {1021, XhtmlKinds, TagsOnly, 0xFFFF, 0};
  const TCharSet TextSets[] = {
      TXMLParser::DefaultTextChars,
      TCharSet().Add('\t').Add('\n').Add('\r').AddRange(32, 59).AddRange(61, 255),
      TCharSet().AddRange(0, 255),  // even "<" and NUL: the sentinel must still hold
  };
  TXMLParser p;
  for (int Round = 0; Round < 3000; ++Round) {
    std::string Text;
    // Zero to eleven pieces, so short texts and the empty text come up often.
    const int n = static_cast<int>(Rng() % 12);
    for (int k = 0; k < n; ++k) Text += Pieces[Rng() % std::size(Pieces)];
    const std::uint16_t Kinds = KindSets[Rng() % std::size(KindSets)];
    const TCharSet& Chars = TextSets[Rng() % std::size(TextSets)];
    // Every prefix too: each is a text that ends at an arbitrary byte.
    for (std::size_t Len = 0; Len <= Text.size(); ++Len) {
      const std::string_view In(Text.data(), Len);
      // The one parser is reused, so both settings are set again before each SetText.
      p.TextChars = Chars;
      p.ReportKinds = Kinds;
      p.SetText(In);
      bool Early = false;
      // ASSERT stops the test at the first mismatch, keeping the output to one failing prefix.
      ASSERT_EQ(AllTokens(p), ModelTokens(In, Chars, Kinds, Early))
          << RTok{xtText, std::string(In)};
      ASSERT_EQ(p.EndedEarly(), Early) << RTok{xtText, std::string(In)};
    }
  }
}

struct RParamRow {
  std::string Name, Value;
};

// In is the text between '<' and '>'. Lower folds attribute names to lower case but keeps the tag
// name. Refused are unquoted or missing values, anything after the closing "/", a "/" both before
// and after the name, and bytes that cannot start a name.
TEST(XMLParser, ParseTag) {
  const struct {
    std::string In;
    bool Lower;
    bool Ok;
    std::string Name;
    std::uint8_t Kind;
    std::vector<RParamRow> Params;
  } Cases[] = {
      {"a href=\"x\" class='y'", false, true, "a", tagOpen, {{"href", "x"}, {"class", "y"}}},
      {"br /", false, true, "br", tagOpen | tagClose, {}},
      {"br/", false, true, "br", tagOpen | tagClose, {}},
      {"br/ \t", false, true, "br", tagOpen | tagClose, {}},
      {"/p", false, true, "p", tagClose, {}},
      {"/p \r\n", false, true, "p", tagClose, {}},
      {" \t\r\np", false, true, "p", tagOpen, {}},
      {"img src=\"x\" /", false, true, "img", tagOpen | tagClose, {{"src", "x"}}},
      {"a href = \"x\"", false, true, "a", tagOpen, {{"href", "x"}}},
      {"a b=\"\"", false, true, "a", tagOpen, {{"b", ""}}},
      {"a t=\"it's\" u='say \"hi\"'",
       false,
       true,
       "a",
       tagOpen,
       {{"t", "it's"}, {"u", "say \"hi\""}}},
      {"a x=\"1\"y=\"2\"", false, true, "a", tagOpen, {{"x", "1"}, {"y", "2"}}},
      {"a x=\"&amp; <\"", false, true, "a", tagOpen, {{"x", "&amp; <"}}},
      {"ns:tag-x_1 data-a:b=\"v\"", false, true, "ns:tag-x_1", tagOpen, {{"data-a:b", "v"}}},
      {"A HREF='x'", true, true, "A", tagOpen, {{"href", "x"}}},
      {"A HREF='x'", false, true, "A", tagOpen, {{"HREF", "x"}}},
      {"a href=x", false, false, "", 0, {}},
      {"input disabled", false, false, "", 0, {}},
      {"/p/", false, false, "", 0, {}},
      {"/p a=\"b\"/", false, false, "", 0, {}},
      {"", false, false, "", 0, {}},
      {" \t", false, false, "", 0, {}},
      {"/ p", false, false, "", 0, {}},
      {"/", false, false, "", 0, {}},
      {"a href=\"x", false, false, "", 0, {}},
      {"a href='x\"", false, false, "", 0, {}},
      {"a href", false, false, "", 0, {}},
      {"a href=", false, false, "", 0, {}},
      {"a href= ", false, false, "", 0, {}},
      {"img src=\"x\"/ x", false, false, "", 0, {}},
      {"img / x", false, false, "", 0, {}},
      {"p!", false, false, "", 0, {}},
      {"\xE4", false, false, "", 0, {}},
      {"a \xE4=\"x\"", false, false, "", 0, {}},
      {"a x=\"1\" =\"2\"", false, false, "", 0, {}},
  };
  for (const auto& c : Cases) {
    RXMLTag Tag;
    ASSERT_EQ(TXMLParser::ParseTag(c.In, Tag, c.Lower), c.Ok) << c.In;
    // A refused parse leaves the fields unchecked.
    if (!c.Ok) continue;
    EXPECT_EQ(Tag.Name, c.Name) << c.In;
    EXPECT_EQ(Tag.TagKind, c.Kind) << c.In;
    ASSERT_EQ(Tag.Count, static_cast<int>(c.Params.size())) << c.In;
    for (std::size_t i = 0; i < c.Params.size(); ++i) {
      EXPECT_EQ(Tag.Params[i].Name, c.Params[i].Name) << c.In;
      EXPECT_EQ(Tag.Params[i].Value, c.Params[i].Value) << c.In;
    }
  }
}

TEST(XMLParser, ParseTagAcceptsAtMost99Attributes) {
  const auto TagWith = [](int n) {
    std::string s = "x";
    // Each attribute adds " aN=\"N\"", so the value of aN is N as text.
    for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return s;
  };
  RXMLTag Tag;
  // 99 attributes are accepted, 100 or more refused, and a trailing "/" still counts as
  // self-closing at the limit.
  ASSERT_TRUE(TXMLParser::ParseTag(TagWith(99), Tag, false));
  EXPECT_EQ(Tag.Count, 99);
  EXPECT_EQ(TXMLParser::GetParam(Tag, "a98"), "98");
  ASSERT_TRUE(TXMLParser::ParseTag(TagWith(99) + "/", Tag, false));
  EXPECT_EQ(Tag.TagKind, tagOpen | tagClose);
  EXPECT_FALSE(TXMLParser::ParseTag(TagWith(100), Tag, false));
  EXPECT_FALSE(TXMLParser::ParseTag(TagWith(150), Tag, false));
  EXPECT_EQ(TXMLParser::GetParam(Tag, "a0"), "0");  // a refused tag is still safe to read
}

TEST(XMLParser, GetParam) {
  RXMLTag Tag;
  // The duplicated x tests which occurrence GetParam returns.
  ASSERT_TRUE(TXMLParser::ParseTag("div Class=\"c\" id=\"\" x=\"1\" x=\"2\"", Tag, false));
  EXPECT_EQ(TXMLParser::GetParam(Tag, "Class"), "c");
  EXPECT_EQ(TXMLParser::GetParam(Tag, "class"), "");  // names are case-sensitive
  EXPECT_EQ(TXMLParser::GetParam(Tag, "id"), "");     // empty and absent look alike
  EXPECT_EQ(TXMLParser::GetParam(Tag, "none"), "");
  EXPECT_EQ(TXMLParser::GetParam(Tag, "x"), "1");  // the first one wins

  // Reusing a tag: entries beyond Count from the earlier parse are not found.
  ASSERT_TRUE(TXMLParser::ParseTag("p id=\"z\"", Tag, false));
  EXPECT_EQ(Tag.Count, 1);
  EXPECT_EQ(TXMLParser::GetParam(Tag, "id"), "z");
  EXPECT_EQ(TXMLParser::GetParam(Tag, "x"), "");
}

// Tag token texts go straight into ParseTag; the expected strings show TagKind 1 for an opening
// tag, 2 for a closing one and 3 for "br/", with empty text for an absent attribute.
TEST(XMLParser, TokensThenTags) {
  TXMLParser p;
  p.ReportKinds = TagsOnly;
  p.SetText("<category name=\"Physik\" parent='Natur'>text<br/></category>");
  std::vector<std::string> Seen;
  RXMLToken t;
  RXMLTag Tag;
  for (bool ok = p.FirstToken(t); ok; ok = p.NextToken(t)) {
    ASSERT_TRUE(p.ParseTag(t.Text, Tag, true)) << t.Text;
    Seen.push_back(Tag.Name + ":" + std::to_string(Tag.TagKind) + ":" +
                   TXMLParser::GetParam(Tag, "name") + ":" + TXMLParser::GetParam(Tag, "parent"));
  }
  EXPECT_EQ(Seen, (std::vector<std::string>{"category:1:Physik:Natur", "br:3::", "category:2::"}));
}

}  // namespace
}  // namespace quor
