/*
 * Turns a query into a tree of posting cursors and collects the documents it matches as hits, each
 * mapped to its library and entry. Parse clears the results of the last query and expands each
 * word under a step budget bound to Deadline; Evaluate then runs passes 0 to MaxPass over the
 * root, feeding each document to AddHit, which also decides when to stop. SortByRank reorders and
 * cuts the hits afterwards. ListCategory leaves the tree out and lists one category's members,
 * switching AddHit to category mode.
 */
#include "search/QuorBoolTree.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "library/QuorIndexKeys.h"
#include "library/QuorLibraries.h"
#include "library/QuorLibrary.h"
#include "search/QuorPosQ.h"
#include "search/QuorPostings.h"
#include "search/QuorQueryParser.h"
#include "search/QuorQueryWords.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

// Hits kept after ranking, and the limit of the passes after the first.
constexpr std::size_t RankedHits = 400;
// Strips blanks only; blanks alone give "". Example: "  ab " has First 2 and last 3, so substr(2,
// 2) is "ab".
std::string Trim(const std::string& s) {
  const std::size_t First = s.find_first_not_of(' ');
  if (First == std::string::npos) return {};
  return s.substr(First, s.find_last_not_of(' ') - First + 1);
}

}  // namespace

struct TBoolTree::TImpl {
  TImpl(TQuorLibrary& IndexLibrary, const TQuorLibraries& LibrarySet)
      : Index(IndexLibrary), Set(LibrarySet) {}

  TQuorLibrary& Index;
  const TQuorLibraries& Set;
  // Declared before Root: the leaves point to it.
  TStepBudget Budget;
  std::unique_ptr<TPosQ> Root;
  RMapCache DocMapCache;
  // The pass being run; AddHit takes its hit limit from it.
  std::uint8_t Pass = 0;
};

TBoolTree::TBoolTree(TQuorLibrary& IndexLibrary, const TQuorLibraries& Set)
    : Impl_(std::make_unique<TImpl>(IndexLibrary, Set)) {}

TBoolTree::~TBoolTree() = default;

void TBoolTree::SetCategoryMode(bool Value) { CategoryMode_ = Value; }

std::string TBoolTree::TreeShape() const { return Impl_->Root ? Impl_->Root->Shape() : ""; }

bool TBoolTree::Parse(std::string_view QueryText, std::string_view Restriction,
                      std::uint8_t MaxPassValue, bool TolerantValue) {
  Impl_->Root.reset();
  Warnings.clear();
  HighlightWords.clear();
  Hits.clear();
  Expressions.clear();
  TimedOut = false;
  Query = QueryText;
  Tolerant = TolerantValue;
  MaxPass = MaxPassValue;
  // A fresh budget per query, so steps spent on an earlier query do not count against this one.
  Impl_->Budget = TStepBudget{};
  Impl_->Budget.Deadline = Deadline;

  const std::string Prepared = PrepareQuery(QueryText, Restriction);
  if (Prepared.empty()) return false;
  TQueryWords Words(Impl_->Index, Tolerant, Impl_->Budget);
  TQueryParser Parser(
      [&Words](const std::string& Key, char Kind) -> std::unique_ptr<TPosQ> {
        // A lookup that fails (a damaged index) drops the word; parsing goes on.
        try {
          return Words.ExpandWord(Key, Kind);
        } catch (const std::exception& e) {
          AddFormat("! Lookup of a search word failed: %s", e.what());
          return nullptr;
        }
      },
      Warnings);
  // The callback runs during this call, so the highlight words and patterns in Words are complete
  // only after it.
  Impl_->Root = Parser.Parse(Prepared);
  HighlightWords = Trim(Words.HighlightWords);
  Expressions = std::move(Words.Expressions);
  // A pattern scan cut short by the deadline expanded to fewer entries than it matches.
  if (Impl_->Budget.Expired()) TimedOut = true;
  return Impl_->Root != nullptr;
}

bool TBoolTree::AddHit(std::int32_t Doc) {
  auto At = Hits.end();
  // Outside category mode hits stay sorted by Doc and a document found again in a later pass is
  // kept once, returning true so the walk goes on; in category mode hits are appended in the order
  // given.
  if (!CategoryMode_) {
    At = std::lower_bound(Hits.begin(), Hits.end(), Doc,
                          [](const TQuorHit& h, std::int32_t d) { return h.Doc < d; });
    if (At != Hits.end() && At->Doc == Doc) return true;
  }
  TQuorHit Hit;
  Hit.Doc = Doc;
  // Read from the root's current position, so AddHit must run while the root stands on Doc;
  // ListCategory has no root and scores 0.
  Hit.Score = Impl_->Root ? Impl_->Root->Score() : 0;
  Impl_->Index.MapGlobalDocument(Doc, Hit.LibraryNo, Impl_->DocMapCache, Hit.EntryIndex);
  Hits.insert(At, Hit);
  // Pass 0 and category lists stop at MaxHits (a negative one acts as 0), later passes at
  // RankedHits. Example: with MaxHits 50 the 50th hit of pass 0 returns false and Evaluate stops.
  const std::size_t Limit = (CategoryMode_ || Impl_->Pass == 0)
                                ? static_cast<std::size_t>(std::max(MaxHits, 0))
                                : RankedHits;
  return Hits.size() < Limit;
}

void TBoolTree::Evaluate() {
  Impl_->DocMapCache = RMapCache{};
  Impl_->Budget.Deadline = Deadline;
  TPosQ* Root = Impl_->Root.get();
  if (Root == nullptr) return;
  for (int p = 0; p <= MaxPass; ++p) {
    Impl_->Pass = static_cast<std::uint8_t>(p);
    Root->ResetForPass(p);
    Root->SortChildren();
    TPostingKey Key = KeyStart;
    while (Root->SkipTo(Key)) {
      // A full hit list ends every pass, not only this one.
      if (!AddHit(Root->Current.Doc)) return;
      // Every document at most once per pass.
      Key = {Root->Current.Doc + 1, 0};
      // An expired budget ends the pass; the check below then stops all passes and flags the
      // timeout.
      if (!Impl_->Budget.Check()) break;
    }
    if (Impl_->Budget.Expired()) {
      TimedOut = true;
      return;
    }
  }
}

void TBoolTree::SortByRank() {
  struct TRankKey {
    int TitleLength = std::numeric_limits<int>::max();
    std::uint32_t Size = 0;
  };
  // A hit whose library or entry cannot be found keeps the default key, so it sorts after hits of
  // the same score whose title is known.
  std::vector<TRankKey> Keys(Hits.size());
  for (std::size_t i = 0; i < Hits.size(); ++i) {
    TQuorLibrary* Lib = Impl_->Set.Library(Hits[i].LibraryNo);
    if (Lib == nullptr) continue;
    TQuorLibraryLock Lock(*Lib);
    if (Hits[i].EntryIndex < 0 || Hits[i].EntryIndex >= Lib->Count()) continue;
    Keys[i] = {Lib->EntryTitleLength(Hits[i].EntryIndex), Lib->EntrySize(Hits[i].EntryIndex)};
  }
  std::vector<std::size_t> Order(Hits.size());
  for (std::size_t i = 0; i < Order.size(); ++i) Order[i] = i;
  // Indexes are sorted rather than hits so Keys stays aligned: higher score first, then shorter
  // title, then larger entry, then lower Doc.
  std::sort(Order.begin(), Order.end(), [&](std::size_t a, std::size_t b) {
    const TQuorHit& x = Hits[a];
    const TQuorHit& y = Hits[b];
    if (x.Score != y.Score) return x.Score > y.Score;
    if (Keys[a].TitleLength != Keys[b].TitleLength)
      return Keys[a].TitleLength < Keys[b].TitleLength;
    if (Keys[a].Size != Keys[b].Size) return Keys[a].Size > Keys[b].Size;
    return x.Doc < y.Doc;
  });
  std::vector<TQuorHit> Ranked;
  Ranked.reserve(std::min(Order.size(), RankedHits));
  for (std::size_t i = 0; i < Order.size() && i < RankedHits; ++i) Ranked.push_back(Hits[Order[i]]);
  Hits = std::move(Ranked);
}

// Stays in category mode afterwards and sets Total to the member count. With FromText, Start is
// set to the number of members before it; otherwise members Start to Start + Count - 1 are added.
bool TBoolTree::ListCategory(std::string_view CategoryName, std::string_view FromText,
                             std::int32_t& Total, int Count, int& Start) {
  SetCategoryMode(true);
  Hits.clear();
  Impl_->Root.reset();
  Impl_->Pass = 0;
  Impl_->DocMapCache = RMapCache{};
  MaxHits = Count;
  Total = 0;
  TQuorLibrary& Index = Impl_->Index;
  int Entry = -1;
  TPostingStreamInfo Info;
  {
    TQuorLibraryLock Lock(Index);
    // The lock covers only the lookup; the members are read through the copied stream info.
    if (!Index.FindEntry("V/" + CategoryKey(Utf8ToPacked(CategoryName)), Entry)) return false;
    Total = Index.MemberCount(Entry);
    Info = PostingStream(Index, Entry, 0);
  }
  TPositions Members(Index, 'V');
  Members.Open(Info);
  // A category without members has PostingEnd as its first member, which is no document.
  if (Members.Current.Doc < 0 || Members.Current.Doc == PostingEndValue || Count <= 0) return true;

  if (!FromText.empty()) {
    std::vector<std::int32_t> All{Members.Current.Doc};
    while (Members.Next()) All.push_back(Members.Current.Doc);
    if (Members.Failed()) return false;
    // The start text may hold character references, as titles do in markup: "&#81;" is "Q".
    const std::string FromKey = ListingStartKey(FromText);
    RMapCache Cache;
    // The list is in title order, so the members before FromKey form a prefix.
    const auto Before = [&](std::int32_t Doc) {
      std::int32_t LibraryNo = -1;
      std::int32_t Local = -1;
      Index.MapGlobalDocument(Doc, LibraryNo, Cache, Local);
      TQuorLibrary* Lib = Impl_->Set.Library(LibraryNo);
      std::string Title;
      if (Lib != nullptr) {
        TQuorLibraryLock Lock(*Lib);
        if (Local >= 0 && Local < Lib->Count())
          Title = ListingTitle(Lib->EntryNamespace(Local), Lib->EntryTitle(Local));
      }
      return CompareListingTitles(Title, FromKey) < 0;
    };
    // Example: titles A, B, C, D and FromText C give Start 2, since only A and B compare below it.
    const auto At = std::partition_point(All.begin(), All.end(), Before);
    Start = static_cast<int>(At - All.begin());
    for (auto It = At; It != All.end(); ++It)
      if (!AddHit(*It)) break;
    return true;
  }

  // 64 bits so Start + Count cannot overflow.
  const std::int64_t End = std::int64_t{Start} + Count;
  std::int64_t Number = 0;
  // Members already stands on the first member, so the loop tests before advancing.
  do {
    if (Number >= End) break;
    if (Number >= Start && !AddHit(Members.Current.Doc)) break;
    ++Number;
  } while (Members.Next());
  return !Members.Failed();
}

}  // namespace quor
