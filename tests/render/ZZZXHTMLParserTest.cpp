#include "render/ZZZXHTMLParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Seed.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

using enum TXMLTokenKind;

// One delivered token with the folded word read right after it.
struct RWordTok {
  TXMLTokenKind Kind;
  std::string Text;
  std::string Folded;
  bool operator==(const RWordTok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RWordTok& t) {
  const auto Put = [&os](std::string_view s) {
    for (const char c : s) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 32 || u > 126) {
        os << "\\x" << std::hex << static_cast<int>(u) << std::dec;
      } else {
        os << c;
      }
    }
  };
  os << "(" << static_cast<int>(t.Kind) << ", \"";
  Put(t.Text);
  os << "\", \"";
  Put(t.Folded);
  return os << "\")";
}

std::vector<RWordTok> AllTokens(TXHTMLParser& p) {
  std::vector<RWordTok> r;
  RXMLToken t;
  for (bool ok = p.FirstToken(t); ok; ok = p.NextToken(t)) {
    r.push_back({t.Kind, t.Text, p.FoldedWord()});
  }
  EXPECT_EQ(t.Kind, xtEnd);
  EXPECT_EQ(p.FoldedWord(), "");
  return r;
}

std::vector<RWordTok> Tokenize(std::string_view Text) {
  TXHTMLParser p;
  p.SetText(Text);
  return AllTokens(p);
}

TEST(XHTMLParser, ReportsTextBlanksLineBreaksTagsAndInstructions) {
  TXHTMLParser p;
  EXPECT_EQ(p.ReportKinds, XmlKindBit(xtEnd) | XmlKindBit(xtText) | XmlKindBit(xtSpace) |
                               XmlKindBit(xtNewLine) | XmlKindBit(xtTag) |
                               XmlKindBit(xtInstruction));
  EXPECT_EQ(p.TextChars, TXMLParser::DefaultTextChars);
}

TEST(XHTMLParser, TokenSequences) {
  using S = std::string;
  const struct {
    S In;
    std::vector<RWordTok> Out;
  } Cases[] = {
      {"Haus.", {{xtText, "Haus", "HAUS"}, {xtNonWord, ".", ""}}},
      {"(&#x0160;koda)",
       {{xtNonWord, "(", ""}, {xtText, "&#x0160;koda", "SKODA"}, {xtNonWord, ")", ""}}},
      {"AT&amp;T", {{xtText, "AT", "AT"}, {xtNonWord, "&amp;", ""}, {xtText, "T", "T"}}},
      {"Stra\xDF"
       "e",
       {{xtText,
         "Stra\xDF"
         "e",
         "STRASE"}}},
      {"&#x0152;uvre", {{xtText, "&#x0152;uvre", "OUVRE"}}},
      {"M\xFCller", {{xtText, "M\xFCller", "MULLER"}}},
      {"Gr&ouml;&szlig;e", {{xtText, "Gr&ouml;&szlig;e", "GROSE"}}},
      {"&bogus;x", {{xtNonWord, "&bogus;", ""}, {xtText, "x", "X"}}},
      {"1848er", {{xtText, "1848er", "1848ER"}}},
      {"rot blau", {{xtText, "rot", "ROT"}, {xtSpace, " ", ""}, {xtText, "blau", "BLAU"}}},
      {"rot\tblau", {{xtText, "rot", "ROT"}, {xtSpace, " ", ""}, {xtText, "blau", "BLAU"}}},
      // Words on two lines stay two words with the break between them.
      {"Haus\nGarten",
       {{xtText, "Haus", "HAUS"}, {xtNewLine, "\r\n", ""}, {xtText, "Garten", "GARTEN"}}},
      {"Haus\r\nGarten",
       {{xtText, "Haus", "HAUS"}, {xtNewLine, "\r\n", ""}, {xtText, "Garten", "GARTEN"}}},
      {"a<!-- x -->b", {{xtText, "a", "A"}, {xtText, "b", "B"}}},
      {"<!-- x -->", {}},
      {"<![CDATA[Haus]]>", {}},
      {"<!DOCTYPE html>", {}},
      {"<?xml version=\"1.0\"?>", {{xtInstruction, "?xml version=\"1.0\"?", ""}}},
      {"<p>Das Haus.</p>",
       {{xtTag, "p", ""},
        {xtText, "Das", "DAS"},
        {xtSpace, " ", ""},
        {xtText, "Haus", "HAUS"},
        {xtNonWord, ".", ""},
        {xtTag, "/p", ""}}},
      {"<a href=\"x\">Rom</a>",
       {{xtTag, "a href=\"x\"", ""}, {xtText, "Rom", "ROM"}, {xtTag, "/a", ""}}},
      // References: letters and digits join the word, everything else is non-word.
      {"B&#65;C", {{xtText, "B&#65;C", "BAC"}}},
      {"&ouml;l", {{xtText, "&ouml;l", "OL"}}},
      {"x&#x2013;y", {{xtText, "x", "X"}, {xtNonWord, "&#x2013;", ""}, {xtText, "y", "Y"}}},
      {"&nbsp;x", {{xtNonWord, "&nbsp;", ""}, {xtText, "x", "X"}}},
      {"&quot;Rom&quot;",
       {{xtNonWord, "&quot;", ""}, {xtText, "Rom", "ROM"}, {xtNonWord, "&quot;", ""}}},
      {"--&amp;--", {{xtNonWord, "--&amp;--", ""}}},
      {".&ouml;", {{xtNonWord, ".", ""}, {xtText, "&ouml;", "O"}}},
      {"&#x1F600;a", {{xtNonWord, "&#x1F600;", ""}, {xtText, "a", "A"}}},
      {"&#99999999999;", {{xtNonWord, "&#99999999999;", ""}}},
      // U+FFFF folds to 0: only the "&" is taken, the name is read again as text.
      {"&#xFFFF;", {{xtNonWord, "&#", ""}, {xtText, "xFFFF", "XFFFF"}, {xtNonWord, ";", ""}}},
      {"a&#65535;b",
       {{xtText, "a", "A"},
        {xtNonWord, "&#", ""},
        {xtText, "65535", "65535"},
        {xtNonWord, ";", ""},
        {xtText, "b", "B"}}},
      // The byte after the name is the terminator whatever it is; it is written back as ";".
      {"&amp-x", {{xtNonWord, "&amp;", ""}, {xtText, "x", "X"}}},
      {"&ouml.", {{xtText, "&ouml;", "O"}}},
      // A reference cut by the end of the run: the terminator lies beyond it.
      {"x&amp", {{xtText, "x", "X"}, {xtNonWord, "&amp;", ""}}},
      {"x&ouml", {{xtText, "x&ouml;", "XO"}}},
      // A bare "&" comes out escaped, and the byte after it is read on.
      {"a&", {{xtText, "a", "A"}, {xtNonWord, "&amp;", ""}}},
      {"&;", {{xtNonWord, "&amp;;", ""}}},
      {"Tom&-Jerry",
       {{xtText, "Tom", "TOM"}, {xtNonWord, "&amp;-", ""}, {xtText, "Jerry", "JERRY"}}},
      // The run ends at "<", so a reference never reaches into a tag.
      {"&amp<b>", {{xtNonWord, "&amp;", ""}, {xtTag, "b", ""}}},
      {"", {}},
  };
  for (const auto& c : Cases) {
    EXPECT_EQ(Tokenize(c.In), c.Out) << RWordTok{xtText, c.In, ""};
  }
}

TEST(XHTMLParser, FirstTokenDropsTheHalfCutRun) {
  TXHTMLParser p;
  p.SetText("eins.zwei drei");
  RXMLToken t;
  ASSERT_TRUE(p.FirstToken(t));
  EXPECT_EQ(t.Text, "eins");
  ASSERT_TRUE(p.NextToken(t));
  EXPECT_EQ(t.Text, ".");
  ASSERT_TRUE(p.FirstToken(t));
  EXPECT_EQ(t.Text, "eins");
  EXPECT_EQ(p.FoldedWord(), "EINS");

  // A new text mid-run: FirstToken must not go on with the old pending run.
  p.SetText("neu");
  ASSERT_TRUE(p.FirstToken(t));
  EXPECT_EQ(t.Text, "neu");
  EXPECT_FALSE(p.NextToken(t));
  EXPECT_FALSE(p.NextToken(t));
  EXPECT_EQ(t.Kind, xtEnd);
}

TEST(XHTMLParser, EarlyEndOfTheBaseTokenizerEndsTheStream) {
  EXPECT_EQ(Tokenize("ab<p unterminated"), (std::vector<RWordTok>{{xtText, "ab", "AB"}}));
  EXPECT_EQ(Tokenize("a.<>b"), (std::vector<RWordTok>{{xtText, "a", "A"}, {xtNonWord, ".", ""}}));
  EXPECT_EQ(Tokenize(std::string("x\0y", 3)), (std::vector<RWordTok>{{xtText, "x", "X"}}));
}

// Random runs of words, punctuation and well-formed references: the sub-tokens of each base text
// run give the run back, words and non-words alternate, and each folded word is the folding of
// the word's decoded characters.
TEST(XHTMLParser, SubTokensRebuildTheTextRunsOnGeneratedText) {
  const test::TTestSeed Seed;
  std::mt19937 Rng(Seed);
  const std::string_view Pieces[] = {
      "a",      "Zz",        "9",        "\xE4",     "\xDF",   ".",          ",",
      "-",      "(",         "\xA0",     "\xD7",     "&amp;",  "&quot;",     "&nbsp;",
      "&ouml;", "&szlig;",   "&#x0160;", "&#x2013;", "&#65;",  "&bogus;",    "&#xFFFF;",
      " ",      "\r\n",      "<p>",      "</p>",     "<br/>",  "<!-- c -->", "<?pi x?>",
      "&lt;",   "&#x1F600;", "&Ouml;",   "\x8A",     "&#339;", "'"};
  TXMLParser Base;
  TXHTMLParser p;
  for (int Round = 0; Round < 3000; ++Round) {
    std::string Text;
    const int n = static_cast<int>(Rng() % 16);
    for (int k = 0; k < n; ++k) Text += Pieces[Rng() % std::size(Pieces)];
    SCOPED_TRACE(Text);

    // The base tokenizer's kinds with every text run cut up.
    Base.ReportKinds = TXHTMLParser::XhtmlReportKinds;
    Base.SetText(Text);
    std::vector<RXMLToken> BaseTokens;
    RXMLToken t;
    for (bool ok = Base.FirstToken(t); ok; ok = Base.NextToken(t)) BaseTokens.push_back(t);

    p.SetText(Text);
    const std::vector<RWordTok> Tokens = AllTokens(p);
    std::size_t i = 0;
    for (const RXMLToken& b : BaseTokens) {
      if (b.Kind != xtText) {
        ASSERT_LT(i, Tokens.size());
        EXPECT_EQ(Tokens[i].Kind, b.Kind);
        EXPECT_EQ(Tokens[i].Text, b.Text);
        ++i;
        continue;
      }
      std::string Joined;
      TXMLTokenKind Previous = xtNone;
      while (Joined.size() < b.Text.size() && i < Tokens.size()) {
        const RWordTok& w = Tokens[i++];
        ASSERT_TRUE(w.Kind == xtText || w.Kind == xtNonWord) << w;
        EXPECT_NE(w.Kind, Previous) << "two runs of one kind in a row: " << w;
        Previous = w.Kind;
        if (w.Kind == xtText) {
          EXPECT_EQ(LowerAscii(w.Folded), PackedToFoldedLower(EntitiesToPacked(w.Text))) << w;
        } else {
          EXPECT_EQ(w.Folded, "") << w;
        }
        Joined += w.Text;
      }
      EXPECT_EQ(Joined, b.Text);
    }
    EXPECT_EQ(i, Tokens.size());
  }
}

}  // namespace
}  // namespace quor
