// quor_make_corpus: the synthetic search corpus of scripts/bench-search.sh, the same for the same
// seed, article count and word list.
//
//   quor_make_corpus [--articles N] [--seed S] [--words FILE] OUTDIR
//
// OUTDIR/Wikipedia/        source folder for quorbuild: A/<title> (one file per article),
//                          -/RootData, -/Meta, -/Hauptseite and quorbuild.manifest
// OUTDIR/Kategorien.xml    category definitions for quorindex --categories (ASCII, with
//                          character references)
// OUTDIR/queries.tsv       the requests of the benchmark: name TAB URL path TAB description;
//                          lines starting with "#" are notes
// OUTDIR/articles.txt      URL paths of 1,000 articles drawn at random
// OUTDIR/corpus.stamp      written last: the parameters, so a broken-off run is never reused
//
// Words are drawn Zipf-like (Zipf-Mandelbrot, p(r) ~ 1 / (r + 2.7)) over a ranking of the word
// list: German function words first, then the list's words by length with some noise, so that
// shorter words are more frequent, as in real text. Articles hold 100 to 400 words: the title in
// bold, paragraphs, h2 and h3 headings, bold and italic words, links to other articles (popular
// ones more often), a few planted two-word phrases, and a categories element. Article text is
// Latin-1 markup with references for characters above U+00FF and CR LF line ends, as the
// libraries store it; file names are UTF-8.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BenchText.h"
#include "containers/ZZZUtilFile.h"
#include "library/QuorUtil.h"
#include "search/ZZZMatch.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace fs = std::filesystem;

namespace {

using namespace quor;
using quor::bench::Cat;

constexpr std::string_view LibraryName = "Wikipedia";
constexpr int ArticlesListed = 1000;  // in articles.txt

// The generator's own arithmetic on top of mt19937_64, whose output the standard fixes, so the
// corpus does not depend on how a library implements its distributions.
class TRandom {
 public:
  explicit TRandom(std::uint64_t Seed) : Engine_(Seed) {}
  // Uniform in [0, n), n > 0.
  std::uint32_t Below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((Engine_() >> 32) * n) >> 32);
  }
  // Uniform in [Lo, Hi].
  int Between(int Lo, int Hi) { return Lo + static_cast<int>(Below(Hi - Lo + 1)); }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Engine_() >> 11) * 0x1p-53; }
  bool Chance(double p) { return Unit() < p; }
  template <typename T>
  void Shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i)
      std::swap(v[i - 1], v[Below(static_cast<std::uint32_t>(i))]);
  }

 private:
  std::mt19937_64 Engine_;
};

// Draws index i with probability Weights[i] / sum in constant time (Vose's alias method).
class TAliasTable {
 public:
  explicit TAliasTable(const std::vector<double>& Weights)
      : Prob_(Weights.size(), 1.0), Alias_(Weights.size(), 0) {
    const std::size_t n = Weights.size();
    double Sum = 0;
    for (const double w : Weights) Sum += w;
    std::vector<double> Scaled(n);
    std::vector<std::uint32_t> Small, Large;
    for (std::size_t i = 0; i < n; ++i) {
      Scaled[i] = Weights[i] * static_cast<double>(n) / Sum;
      (Scaled[i] < 1.0 ? Small : Large).push_back(static_cast<std::uint32_t>(i));
    }
    while (!Small.empty() && !Large.empty()) {
      const std::uint32_t s = Small.back(), l = Large.back();
      Small.pop_back();
      Large.pop_back();
      Prob_[s] = Scaled[s];
      Alias_[s] = l;
      Scaled[l] += Scaled[s] - 1.0;
      (Scaled[l] < 1.0 ? Small : Large).push_back(l);
    }
    // What is left has probability 1 up to rounding: it keeps the defaults.
  }
  std::uint32_t Draw(TRandom& R) const {
    const std::uint32_t i = R.Below(static_cast<std::uint32_t>(Prob_.size()));
    return R.Unit() < Prob_[i] ? i : Alias_[i];
  }

 private:
  std::vector<double> Prob_;
  std::vector<std::uint32_t> Alias_;
};

// Zipf-Mandelbrot weights 1 / (k + Shift) of the ranks k = 1..n.
std::vector<double> ZipfWeights(std::size_t n, double Shift) {
  std::vector<double> w(n);
  for (std::size_t r = 0; r < n; ++r) w[r] = 1.0 / (static_cast<double>(r) + 1.0 + Shift);
  return w;
}

// Latin-1: the upper-case partner of a lower-case letter (ß and ÿ have none here).
char UpperLatin1(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
  return c;
}

bool IsUpperLatin1(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7);
}

std::string Capitalized(std::string_view Word) {
  std::string s(Word);
  if (!s.empty()) s[0] = UpperLatin1(s[0]);
  return s;
}

// Packed text as markup that is pure ASCII: what PackedToXhtml writes, with the Latin-1 bytes as
// references too, so the file reads the same whatever encoding a reader assumes.
std::string PackedToAsciiXhtml(std::string_view s) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : PackedToXhtml(s)) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 128) {
      out += c;
    } else {
      out += "&#x";
      out += Hex[b >> 4];
      out += Hex[b & 15];
      out += ';';
    }
  }
  return out;
}

int CountWords(std::string_view s) {
  return 1 + static_cast<int>(std::count(s.begin(), s.end(), ' '));
}

std::string SearchUrl(std::string_view Query, std::string_view Extra = {}) {
  return Cat("/", LibraryName, "/0/Suche?q=", UrlEncode(PackedToUtf8(Query)), Extra);
}

// The words of the list, ranked: Words[0] is drawn most often.
struct TLexicon {
  std::vector<PackedText> Words;
  std::vector<std::string> Folded;  // PackedToFoldedLower of each word
  std::uint32_t FunctionWordCount = 0;
  std::unordered_map<std::string, std::uint32_t> RankOf;
};

bool LoadLexicon(const std::string& Path, TRandom& R, TLexicon& L) {
  std::string Text;
  if (!ReadFileToString(Path, Text)) {
    std::cerr << "Cannot read the word list " << Path << "\n";
    return false;
  }
  std::vector<PackedText> All;
  std::unordered_set<std::string> Seen;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string_view Line(Text.data() + Start, End - Start);
    Start = End + 1;
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    PackedText w = Utf8ToPacked(Line);
    // Letters only, so every word is one word for the query language and the tokenizers; no
    // single letters and no abbreviations in capitals, which would crowd the frequent ranks.
    if (w.size() < 2 || std::all_of(w.begin(), w.end(), IsUpperLatin1) ||
        !std::all_of(w.begin(), w.end(),
                     [](char c) { return LetterChars.Contains(static_cast<unsigned char>(c)); }))
      continue;
    if (Seen.insert(w).second) All.push_back(std::move(w));
  }
  if (All.size() < 1000) {
    std::cerr << "The word list " << Path << " has too few words (" << All.size() << ")\n";
    return false;
  }
  std::unordered_set<std::string> Head;
  for (const std::string_view Utf8 : bench::GermanFunctionWords()) {
    PackedText w = Utf8ToPacked(Utf8);
    if (Seen.contains(w) && Head.insert(w).second) L.Words.push_back(std::move(w));
  }
  L.FunctionWordCount = static_cast<std::uint32_t>(L.Words.size());
  std::vector<std::pair<double, std::uint32_t>> Keys;
  for (std::uint32_t i = 0; i < All.size(); ++i)
    if (!Head.contains(All[i]))
      Keys.emplace_back(static_cast<double>(All[i].size()) + 8 * R.Unit(), i);
  std::sort(Keys.begin(), Keys.end());
  for (const auto& [Key, i] : Keys) L.Words.push_back(std::move(All[i]));
  L.Folded.reserve(L.Words.size());
  for (std::uint32_t r = 0; r < L.Words.size(); ++r) {
    L.Folded.push_back(PackedToFoldedLower(L.Words[r]));
    L.RankOf.emplace(L.Words[r], r);
  }
  return true;
}

struct TArticle {
  PackedText Title;
  std::string Markup;  // the title as markup
  std::string Url;     // its path on the server
  int Words = 0;       // words in the title
};

struct TPhrase {
  std::uint32_t First = 0, Second = 0;  // ranks
  int Documents = 0;
  int LastDoc = -1;
};

class TCorpusMaker {
 public:
  TCorpusMaker(TLexicon& Lexicon, int Articles, std::uint64_t Seed)
      : L_(Lexicon),
        R_(Seed),
        Zipf_(ZipfWeights(Lexicon.Words.size(), 2.7)),
        DocFreq_(Lexicon.Words.size(), 0),
        LastDoc_(Lexicon.Words.size(), -1),
        InTitle_(Lexicon.Words.size(), false),
        Count_(Articles) {}

  bool Run(const fs::path& Out);

 private:
  void MakeTitles();
  void MakeCategories();
  void MakePhrases();
  std::string Article(int Doc);
  void Sentence(int Doc, std::string& Out, int& Left, bool Capital);
  void Heading(std::string& Out, int& Left, std::string_view Tag);
  std::string Word(int Doc, std::uint32_t Rank, bool Capital);
  std::uint32_t ContentRank(std::uint32_t From);
  int LinkTarget(int Doc);
  std::string CategoryDefinitions() const;
  std::string Queries() const;
  std::string MainPage() const;

  TLexicon& L_;
  TRandom R_;
  TAliasTable Zipf_;
  std::vector<int> DocFreq_;   // documents a word was written into, by rank
  std::vector<int> LastDoc_;   // the last of them
  std::vector<bool> InTitle_;  // the word occurs in some title
  int Count_;
  std::vector<TArticle> Articles_;
  std::vector<int> Popular_;            // articles by link popularity, most linked first
  std::vector<PackedText> Categories_;  // "Topic (Region)", most frequent first
  std::vector<int> CategoryMembers_;
  std::vector<PackedText> Topics_, Regions_;
  std::vector<TPhrase> Phrases_;
  std::vector<PackedText> Foreign_;
};

const std::vector<std::string_view> TitleQualifiers = {
    "Begriffsklärung", "Film",        "Roman", "Ort",         "Familienname", "Schiff", "Band",
    "Fluss",           "Unternehmen", "Berg",  "Zeitschrift", "Oper"};
const std::vector<std::string_view> CategoryTopics = {
    "Geschichte", "Geographie", "Bauwerk",    "Person",  "Verkehr",  "Sport",    "Musik",
    "Kunst",      "Literatur",  "Wirtschaft", "Politik", "Religion", "Biologie", "Chemie",
    "Physik",     "Technik",    "Recht",      "Medizin", "Sprache",  "Film"};
const std::vector<std::string_view> CategoryRegions = {"Bayern",
                                                       "Sachsen",
                                                       "Thüringen",
                                                       "Hessen",
                                                       "Brandenburg",
                                                       "Baden-Württemberg",
                                                       "Niedersachsen",
                                                       "Schleswig-Holstein",
                                                       "Rheinland-Pfalz",
                                                       "Saarland",
                                                       "Berlin",
                                                       "Hamburg",
                                                       "Bremen",
                                                       "Köln",
                                                       "München",
                                                       "Österreich",
                                                       "Schweiz",
                                                       "Südtirol",
                                                       "Böhmen",
                                                       "Schlesien",
                                                       "Łódź",
                                                       "Plzeň"};

void TCorpusMaker::MakeTitles() {
  // Single-word titles come from the capitalised words of the list, each used once.
  std::vector<std::uint32_t> Nouns, Adjectives;
  for (std::uint32_t r = L_.FunctionWordCount; r < L_.Words.size(); ++r)
    (IsUpperLatin1(L_.Words[r][0]) ? Nouns : Adjectives).push_back(r);
  R_.Shuffle(Nouns);
  std::size_t NextNoun = 0;
  const auto AnyNoun = [&] {
    return L_.Words[Nouns[R_.Below(static_cast<std::uint32_t>(Nouns.size()))]];
  };
  std::unordered_set<PackedText> Used;
  Articles_.reserve(Count_);
  while (static_cast<int>(Articles_.size()) < Count_) {
    const std::uint32_t Kind = R_.Below(100);
    PackedText t;
    if (Kind < 75 && NextNoun < Nouns.size()) {
      t = L_.Words[Nouns[NextNoun++]];
    } else if (Kind < 87 && !Adjectives.empty()) {
      t = Cat(Capitalized(
                  L_.Words[Adjectives[R_.Below(static_cast<std::uint32_t>(Adjectives.size()))]]),
              " ", AnyNoun());
    } else if (Kind < 95) {
      t = Cat(AnyNoun(), " (", Utf8ToPacked(TitleQualifiers[R_.Below(TitleQualifiers.size())]),
              ")");
    } else if (Kind < 99) {
      t = Cat(AnyNoun(), " in ", Regions_[R_.Below(static_cast<std::uint32_t>(Regions_.size()))]);
    } else {
      t = Cat(Foreign_[R_.Below(static_cast<std::uint32_t>(Foreign_.size()))], " (", AnyNoun(),
              ")");
    }
    if (!Used.insert(t).second) continue;
    TArticle a;
    a.Url = EntryUrl(LibraryName, 'A', t);
    a.Markup = PackedToXhtml(t);
    a.Words = CountWords(t);
    std::size_t From = 0;
    while (From <= t.size()) {
      std::size_t To = t.find(' ', From);
      if (To == std::string::npos) To = t.size();
      const auto it = L_.RankOf.find(t.substr(From, To - From));
      if (it != L_.RankOf.end()) InTitle_[it->second] = true;
      From = To + 1;
    }
    a.Title = std::move(t);
    Articles_.push_back(std::move(a));
  }
  Popular_.resize(Count_);
  for (int i = 0; i < Count_; ++i) Popular_[i] = i;
  R_.Shuffle(Popular_);
}

void TCorpusMaker::MakeCategories() {
  for (const std::string_view t : CategoryTopics) Topics_.push_back(Utf8ToPacked(t));
  for (const std::string_view r : CategoryRegions) Regions_.push_back(Utf8ToPacked(r));
  for (const PackedText& t : Topics_)
    for (const PackedText& r : Regions_) Categories_.push_back(Cat(t, " (", r, ")"));
  R_.Shuffle(Categories_);
  CategoryMembers_.assign(Categories_.size(), 0);
}

void TCorpusMaker::MakePhrases() {
  // Fixed word pairs that occur together far more often than chance would put them side by side.
  for (int i = 0; i < 16; ++i) {
    TPhrase p;
    p.First = L_.FunctionWordCount + 150 + R_.Below(1850);
    p.Second = L_.FunctionWordCount + 150 + R_.Below(1850);
    if (p.First != p.Second) Phrases_.push_back(p);
  }
}

// A content word at or after rank From, by the same Zipf law.
std::uint32_t TCorpusMaker::ContentRank(std::uint32_t From) {
  for (;;) {
    const std::uint32_t r = Zipf_.Draw(R_);
    if (r >= From) return r;
  }
}

// Link targets: a log-uniform rank in the popularity order, so a few articles get most links.
int TCorpusMaker::LinkTarget(int Doc) {
  const double x = std::exp(R_.Unit() * std::log(static_cast<double>(Count_) + 1.0)) - 1.0;
  const int i = std::min(Count_ - 1, static_cast<int>(x));
  const int Target = Popular_[i];
  return Target == Doc ? Popular_[(i + 1) % Count_] : Target;
}

std::string TCorpusMaker::Word(int Doc, std::uint32_t Rank, bool Capital) {
  if (LastDoc_[Rank] != Doc) {
    LastDoc_[Rank] = Doc;
    ++DocFreq_[Rank];
  }
  return Capital ? Capitalized(L_.Words[Rank]) : L_.Words[Rank];
}

void TCorpusMaker::Sentence(int Doc, std::string& Out, int& Left, bool Capital) {
  int Length = std::min(Left, R_.Between(6, 18));
  // Where a planted phrase goes, if any: one sentence in 25.
  const int PhraseAt = R_.Chance(0.04) && Length >= 3 ? R_.Between(0, Length - 2) : -1;
  for (int i = 0; i < Length;) {
    if (i > 0) Out += ' ';
    const bool Cap = Capital && i == 0;
    if (i == PhraseAt) {
      TPhrase& p = Phrases_[std::min<std::size_t>(
          Phrases_.size() - 1, static_cast<std::size_t>(std::exp(R_.Unit() * std::log(17.0)) - 1))];
      if (p.LastDoc != Doc) {
        p.LastDoc = Doc;
        ++p.Documents;
      }
      Out += Word(Doc, p.First, Cap);
      Out += ' ';
      Out += Word(Doc, p.Second, false);
      i += 2;
    } else if (const double u = R_.Unit(); u < 0.03) {
      const TArticle& t = Articles_[LinkTarget(Doc)];
      Out += Cat("<a href=\"", t.Url, "\">", t.Markup, "</a>");
      i += t.Words;
    } else if (u < 0.032) {
      Out += PackedToXhtml(Foreign_[R_.Below(static_cast<std::uint32_t>(Foreign_.size()))]);
      ++i;
    } else {
      const std::string w = Word(Doc, Zipf_.Draw(R_), Cap);
      if (u > 0.98) {
        Out += Cat("<b>", w, "</b>");
      } else if (u > 0.97) {
        Out += Cat("<i>", w, "</i>");
      } else {
        Out += w;
      }
      ++i;
    }
    if (i < Length && R_.Chance(0.07)) Out += ',';
    Length = std::max(Length, i);
  }
  Out += '.';
  Left -= Length;
}

void TCorpusMaker::Heading(std::string& Out, int& Left, std::string_view Tag) {
  const int n = std::min(Left, R_.Between(1, 3));
  Out += Cat("<", Tag, ">");
  for (int i = 0; i < n; ++i) {
    if (i > 0) Out += ' ';
    Out += Capitalized(L_.Words[ContentRank(L_.FunctionWordCount)]);
  }
  Out += Cat("</", Tag, ">\r\n");
  Left -= n;
}

std::string TCorpusMaker::Article(int Doc) {
  const TArticle& a = Articles_[Doc];
  std::string Out;
  int Left = R_.Between(100, 400) - a.Words;
  // The first sentence names the article's subject in bold, as encyclopedia articles begin.
  Out += Cat("<p><b>", a.Markup, "</b> ");
  Sentence(Doc, Out, Left, false);
  bool HadH2 = false;
  int InParagraph = 1, ParagraphLength = R_.Between(2, 5);
  while (Left > 0) {
    if (InParagraph == ParagraphLength) {
      Out += "</p>\r\n";
      if (Left > 12 && R_.Chance(0.4)) {
        const bool Sub = HadH2 && R_.Chance(0.35);
        Heading(Out, Left, Sub ? "h3" : "h2");
        HadH2 = true;
      }
      Out += "<p>";
      InParagraph = 0;
      ParagraphLength = R_.Between(2, 5);
    } else {
      Out += ' ';
    }
    if (Left > 0) Sentence(Doc, Out, Left, true);
    ++InParagraph;
  }
  Out += "</p>\r\n";
  // One to three categories, the frequent ones more often; now and then the topic itself.
  std::vector<std::uint32_t> Picked;
  const int n = R_.Between(1, 3);
  for (int i = 0; i < n; ++i) {
    const double x = std::exp(R_.Unit() * std::log(static_cast<double>(Categories_.size()) + 1.0));
    const auto c = std::min<std::uint32_t>(static_cast<std::uint32_t>(Categories_.size()) - 1,
                                           static_cast<std::uint32_t>(x - 1.0));
    if (std::find(Picked.begin(), Picked.end(), c) == Picked.end()) Picked.push_back(c);
  }
  std::string All;
  for (const std::uint32_t c : Picked) {
    ++CategoryMembers_[c];
    if (!All.empty()) All += '\\';
    All += Cat(PackedToXhtml(Categories_[c]), "\\k");
  }
  if (R_.Chance(0.1)) All += Cat("\\", PackedToXhtml(Topics_[R_.Below(Topics_.size())]), "\\k");
  Out += Cat("<categories all=\"", All, "\"/>\r\n");
  return Out;
}

std::string TCorpusMaker::CategoryDefinitions() const {
  std::string x = "<defcats>\r\n";
  const auto Block = [&](const PackedText& Parent, auto&& IsChild) {
    x += Cat("<defcat name=\"", PackedToAsciiXhtml(Parent), "\">\r\n");
    for (const PackedText& c : Categories_)
      if (IsChild(c)) x += Cat("  <defchild name=\"", PackedToAsciiXhtml(c), "\"/>\r\n");
    x += "</defcat>\r\n";
  };
  for (const PackedText& t : Topics_)
    Block(t, [&](const PackedText& c) { return c.starts_with(t + " ("); });
  for (const PackedText& r : Regions_)
    Block(r, [&](const PackedText& c) { return c.ends_with(" (" + r + ")"); });
  x += "</defcats>\r\n";
  return x;
}

std::string TCorpusMaker::MainPage() const {
  std::string p = Cat("<h1>Synthetisches Korpus</h1>\r\n<p>", FormatThousands(Count_),
                      " Artikel aus Zufallstext. Einige davon:</p>\r\n<ul>\r\n");
  for (int i = 0; i < std::min(Count_, 20); ++i) {
    const TArticle& a = Articles_[Popular_[i]];
    p += Cat("<li><a href=\"", a.Url, "\">", a.Markup, "</a></li>\r\n");
  }
  return p + "</ul>\r\n";
}

std::string TCorpusMaker::Queries() const {
  const auto Docs = [&](std::uint32_t r) { return std::to_string(DocFreq_[r]); };
  const auto Utf8 = [&](std::uint32_t r) { return PackedToUtf8(L_.Words[r]); };
  // Words whose folded form no other word of the list shares, so the hit count is the count here.
  std::unordered_map<std::string, int> FoldCount;
  for (const std::string& f : L_.Folded) ++FoldCount[f];
  const auto Pick = [&](int Lo, int Hi, std::size_t MinLength, bool NoTitle) {
    for (std::uint32_t r = L_.FunctionWordCount; r < L_.Words.size(); ++r)
      if (DocFreq_[r] >= Lo && DocFreq_[r] <= Hi && L_.Words[r].size() >= MinLength &&
          FoldCount[L_.Folded[r]] == 1 && !(NoTitle && InTitle_[r]))
        return r;
    return static_cast<std::uint32_t>(L_.FunctionWordCount);
  };
  // The most frequent content words of four letters or more: the short ones make poor queries.
  const auto LongWord = [&](std::uint32_t From) {
    while (From + 1 < L_.Words.size() && L_.Words[From].size() < 4) ++From;
    return From;
  };
  const std::uint32_t Common = LongWord(L_.FunctionWordCount), Common2 = LongWord(Common + 1);
  const std::uint32_t Rare = Pick(25, 40, 6, true);
  // The tolerant form must differ from the word, or the case measures a plain search.
  std::uint32_t Tolerant = Common;
  TMatchExpression m;
  for (std::uint32_t r = L_.FunctionWordCount; r < L_.Words.size(); ++r) {
    if (DocFreq_[r] < Count_ / 200 || DocFreq_[r] > Count_ / 33 || L_.Words[r].size() < 6) continue;
    const std::string t = m.ToTolerant(L_.Folded[r]);
    if (!t.empty() && t != L_.Folded[r]) {
      Tolerant = r;
      break;
    }
  }
  // The pattern and the suggestions: "haus", or where the list has few such words, the
  // four-letter start shared by the most words of the list, up to the 1000 a pattern may expand to.
  std::map<std::string, std::unordered_set<std::string>> Starts;
  for (const std::string& f : L_.Folded)
    if (f.size() > 4 &&
        std::all_of(f.begin(), f.begin() + 4, [](char c) { return c >= 'a' && c <= 'z'; }))
      Starts[f.substr(0, 4)].insert(f);
  std::string Prefix = "haus";
  std::size_t PrefixWords = Starts[Prefix].size();
  if (PrefixWords < 100) {
    for (const auto& [s, Words] : Starts)
      if (Words.size() <= 1000 && Words.size() > PrefixWords) {
        Prefix = s;
        PrefixWords = Words.size();
      }
  }
  int TitlesWithPrefix = 0;
  const std::string Title = Capitalized(Prefix);
  for (const TArticle& a : Articles_) TitlesWithPrefix += a.Title.starts_with(Title);
  const TPhrase& Phrase = Phrases_.front();
  const PackedText PhraseText =
      Cat("\"", L_.Words[Phrase.First], " ", L_.Words[Phrase.Second], "\"");

  std::string q = Cat("# ", FormatThousands(Count_),
                      " articles. Documents as generated: words in titles and link texts, and "
                      "further forms that fold alike, can add hits.\r\n");
  const auto Line = [&](std::string_view Name, std::string_view Url, std::string_view What) {
    q += Cat(Name, "\t", Url, "\t", What, "\n");
  };
  Line("common", SearchUrl(L_.Words[Common]),
       Cat("common word \"", Utf8(Common), "\" (", Docs(Common), " documents)"));
  Line("two-common", SearchUrl(Cat(L_.Words[Common], " ", L_.Words[Common2])),
       Cat("two common words \"", Utf8(Common), " ", Utf8(Common2), "\" (", Docs(Common), " and ",
           Docs(Common2), " documents)"));
  Line("phrase", SearchUrl(PhraseText),
       Cat("phrase ", PackedToUtf8(PhraseText), " (planted in ", std::to_string(Phrase.Documents),
           " documents)"));
  Line("rare", SearchUrl(L_.Words[Rare]),
       Cat("rare word \"", Utf8(Rare), "\" (", Docs(Rare), " documents)"));
  Line("tolerant", SearchUrl(L_.Words[Tolerant], "&h=1"),
       Cat("spelling-tolerant \"", Utf8(Tolerant), "\" (", Docs(Tolerant), " documents, ",
           "pattern ", PackedToUtf8(m.ToTolerant(L_.Folded[Tolerant])), ")"));
  Line("pattern", SearchUrl(Prefix + "*"),
       Cat("pattern \"", Prefix, "*\" (", std::to_string(PrefixWords), " words of the list)"));
  Line("category", EntryUrl(LibraryName, 'T', Categories_.front()),
       Cat("category listing \"", PackedToUtf8(Categories_.front()), "\" (",
           std::to_string(CategoryMembers_.front()), " members)"));
  Line("suggest", Cat("/", LibraryName, "/0/Vorschlag?s=", UrlEncode(PackedToUtf8(Title))),
       Cat("title suggestions \"", PackedToUtf8(Title), "\" (", std::to_string(TitlesWithPrefix),
           " titles start with it)"));
  Line("very-common", SearchUrl(L_.Words[0]),
       Cat("function word \"", Utf8(0), "\" (", Docs(0), " documents)"));
  return q;
}

bool TCorpusMaker::Run(const fs::path& Out) {
  for (const std::string_view n : bench::NamesBeyondLatin1()) Foreign_.push_back(Utf8ToPacked(n));
  MakeCategories();
  MakeTitles();
  MakePhrases();
  const fs::path Src = Out / LibraryName;
  std::error_code Ec;
  fs::create_directories(Src / "A", Ec);
  fs::create_directories(Src / "-", Ec);
  const auto Write = [](const fs::path& p, std::string_view Text) {
    if (WriteStringToFile(p.string(), Text)) return true;
    std::cerr << "Cannot write " << p.string() << "\n";
    return false;
  };
  for (int d = 0; d < Count_; ++d) {
    if (!Write(Src / "A" / PackedToUtf8(Articles_[d].Title), Article(d))) return false;
    if ((d + 1) % 10000 == 0) std::cerr << "  " << d + 1 << " articles\n";
  }
  std::string List;
  for (int i = 0; i < ArticlesListed; ++i)
    List += Articles_[R_.Below(static_cast<std::uint32_t>(Count_))].Url + "\n";
  return Write(Src / "-" / "RootData", "") &&
         Write(Src / "-" / "Meta", "NAMESPACENAME_ns_A=Artikel\r\n") &&
         Write(Src / "-" / "Hauptseite", MainPage()) &&
         Write(Src / "quorbuild.manifest",
               "compress = zlib\nnamespace-table = 1\n\n[-/Meta]\nmime 1\n") &&
         Write(Out / "Kategorien.xml", CategoryDefinitions()) &&
         Write(Out / "queries.tsv", Queries()) && Write(Out / "articles.txt", List);
}

std::optional<std::uint64_t> ParseUnsigned(std::string_view s) {
  std::uint64_t v = 0;
  const auto [End, Ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (Ec != std::errc() || End != s.data() + s.size()) return std::nullopt;
  return v;
}

int Usage() {
  std::cerr << "usage: quor_make_corpus [--articles N] [--seed S] [--words FILE] OUTDIR\n";
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t Articles = 100000, Seed = 1;
  std::string Words = "/usr/share/dict/ngerman", OutDir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if ((a == "--articles" || a == "--seed" || a == "--words") && i + 1 < argc) {
      const std::string_view v = argv[++i];
      if (a == "--words") {
        Words = v;
        continue;
      }
      const auto n = ParseUnsigned(v);
      if (!n || (a == "--articles" && (*n < 1 || *n > 2000000))) return Usage();
      (a == "--articles" ? Articles : Seed) = *n;
    } else if (!a.starts_with("--") && OutDir.empty()) {
      OutDir = a;
    } else {
      return Usage();
    }
  }
  if (OutDir.empty()) return Usage();
  const fs::path Out(OutDir);
  if (fs::exists(Out / LibraryName)) {
    std::cerr << "Refusing to write into an existing " << (Out / LibraryName).string() << "\n";
    return 1;
  }
  TRandom Random(Seed);
  TLexicon Lexicon;
  if (!LoadLexicon(Words, Random, Lexicon)) return 1;
  TCorpusMaker Maker(Lexicon, static_cast<int>(Articles), Random.Below(0xFFFFFFFFu));
  if (!Maker.Run(Out)) return 1;
  const std::string Stamp =
      Cat("articles=", std::to_string(Articles), " seed=", std::to_string(Seed),
          " words=", std::to_string(Lexicon.Words.size()), "\n");
  if (!WriteStringToFile((Out / "corpus.stamp").string(), Stamp)) return 1;
  std::cout << "Wrote " << Articles << " articles to " << (Out / LibraryName).string() << "\n";
  return 0;
}
