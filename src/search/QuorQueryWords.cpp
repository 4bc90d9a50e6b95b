/*
 * Turns one query word into a subtree. ExpandWord chooses between a direct lookup and a namespace
 * scan for patterns. AddIndexEntry adds, for each entry found, an OR node with one leaf cursor per
 * present posting stream. Both record their entries in a TQuorWords that ExpandWord appends to
 * Expressions, and every cursor shares the object's step budget.
 */
#include "search/QuorQueryWords.h"

#include "library/QuorLibrary.h"
#include "search/QuorPosQ.h"
#include "search/QuorPosQLeaf.h"
#include "search/QuorPosQOr.h"
#include "search/QuorQueryParser.h"
#include "search/ZZZMatch.h"
#include "text/ZZZCharsets.h"

namespace quor {

namespace {

// Namespace scans look at the clock every this many entries.
constexpr int ScanClockEvery = 4096;

void AddNeverLeaf(TPosQ& Node) { Node.Children.push_back(std::make_unique<TPosQLeaf>()); }

}  // namespace

const char* KindPrefix(char Kind) {
  switch (Kind) {
    case 'V':
      return "lem:";
    case 'W':
      return "cat:";
    case 'Y':
      return "link:";
    case 'Z':
      return "class:";
    default:
      return "";
  }
}

// Index -1 looks the name up as "Kind/Name"; an empty name or a failed lookup becomes -2. Any
// negative index adds a never-matching leaf and records nothing in Words.
void TQueryWords::AddIndexEntry(TPosQ& WordNode, const std::string& Name, char Kind,
                                TQuorWords& Words, int Index) {
  TQuorLibraryLock Lock(Library_);
  // An empty key names no entry ("cat:" alone).
  if (Index == -1 &&
      (Name.empty() || !Library_.FindEntry(std::string(1, Kind) + "/" + Name, Index)))
    Index = -2;
  if (Index < 0) {
    AddNeverLeaf(WordNode);
    return;
  }
  auto Entry = std::make_unique<TPosQOr>();
  const auto Streams = PostingStreams(Library_, Index);
  const int StreamCount = Kind == 'X' ? 4 : 1;
  for (int s = 0; s < StreamCount; ++s) {
    const TPostingStreamInfo& Info = Streams[s];
    // A first document below 0 or at PostingEndValue marks an absent or undecodable stream, which
    // gets no cursor.
    if (Info.First.Doc < 0 || Info.First.Doc >= PostingEndValue) continue;
    auto Positions = std::make_unique<TPositions>(Library_, Kind);
    Positions->Word = Name;
    Positions->StreamNo = s;
    Positions->Open(Info);
    Entry->Children.push_back(std::make_unique<TPosQLeaf>(std::move(Positions), &Budget_));
  }
  // An entry without a readable stream matches nothing; as an empty group it would make the
  // whole query fail.
  if (Entry->Children.empty()) AddNeverLeaf(*Entry);
  Words.Items.emplace_back(KindPrefix(Kind) + Name, PostingCount(Library_, Index));
  WordNode.Children.push_back(std::move(Entry));
}

std::unique_ptr<TPosQ> TQueryWords::ExpandWord(const std::string& Word, char Kind) {
  TQuorWords Words;
  std::string Key = WordKey(Word);
  Words.Key = Key;
  auto Node = std::make_unique<TPosQOr>();
  TMatchExpression Pattern;
  if (Kind == 'V' || Kind == 'W' || Kind == 'Y') Pattern.Literals = TCharSet(WordChars).Add('-');
  // A word that cannot be rewritten becomes the empty word, which finds nothing.
  if (Tolerant_ && Kind == 'X') Key = Pattern.ToTolerant(Key);

  // Tested on the key after the tolerant rewrite, so a plain word can turn into a pattern here.
  if (IsPatternWord(Key)) {
    int Matches = 0;
    if (Pattern.Compile(Key)) {
      if (Kind == 'X') HighlightWords += Key + " ";
      TQuorLibraryLock Lock(Library_);
      const int First = Library_.NamespaceFirst(Kind);
      const int Count = Library_.NamespaceCount(Kind);
      // The scan ends at MaxPatternEntries matches or once the budget has run out; the budget is
      // checked at the first entry and every ScanClockEvery entries after it. A pattern that fails
      // to compile or matches nothing gets a never-matching leaf below.
      for (int i = First; i < First + Count && Matches < MaxPatternEntries; ++i) {
        if ((i - First) % ScanClockEvery == 0 && !Budget_.Check()) break;
        if (!Pattern.Matches(Library_.EntryNameBuffer(i))) continue;
        AddIndexEntry(*Node, Library_.EntryName(i), Kind, Words, i);
        ++Matches;
      }
    }
    if (Matches == 0) AddNeverLeaf(*Node);
  } else {
    AddIndexEntry(*Node, Key, Kind, Words, -1);
    if (Kind == 'X' && !Key.empty()) HighlightWords += Key + " ";
  }
  Words.Word = Key;
  Expressions.push_back(std::move(Words));
  return Node;
}

}  // namespace quor
