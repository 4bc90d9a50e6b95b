// The query language without an index: preparation of the text, the grammar's tree shapes, the
// word limits and every warning.
#include "search/QuorQueryParser.h"

#include <gtest/gtest.h>

#include "search/QuorPosQ.h"

namespace quor::test {
namespace {

// A word node that shows its kind and key.
class TWordStub : public TPosQ {
 public:
  // The label is the kind letter, a colon and the key, so kind 'X' with key "faust" gives
  // "X:faust", which is how the expected shapes below spell each word.
  TWordStub(std::string Key, char Kind) : Label_(std::string(1, Kind) + ":" + std::move(Key)) {}
  // The score is fixed at 0 because these tests compare only the shape of the tree and never rank
  // anything.
  int Score() const override { return 0; }
  std::string Shape() const override { return Label_; }

 protected:
  // Returning false means the stub never yields a posting, so a tree built from stubs can be
  // parsed and printed but finds nothing.
  bool Advance(const TPostingKey&) override { return false; }

 private:
  std::string Label_;
};

// Each row gives the typed query, the restriction and the expected prepared text. For example,
// "Goethe" with the restriction "cat:Bild" becomes "cat:Bild&(goethe)": the query is lower-cased
// and bracketed, the restriction keeps its case and is joined in front with "&", and an empty
// query leaves the restriction alone. Text of only spaces prepares to the empty string, while an
// empty quotation prepares to "()".
TEST(PrepareQuery, NormalisesLowerCasesAndTurnsQuotesIntoBrackets) {
  struct Row {
    std::string Query, Restriction, Prepared;
  };
  const std::vector<Row> Rows = {
      {"Goethe  \"Faust UND Gretchen\"", "", "goethe&(faust&gretchen)"},
      {"\"die R\xE4uber\" Schiller", "", "(die r\xE4uber)&schiller"},
      {"HUNDE", "", "h&e"},
      {"a ODER b", "", "a|b"},
      {"a | b", "", "a|b"},
      {"  Goethe  UND  Schiller  ", "", "goethe&schiller"},
      {"und oder", "", "und&oder"},
      {"a**b***", "", "a*b*"},
      {"\xC4RGER \x8A\x8C\x8E\x9F \xD7", "", "\xE4rger&\x9A\x9C\x9E\xFF&\xD7"},
      {"Goethe", "cat:Bild", "cat:Bild&(goethe)"},
      {"", "cat:Bild", "cat:Bild"},
      {"   ", "", ""},
      {"\"\"", "", "()"},
  };
  // Streaming the query names the failing row, since one test body checks every row.
  for (const Row& r : Rows) EXPECT_EQ(PrepareQuery(r.Query, r.Restriction), r.Prepared) << r.Query;
}

// Both parse tests share this row type; when Ok is false, Shape is ignored and only the warning is
// compared.
struct TParseRow {
  std::string Query;
  std::string Restriction;
  bool Ok;
  std::string Shape;    // of the root when Ok
  std::string Warning;  // the only warning, or empty for none
};

// Builds Words(3, "*") as "w0* w1* w2*", giving n distinct words separated by single spaces.
std::string Words(int n, const std::string& Suffix = "") {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " w" : "w") + std::to_string(i) + Suffix;
  return s;
}

// The shape the parser gives for the text from Words with the same arguments, e.g. WordShapes(2,
// "*") is "UND(X:w0*,X:w1*)".
std::string WordShapes(int n, const std::string& Suffix = "") {
  std::string s = "UND(";
  for (int i = 0; i < n; ++i) s += (i ? ",X:w" : "X:w") + std::to_string(i) + Suffix;
  return s + ")";
}

// A lone word or phrase is wrapped in brackets ("(X:a)"), while several words give an UND node.
// The prefixes cat, lem, link and class select the kinds W, V, Y and Z. Any other prefix, as in
// "zeit:1800", stays part of an X word.
TEST(TQueryParser, ShapesLimitsAndWarnings) {
  // The limits are 16 words and 4 words with a placeholder. The restriction's category word counts
  // too, so Words(16) with "cat:x" makes 17 and is refused, while Words(16) alone passes.
  const std::vector<TParseRow> Rows = {
      {"Faust Gretchen", "", true, "UND(X:faust,X:gretchen)", ""},
      {"\"Faust Gretchen\"", "", true, "(VOR(X:faust,X:gretchen))", ""},
      {"a ODER b", "", true, "ODER(X:a,X:b)", ""},
      {"a|b", "", true, "ODER(X:a,X:b)", ""},
      {"a | b", "", true, "ODER(X:a,X:b)", ""},
      {"a&&b", "", true, "UND(X:a,X:b)", ""},
      {"&a", "", true, "UND(X:a)", ""},
      {"a", "", true, "(X:a)", ""},
      {"(a|b) c", "", true, "UND(ODER(X:a,X:b),X:c)", ""},
      {"\"die R\xE4uber\" Schiller", "", true, "UND(VOR(X:die,X:r\xE4uber),X:schiller)", ""},
      {"HUNDE", "", true, "UND(X:h,X:e)", ""},
      {"hund und katze", "", true, "UND(X:hund,X:und,X:katze)", ""},
      {"Cat:Roman", "", true, "(W:roman)", ""},
      {"cat:", "", true, "(W:)", ""},
      {"lem:Goethe link:Faust class:Zitat zeit:1800", "", true,
       "UND(V:goethe,Y:faust,Z:zitat,X:zeit:1800)", ""},
      {"Goethe", "cat:Bild", true, "UND(W:Bild,(X:goethe))", ""},
      {"UND", "", true, "UND()", ""},
      {"|", "", true, "ODER()", ""},
      {"a**", "", true, "(X:a*)", ""},
      {Words(4, "*"), "", true, WordShapes(4, "*"), ""},
      {Words(16), "", true, WordShapes(16), ""},
      {"", "", false, "", ""},
      {"   ", "", false, "", ""},
      {"a ODER b c", "", false, "", "ODER erwartet, UND gefunden."},
      {"a&b|c", "", false, "", "UND erwartet, ODER gefunden."},
      {"\"a b\"|c d", "", false, "", "ODER erwartet, UND gefunden."},
      {"\"\"", "", false, "", "Unfültige leere Klammer gefunden."},
      {"()", "", false, "", "Unfültige leere Klammer gefunden."},
      {"(a", "", false, "", "Der Suchausdruck ist nicht vollständig: (a"},
      {"(a b", "", false, "", "Der Suchausdruck ist nicht vollständig: (a&amp;b"},
      {"\"a", "", false, "", "Der Suchausdruck ist nicht vollständig: (a"},
      {"a)", "", false, "", "Mehr schließende als öffnende Klammern."},
      {"a.b", "", false, "", "Ungültiges Zeichen im Suchausdruck:"},
      {"a<b", "", false, "", "Ungültiges Zeichen im Suchausdruck:"},
      {"\x84"
       "a\x93",
       "", false, "", "Ungültiges Zeichen im Suchausdruck:"},
      {"a\x94", "", false, "", "Ungültiges Zeichen im Suchausdruck:"},
      {"a\x9F", "", true, "(X:a\xFF)", ""},  // lower case first: "Ÿ" becomes the word character "ÿ"
      {Words(5, "*"), "", false, "",
       "Im Suchausdruck dürfen höchstens 4 Wörter mit Platzhaltern vorkommen."},
      {Words(17), "", false, "", "Im Suchausdruck dürfen höchstens 16 Wörter vorkommen."},
      {Words(16), "cat:x", false, "", "Im Suchausdruck dürfen höchstens 16 Wörter vorkommen."},
  };
  // Each row gets its own parser and warning list, so a warning from one row cannot show up in the
  // next.
  for (const TParseRow& r : Rows) {
    SCOPED_TRACE(r.Query + " / " + r.Restriction);
    std::vector<std::string> Warnings;
    // The parser builds each word node through this factory from the key and kind letter, and
    // appends its messages to the Warnings vector passed by reference.
    TQueryParser Parser(
        [](const std::string& Key, char Kind) { return std::make_unique<TWordStub>(Key, Kind); },
        Warnings);
    // Parse takes the prepared text, not the typed one, and a null root means the query was
    // refused.
    const std::unique_ptr<TPosQ> Root = Parser.Parse(PrepareQuery(r.Query, r.Restriction));
    EXPECT_EQ(Root != nullptr, r.Ok);
    if (Root) {
      EXPECT_EQ(Root->Shape(), r.Shape);
    }
    if (r.Warning.empty()) {
      // The streamed front() is evaluated only when the check fails, that is when Warnings is
      // non-empty.
      EXPECT_TRUE(Warnings.empty()) << Warnings.front();
    } else {
      // Comparing against a one-element vector checks both the text and that exactly one warning
      // was given.
      EXPECT_EQ(Warnings, std::vector<std::string>{r.Warning});
    }
  }
}

// Nest(2, "a") is "((a))": Depth opening brackets, the inner text and as many closing ones.
std::string Nest(int Depth, const std::string& Inner) {
  return std::string(static_cast<std::size_t>(Depth), '(') + Inner +
         std::string(static_cast<std::size_t>(Depth), ')');
}

// Repeat("a|", 3) is "a|a|a|".
std::string Repeat(const std::string& Piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += Piece;
  return s;
}

// Texts far deeper or longer than anyone types: each parses or is refused with its warning, and
// none recurses with its length (the sanitizer build catches a stack overflow).
TEST(TQueryParser, DeepAndLongTexts) {
  // Nest(100, "apfel") is still accepted and prints with 101 brackets, and Nest(101, ...) is
  // refused. A restriction brackets the query once more, so with "cat:x" it is Nest(99, ...) that
  // still passes and Nest(100, ...) that is refused.
  const std::string TooDeep =
      "Im Suchausdruck dürfen Klammern höchstens 100 Ebenen tief verschachtelt sein.";
  const std::string TooMany = "Im Suchausdruck dürfen höchstens 16 Wörter vorkommen.";
  // A 100000-byte word parses as one word, since there is no limit on a word's length, only on the
  // number of words and on nesting.
  const std::string LongWord(100000, 'q');
  const std::vector<TParseRow> Rows = {
      {Nest(100, "apfel"), "", true, Nest(101, "X:apfel"), ""},
      {Nest(99, "apfel|birne"), "", true, Nest(99, "ODER(X:apfel,X:birne)"), ""},
      {Nest(101, "apfel"), "", false, "", TooDeep},
      {Nest(99, "apfel"), "cat:x", true, "UND(W:x," + Nest(100, "X:apfel") + ")", ""},
      {Nest(100, "apfel"), "cat:x", false, "", TooDeep},
      {Nest(99, "\"apfel birne\""), "", true, Nest(100, "VOR(X:apfel,X:birne)"), ""},
      {Nest(30000, "apfel"), "", false, "", TooDeep},
      {std::string(100000, '('), "", false, "", TooDeep},
      {std::string(100000, ')'), "", false, "", "Mehr schließende als öffnende Klammern."},
      {Repeat("(a)", 50000), "", false, "", TooMany},
      {Repeat("a ", 50000), "", false, "", TooMany},
      {Repeat("a|", 50000), "", false, "", TooMany},
      {Repeat("a ODER ", 50000), "", false, "", TooMany},
      {"\"" + Repeat("a ", 50000) + "\"", "", false, "", TooMany},
      {Repeat("a* ", 50000), "", false, "",
       "Im Suchausdruck dürfen höchstens 4 Wörter mit Platzhaltern vorkommen."},
      {"a" + std::string(100000, '&') + "b", "", true, "UND(X:a,X:b)", ""},
      {"a" + std::string(100000, ' ') + "b", "", true, "UND(X:a,X:b)", ""},
      {"a" + std::string(100000, '|') + "b", "", true, "ODER(X:a,X:b)", ""},
      {LongWord, "", true, "(X:" + LongWord + ")", ""},
      // The warning quotes the start of the text only; the search box shows all of it.
      {"(" + LongWord, "", false, "",
       "Der Suchausdruck ist nicht vollständig: (" + LongWord.substr(0, 99) + "&#8230;"},
  };
  for (const TParseRow& r : Rows) {
    // The trace shows only the first 40 bytes and the size, so a failing row with a 100000-byte
    // query still prints a short message.
    SCOPED_TRACE(r.Query.substr(0, 40) + "... (" + std::to_string(r.Query.size()) + " bytes)");
    std::vector<std::string> Warnings;
    TQueryParser Parser(
        [](const std::string& Key, char Kind) { return std::make_unique<TWordStub>(Key, Kind); },
        Warnings);
    const std::unique_ptr<TPosQ> Root = Parser.Parse(PrepareQuery(r.Query, r.Restriction));
    EXPECT_EQ(Root != nullptr, r.Ok);
    if (Root) {
      // EXPECT_TRUE on the comparison, rather than EXPECT_EQ, keeps gtest from printing both huge
      // shapes, and only the first 200 characters of the actual shape are shown.
      EXPECT_TRUE(Root->Shape() == r.Shape) << Root->Shape().substr(0, 200);
    }
    if (r.Warning.empty()) {
      EXPECT_TRUE(Warnings.empty()) << Warnings.front();
    } else {
      EXPECT_EQ(Warnings, std::vector<std::string>{r.Warning});
    }
  }
}

// A factory that returns null for a key drops just that word. Here "kaputt" is left out and the
// UND keeps the other two words in order.
TEST(TQueryParser, DroppedWordsLeaveTheRest) {
  std::vector<std::string> Warnings;
  TQueryParser Parser(
      [](const std::string& Key, char Kind) -> std::unique_ptr<TPosQ> {
        if (Key == "kaputt") return nullptr;
        return std::make_unique<TWordStub>(Key, Kind);
      },
      Warnings);
  const auto Root = Parser.Parse(PrepareQuery("Goethe kaputt Faust", ""));
  // ASSERT stops the test before Root is dereferenced if the parser refused the query.
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Root->Shape(), "UND(X:goethe,X:faust)");
}

// Every byte value is checked. The word characters are digits, ASCII letters, every byte from 192
// up, the four listed bytes 138, 140, 154 and 156, and the punctuation in the string below.
// Everything else, including space, quotes, brackets, "&" and "|", is not a word character.
TEST(QueryWords, CharactersPatternsAndPrefixes) {
  for (int c = 0; c < 256; ++c) {
    const bool Word =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 192 ||
        c == 138 || c == 140 || c == 154 || c == 156 ||
        std::string_view("!#$%*,-:;?@[]^{}").find(static_cast<char>(c)) != std::string_view::npos;
    // The cast keeps bytes from 128 up positive, matching the 0..255 loop value c.
    EXPECT_EQ(IsQueryWordChar(static_cast<unsigned char>(c)), Word) << c;
  }
  // "%" and a bracket class make a word a pattern, but "{3}" and a leading "^" do not, as these
  // four checks record.
  EXPECT_TRUE(IsPatternWord("a%"));
  EXPECT_TRUE(IsPatternWord("[ab]"));
  EXPECT_FALSE(IsPatternWord("x{3}"));
  EXPECT_FALSE(IsPatternWord("^ahn"));
  // The prefix is matched regardless of case and the rest keeps its case, while an unknown prefix
  // such as "lemma:" yields kind 'X' with the whole word as key. "link:" with nothing after it
  // yields 'Y' and an empty key.
  EXPECT_EQ(SplitFieldPrefix("CLASS:Zitat"), (std::pair<char, std::string>{'Z', "Zitat"}));
  EXPECT_EQ(SplitFieldPrefix("lemma:x"), (std::pair<char, std::string>{'X', "lemma:x"}));
  EXPECT_EQ(SplitFieldPrefix("link:"), (std::pair<char, std::string>{'Y', ""}));
}

}  // namespace
}  // namespace quor::test
