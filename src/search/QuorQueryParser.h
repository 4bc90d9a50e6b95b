// The query language: preparation of the search text, the tokenizer and the recursive-descent
// grammar that builds the tree of groups. Words are handed to a callback that turns them into
// nodes (the index lookup lives with the tree).
//
//   query   := group END
//   group   := { WORD | "(" group ")" | operator }     one kind of operator per group
//   operator:= "|" (ODER) | "&" (UND) | " " (VOR, only left inside quotation marks)
//
// Brackets nest at most MaxDepth deep (quotation marks and the restriction's bracket count), so
// the parser's recursion and every walk of the tree it builds stay shallow whatever the text;
// a group's operands are a flat list however many the text strings together.
//
// Preparation: NormalizeQuery ("ODER" to "|", "UND" to "&", ...), lower case, quotation marks to
// brackets with their blanks kept and every other blank turned into "&", then the restriction
// fragment R as R&(text).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/QuorBoolTree.h"

namespace quor {

class TPosQ;

// The search text prepared for the tokenizer (Windows-1252 bytes).
std::string PrepareQuery(std::string_view Query, std::string_view Restriction);
// Windows-1252 letters to lower case (A..Z, À..Þ without ×, Š, Œ, Ž, Ÿ).
std::string LowerWin1252(std::string_view s);
// Characters of query words.
bool IsQueryWordChar(unsigned char c);
// A word with any of % * ? @ [ ] is a pattern.
bool IsPatternWord(std::string_view Word);
// The index kind a query word searches and the key without its field prefix: "cat:roman" gives
// ('W', "roman"); a word without a known prefix searches 'X' with the whole word.
std::pair<char, std::string> SplitFieldPrefix(std::string_view Word);

struct TQueryToken {
  TTokenKind Kind = TTokenKind::tkEnd;
  std::string Text;  // the word of a WORD token
};

// Cuts prepared text into tokens. Any character that is no word character, operator, bracket or
// blank gives an ERROR token and the warning "Ungültiges Zeichen im Suchausdruck:".
class TQueryTokenizer {
 public:
  TQueryTokenizer(std::string_view Text, std::vector<std::string>& Warnings)
      : Text_(Text), Warnings_(Warnings) {}
  TQueryToken Next();

 private:
  std::string_view Text_;
  std::size_t Pos_ = 0;
  std::vector<std::string>& Warnings_;
};

class TQueryParser {
 public:
  static constexpr int MaxPatternWords = 4;
  static constexpr int MaxPlainWords = 16;
  static constexpr int MaxDepth = 100;

  // Builds the node of one word (field prefix already split off); null drops the word.
  using TWordBuilder = std::function<std::unique_ptr<TPosQ>(const std::string& Key, char Kind)>;

  TQueryParser(TWordBuilder Builder, std::vector<std::string>& Warnings)
      : Builder_(std::move(Builder)), Warnings_(Warnings) {}

  // The root group of the prepared text, or null when the text does not parse (the reasons are
  // in Warnings). An empty text gives null without a warning.
  std::unique_ptr<TPosQ> Parse(std::string_view Prepared);

 private:
  // Parses a group Depth brackets deep (0 for the root) up to its ")" (or END for the root);
  // false on an error.
  bool ParseGroup(int Depth, std::unique_ptr<TPosQ>& Group);
  bool Fail(std::string Warning);

  TWordBuilder Builder_;
  std::vector<std::string>& Warnings_;
  std::unique_ptr<TQueryTokenizer> Tokens_;
  std::string Prepared_;
  int PatternWords_ = 0;
  int PlainWords_ = 0;
};

}  // namespace quor
