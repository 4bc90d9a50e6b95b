/*
 * Holds the behaviour every query node shares, the factory that picks a node class per operator,
 * and helpers that name token kinds and clamp positions.
 */
#include "search/QuorPosQ.h"

#include <limits>
#include <stdexcept>

#include "search/QuorPosQAnd.h"
#include "search/QuorPosQOr.h"
#include "search/QuorPosQPhrase.h"

namespace quor {

// Groups only forget where they stood; leaves override this to rewind or drop out, and the
// recursion reaches every leaf before a pass starts.
void TPosQ::ResetForPass(int Pass) {
  Current = PostingBeforeStart;
  for (const auto& Child : Children) Child->ResetForPass(Pass);
}

void TPosQ::SortChildren() {
  for (const auto& Child : Children) Child->SortChildren();
}

// For example, an AND over two leaves gives "UND(a#0,b#1)"; a group without an operator gives
// "(a#0,b#1)".
std::string TPosQ::Shape() const {
  const std::optional<TTokenKind> Op = Operator();
  std::string s = Op ? TokenKindName(*Op) : "";
  s += '(';
  for (std::size_t i = 0; i < Children.size(); ++i) {
    if (i > 0) s += ',';
    s += Children[i]->Shape();
  }
  s += ')';
  return s;
}

void TPosQ::RequireChildren() const {
  if (Children.empty()) throw std::runtime_error("query group without operands");
}

int TPosQ::ChildScoreSum() const {
  int s = 0;
  for (const auto& Child : Children) s += Child->Score();
  return s;
}

std::unique_ptr<TPosQ> MakeGroup(std::optional<TTokenKind> Operator,
                                 std::vector<std::unique_ptr<TPosQ>> Children) {
  std::unique_ptr<TPosQ> Group;
  // Every operator other than AND and CONCAT, and no operator at all, becomes an OR node that
  // keeps it for Operator and Shape.
  if (Operator == TTokenKind::tkAnd)
    Group = std::make_unique<TPosQAnd>();
  else if (Operator == TTokenKind::tkConcat)
    Group = std::make_unique<TPosQPhrase>();
  else
    Group = std::make_unique<TPosQOr>(Operator);
  Group->Children = std::move(Children);
  return Group;
}

const char* TokenKindName(TTokenKind Kind) {
  switch (Kind) {
    case TTokenKind::tkOr:
      return "ODER";
    case TTokenKind::tkAnd:
      return "UND";
    case TTokenKind::tkConcat:
      return "VOR";
    case TTokenKind::tkNear:
      return "NAHE";
    case TTokenKind::tkWord:
      return "WORT";
    case TTokenKind::tkLeft:
      return "LINKS";
    case TTokenKind::tkRight:
      return "RECHTS";
    case TTokenKind::tkError:
      return "FEHLER";
    case TTokenKind::tkEnd:
      return "ENDE";
  }
  return "FEHLER";
}

std::int32_t ClampPosition(std::int64_t Pos) {
  constexpr std::int64_t Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t Max = std::numeric_limits<std::int32_t>::max();
  // A phrase start of 2147483647 plus offset 1 stays 2147483647 instead of wrapping to a negative
  // position.
  return static_cast<std::int32_t>(Pos < Min ? Min : (Pos > Max ? Max : Pos));
}

}  // namespace quor
