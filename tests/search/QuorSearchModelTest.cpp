// Evaluation against a brute-force evaluator: random documents, random queries of words,
// patterns, categories, phrases, AND and OR; both must find the same documents, in both index
// forms and with and without the later passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "search/QuorBoolTree.h"
#include "search/QuorPostings.h"
#include "tests/support/IndexFixture.h"
#include "tests/support/Seed.h"

namespace quor::test {
namespace {

// Latin-1 words; "K\xE4se" folds to "kase".
const std::vector<std::string> Vocabulary = {"apfel",  "birne", "kirsche", "k\xE4se", "brot",
                                             "butter", "milch", "ei",      "salz",    "zucker"};
// Categories are indexed as "k0".."k3" with kind 'W' and queried as "cat:k0".."cat:k3" (or upper
// case).
constexpr int CategoryCount = 4;

// Word indexes Vocabulary and Stream is 0..3. The model sees an occurrence only when its stream is
// at most MaxPass, so pass 0 sees stream 0 alone.
struct TOccurrence {
  int Word;
  int Stream;
};

// A document's number is its index in Docs and an occurrence's position is its index in that
// document's list, and these are the numbers written into the postings.
struct TCorpus {
  std::vector<std::vector<TOccurrence>> Docs;  // per document, per position
  std::vector<std::set<std::int32_t>> Categories;
};

// The corpus has 60 to 99 documents, each 0 to 24 words long. For the stream, r = 0 gives stream 0
// (1 in 10), r of 1 or 2 gives stream 1, r of 3 or 4 gives stream 2, and the rest give stream 3.
// Each document joins each category with a chance of 1 in 4.
TCorpus RandomCorpus(std::mt19937& Rng) {
  TCorpus c;
  c.Docs.resize(60 + Rng() % 40);
  for (auto& Doc : c.Docs) {
    const int Length = static_cast<int>(Rng() % 25);
    for (int p = 0; p < Length; ++p) {
      // Titles are short: stream 0 is rare, stream 3 common.
      const int r = static_cast<int>(Rng() % 10);
      Doc.push_back({static_cast<int>(Rng() % Vocabulary.size()), r == 0  ? 0
                                                                  : r < 3 ? 1
                                                                  : r < 5 ? 2
                                                                          : 3});
    }
  }
  c.Categories.resize(CategoryCount);
  for (auto& Members : c.Categories)
    for (std::size_t d = 0; d < c.Docs.size(); ++d)
      if (Rng() % 4 == 0) Members.insert(static_cast<std::int32_t>(d));
  return c;
}

// Words are grouped under their folded key, so vocabulary entries that fold alike share one entry.
// Because documents and positions are visited in ascending order, each stream's postings come out
// sorted by document, then position.
void BuildIndex(const TCorpus& c, TIndexFixture& f) {
  std::map<std::string, TIndexStreams> Entries;
  for (std::size_t d = 0; d < c.Docs.size(); ++d)
    for (std::size_t p = 0; p < c.Docs[d].size(); ++p) {
      const TOccurrence& o = c.Docs[d][p];
      // The posting goes to the stream of its occurrence within the entry's four streams.
      Entries[WordKey(Vocabulary[o.Word])][o.Stream].push_back(
          {static_cast<std::int32_t>(d), static_cast<std::int32_t>(p)});
    }
  // The std::map hands entries over in key order.
  for (const auto& [Key, Streams] : Entries) f.AddIndexEntry('X', Key, Streams);
  for (int k = 0; k < CategoryCount; ++k) {
    std::vector<TIndexPosting> Members;
    for (std::int32_t d : c.Categories[k]) Members.push_back({d});
    // A category entry has one stream of document-only postings, and the std::set yields them in
    // ascending document order.
    f.AddIndexEntry('W', "k" + std::to_string(k), Streams(Members));
  }
}

// A query as text and as a tree the model evaluates.
struct TQuery {
  enum TKind { kWord, kPattern, kCategory, kPhrase, kAnd, kOr } Kind = kWord;
  std::string Text;
  std::string Pattern;     // folded: prefix, "?" for one letter, "*" at the end
  std::vector<int> Words;  // a word: one; a phrase: two or three
  int Category = 0;
  std::vector<TQuery> Children;
};

// Upper-cases ASCII letters and bytes 224 to 254 except 247 by subtracting 32, e.g. "apfel"
// becomes "APFEL". Other bytes are left as they are.
std::string UpperLatin1(const std::string& s) {
  std::string r = s;
  for (char& ch : r) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'a' && b <= 'z') || (b >= 224 && b <= 254 && b != 247))
      ch = static_cast<char>(b - 32);
  }
  return r;
}

// Picks one of three spellings, as typed, with a capital first letter, or all upper case. All
// three must fold to the same key, so the parser's case folding is exercised.
std::string Spelling(std::mt19937& Rng, const std::string& Word) {
  switch (Rng() % 3) {
    case 0:
      return Word;
    case 1:
      return UpperLatin1(Word.substr(0, 1)) + Word.substr(1);
    default:
      return UpperLatin1(Word);
  }
}

// At Depth 0 only choices 0 to 4 are drawn, which are leaves, so the tree is never deeper than the
// Depth it starts with. With Depth above 0, choices 5 and 6 make an AND or an OR of 2 or 3
// children. A word is drawn with chance 2 in 7, or 2 in 5 at the bottom.
TQuery RandomQuery(std::mt19937& Rng, int Depth) {
  TQuery q;
  const int Choice = static_cast<int>(Rng() % (Depth > 0 ? 7 : 5));
  if (Choice == 0 || Choice == 1) {
    q.Kind = TQuery::kWord;
    q.Words = {static_cast<int>(Rng() % Vocabulary.size())};
    q.Text = Spelling(Rng, Vocabulary[q.Words[0]]);
  } else if (Choice == 2) {
    q.Kind = TQuery::kPattern;
    const std::string Key = WordKey(Vocabulary[Rng() % Vocabulary.size()]);
    if (Rng() % 2 == 0) {
      // The prefix pattern keeps the first one or two bytes of the folded key, e.g. "ap*" for
      // "apfel".
      q.Pattern = Key.substr(0, 1 + Rng() % 2) + "*";
    } else {
      q.Pattern = Key;
      // Replaces one byte of the key with '?', e.g. "bi?ne", which PatternMatches treats as
      // matching any one byte there.
      q.Pattern[Rng() % Key.size()] = '?';
    }
    q.Text = Rng() % 2 ? UpperLatin1(q.Pattern) : q.Pattern;
  } else if (Choice == 3) {
    q.Kind = TQuery::kCategory;
    q.Category = static_cast<int>(Rng() % CategoryCount);
    // The category text is written in lower or upper case to check that the prefix and name are
    // matched regardless of case.
    q.Text = (Rng() % 2 ? "cat:k" : "CAT:K") + std::to_string(q.Category);
  } else if (Choice == 4) {
    q.Kind = TQuery::kPhrase;
    const int n = 2 + static_cast<int>(Rng() % 2);
    q.Text = "\"";
    for (int i = 0; i < n; ++i) {
      q.Words.push_back(static_cast<int>(Rng() % Vocabulary.size()));
      q.Text += (i ? " " : "") + Spelling(Rng, Vocabulary[q.Words.back()]);
    }
    q.Text += "\"";
  } else {
    q.Kind = Choice == 5 ? TQuery::kAnd : TQuery::kOr;
    const int n = 2 + static_cast<int>(Rng() % 2);
    for (int i = 0; i < n; ++i) q.Children.push_back(RandomQuery(Rng, Depth - 1));
    // AND is written either as "&" or as a space, since both mean AND to the parser, while OR is
    // always "|". The whole group is bracketed so it nests inside a parent without relying on
    // precedence.
    const std::string Op = q.Kind == TQuery::kAnd ? (Rng() % 2 ? "&" : " ") : "|";
    q.Text = "(";
    for (int i = 0; i < n; ++i) q.Text += (i ? Op : "") + q.Children[i].Text;
    q.Text += ")";
  }
  return q;
}

// Counts the way the parser's limits count: a category and each word of a phrase add to the plain
// words, and a pattern adds to the pattern words, across the whole tree.
void CountWords(const TQuery& q, int& Plain, int& Patterns) {
  if (q.Kind == TQuery::kPattern) ++Patterns;
  if (q.Kind == TQuery::kWord || q.Kind == TQuery::kCategory) ++Plain;
  if (q.Kind == TQuery::kPhrase) Plain += static_cast<int>(q.Words.size());
  for (const TQuery& c : q.Children) CountWords(c, Plain, Patterns);
}

// A trailing '*' means prefix: "ap*" compares the key's first two bytes with "ap", and a key
// shorter than the prefix compares unequal. Otherwise lengths must match and every non-'?' byte
// must be equal.
bool PatternMatches(const std::string& Pattern, const std::string& Key) {
  if (!Pattern.empty() && Pattern.back() == '*')
    return Key.compare(0, Pattern.size() - 1, Pattern, 0, Pattern.size() - 1) == 0;
  if (Pattern.size() != Key.size()) return false;
  for (std::size_t i = 0; i < Key.size(); ++i)
    if (Pattern[i] != '?' && Pattern[i] != Key[i]) return false;
  return true;
}

// The documents of q, seeing occurrences of streams 0..MaxPass.
std::set<std::int32_t> Model(const TCorpus& c, const TQuery& q, int MaxPass) {
  std::set<std::int32_t> Found;
  // The bound check on p also covers phrases, whose later words look at p + i, which may run past
  // the end of the document.
  const auto Visible = [&](std::size_t d, std::size_t p, auto&& WordFits) {
    return p < c.Docs[d].size() && c.Docs[d][p].Stream <= MaxPass && WordFits(c.Docs[d][p].Word);
  };
  for (std::size_t d = 0; d < c.Docs.size(); ++d) {
    const auto Doc = static_cast<std::int32_t>(d);
    bool Match = false;
    switch (q.Kind) {
      case TQuery::kWord:
      case TQuery::kPattern:
        // Word queries compare folded keys, as the index does, so every vocabulary entry with the
        // same key matches.
        for (std::size_t p = 0; p < c.Docs[d].size() && !Match; ++p)
          Match = Visible(d, p, [&](int w) {
            return q.Kind == TQuery::kWord
                       ? WordKey(Vocabulary[w]) == WordKey(Vocabulary[q.Words[0]])
                       : PatternMatches(q.Pattern, WordKey(Vocabulary[w]));
          });
        break;
      case TQuery::kCategory:
        // Category membership does not depend on MaxPass, because category postings carry no
        // stream.
        Match = c.Categories[q.Category].contains(Doc);
        break;
      case TQuery::kPhrase:
        // A phrase matches at start p when each of its words is visible at p, p + 1 and so on, so
        // every word must be in a stream within MaxPass.
        for (std::size_t p = 0; p < c.Docs[d].size() && !Match; ++p) {
          Match = true;
          for (std::size_t i = 0; i < q.Words.size() && Match; ++i)
            Match = Visible(d, p + i, [&](int w) { return w == q.Words[i]; });
        }
        break;
      // AND and OR leave Found empty here and are worked out below from their children.
      default:
        break;
    }
    if (Match) Found.insert(Doc);
  }
  // Children are combined left to right, intersected for AND and united for OR. std::set keeps
  // them sorted, as the set algorithms need.
  if (q.Kind == TQuery::kAnd || q.Kind == TQuery::kOr) {
    Found = Model(c, q.Children[0], MaxPass);
    for (std::size_t i = 1; i < q.Children.size(); ++i) {
      const std::set<std::int32_t> Other = Model(c, q.Children[i], MaxPass);
      std::set<std::int32_t> r;
      if (q.Kind == TQuery::kAnd)
        std::set_intersection(Found.begin(), Found.end(), Other.begin(), Other.end(),
                              std::inserter(r, r.begin()));
      else
        std::set_union(Found.begin(), Found.end(), Other.begin(), Other.end(),
                       std::inserter(r, r.begin()));
      Found = std::move(r);
    }
  }
  return Found;
}

TEST(SearchModel, EvaluationFindsWhatTheBruteForceEvaluatorFinds) {
  // Three rounds use the seed plus 0, 1 and 2, so a failure can be replayed from the seed the
  // fixture reports.
  const test::TTestSeed Seed;
  for (int Round = 0; Round < 3; ++Round) {
    std::mt19937 Rng(Seed + static_cast<unsigned>(Round));
    const TCorpus Corpus = RandomCorpus(Rng);
    std::vector<TQuery> Queries;
    while (Queries.size() < 120) {
      TQuery q = RandomQuery(Rng, 3);
      int Plain = 0, Patterns = 0;
      CountWords(q, Plain, Patterns);
      // Queries over the parser's limits of 16 plain and 4 pattern words are redrawn, because the
      // parser would refuse them and there would be nothing to compare.
      if (Plain <= 16 && Patterns <= 4) Queries.push_back(std::move(q));
    }
    // The same corpus and queries are checked in both index forms, and the flag given to Open
    // alternates between rounds.
    for (const bool Compressed : {true, false}) {
      TIndexFixture f(Compressed);
      BuildIndex(Corpus, f);
      f.Open(Round % 2 == 1);
      for (const TQuery& q : Queries) {
        // With MaxPass 3 every stream is visible, and with MaxPass 0 only stream 0 is, which
        // checks that evaluation stops after the first pass.
        for (const int MaxPass : {3, 0}) {
          SCOPED_TRACE(q.Text + (Compressed ? " compressed" : " plain") + " passes 0.." +
                       std::to_string(MaxPass));
          // A fresh tree per query and pass keeps hits and warnings from carrying over.
          TBoolTree Tree(f.Index(), f.Set());
          ASSERT_TRUE(Tree.Parse(q.Text, "", static_cast<std::uint8_t>(MaxPass), false))
              << (Tree.Warnings.empty() ? "" : Tree.Warnings.front());
          Tree.Evaluate();
          std::set<std::int32_t> Got;
          // insert(...).second is false for a document already seen, so this also checks that no
          // document is reported twice.
          for (const TQuorHit& h : Tree.Hits) EXPECT_TRUE(Got.insert(h.Doc).second) << h.Doc;
          // ASSERT stops at the first wrong query, so later queries do not flood the output.
          ASSERT_EQ(Got, Model(Corpus, q, MaxPass));
        }
      }
    }
  }
}

}  // namespace
}  // namespace quor::test
