/*
 * Compiles the pattern language into a fixed table of elements, each a character set with a repeat
 * range or a star, and matches words against that table. The matcher is a greedy walker that does
 * not care where its characters come from: a plain single-byte word, or packed text read through
 * FoldTable. Compile also collects the characters a match can begin with, so MatchesAt can turn
 * most positions away after decoding one character. ToTolerant rewrites the plain runs of a word
 * into spelling-variant patterns and checks the result by compiling it. The list class compiles
 * each blank-separated word in a case-insensitive form, and MatchText tries every expression at
 * each word start of running text.
 */
#include "search/ZZZMatch.h"

#include "text/ZZZCharsets.h"
#include "text/ZZZUnicodeSort2.h"

namespace quor {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The set for "^c". '#' and '$' give the shared digit and letter sets. Both cases of each listed
// letter give the same set: the two letters plus fixed byte codes. Any other byte gives a set of
// itself alone, so "^x" for an ordinary x matches the same as the literal x.
TCharSet ClassOf(unsigned char c) {
  TCharSet s;
  switch (c) {
    case '#':
      return DigitChars;
    case '$':
      return LetterChars;
    case 'A':
    case 'a':
      return s.Add('A').Add('a').AddRange(192, 198).AddRange(224, 230);
    case 'C':
    case 'c':
      return s.Add('C').Add('c').Add(199).Add(231);
    case 'E':
    case 'e':
      return s.Add('E').Add('e').AddRange(200, 203).AddRange(232, 235);
    case 'I':
    case 'i':
      return s.Add('I').Add('i').AddRange(204, 207).AddRange(236, 239);
    case 'N':
    case 'n':
      return s.Add('N').Add('n').Add(209).Add(241);
    case 'O':
    case 'o':
      return s.Add('O')
          .Add('o')
          .Add(140)
          .Add(156)
          .AddRange(210, 214)
          .Add(216)
          .AddRange(242, 246)
          .Add(248);
    case 'S':
    case 's':
    case 223:
      return s.Add('S').Add('s').Add(138).Add(154).Add(199).Add(223).Add(231);
    case 'U':
    case 'u':
      return s.Add('U').Add('u').AddRange(217, 220).AddRange(249, 252);
    case 'Y':
    case 'y':
      return s.Add('Y').Add('y').Add(159).Add(221).Add(255);
    default:
      return s.Add(c);
  }
}

// The inside of "[...]". A range x-y needs both ends in Literals; "^c" adds a class; any other
// character must be a literal.
bool ParseSet(std::string_view Text, const TCharSet& Literals, TCharSet& Out) {
  // Out is reset first, so a false return leaves it empty rather than holding an earlier set.
  Out = TCharSet();
  std::size_t p = 0;
  // "!" counts only as the first character; anywhere else it must be a literal, or the set is
  // refused. For example, "[!ae]" is Literals without a and e.
  const bool Negated = !Text.empty() && Text[0] == '!';
  TCharSet Named;
  if (Negated) p = 1;
  while (p < Text.size()) {
    const unsigned char c = Text[p];
    // A range needs a following character and both ends in Literals. Otherwise the character falls
    // through to the class or literal cases, where a "-" outside Literals makes the whole set
    // fail.
    if (p + 2 < Text.size() && Text[p + 1] == '-' && Literals.Contains(c) &&
        Literals.Contains(Text[p + 2])) {
      const unsigned char Last = Text[p + 2];
      // A reversed range such as "z-a" adds nothing, but it is still accepted and its three
      // characters are consumed.
      if (Last >= c) Named.AddRange(c, Last);
      p += 3;
    } else if (c == '^') {
      // A "^" at the end of the set names no class, so the set fails.
      if (p + 1 >= Text.size()) return false;
      const TCharSet Class = ClassOf(Text[p + 1]);
      // Class members are added even when they are not in Literals, so a class can put characters
      // into a set that "?" would not match.
      for (unsigned b = 0; b < 256; ++b)
        if (Class.Contains(static_cast<unsigned char>(b))) Named.Add(static_cast<unsigned char>(b));
      p += 2;
    } else if (Literals.Contains(c)) {
      Named.Add(c);
      ++p;
    } else {
      return false;
    }
  }
  // Negation is applied once, over everything collected. "[!a-c^#]" removes the range and the
  // digit class together, and class members outside Literals play no part in it.
  Out = Negated ? Literals.Without(Named) : Named;
  return true;
}

// One count of "{m;n}": empty gives Default, otherwise decimal digits worth at most 255.
bool ParseCount(std::string_view Text, std::int32_t Default, std::int32_t& Out) {
  // Empty parts take the defaults: "{;5}" gives a minimum of 0, and "{2;}" gives a maximum of 255.
  if (Text.empty()) {
    Out = Default;
    return true;
  }
  std::int32_t v = 0;
  for (const char c : Text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // The check runs after each digit, so "256" fails at its third digit and v never grows past
    // 2559. Leading zeros are allowed: "007" is 7.
    if (v > 255) return false;
  }
  Out = v;
  return true;
}

// The inside of "{...}": m before the first ";" or ",", n after it up to the next one.
bool ParseCounts(std::string_view Text, std::int32_t& Min, std::int32_t& Max) {
  // With no separator, n stays empty and Max takes its default, so "{3}" means 3 to 255, not
  // exactly 3. Text after a second separator is ignored: "{1;2;9}" is 1 to 2. "{5;2}" fails the
  // final Max >= Min test.
  const std::size_t Sep = Text.find_first_of(";,");
  const std::string_view m = Text.substr(0, Sep);
  std::string_view n;
  if (Sep != npos) {
    n = Text.substr(Sep + 1);
    n = n.substr(0, n.find_first_of(";,"));
  }
  return ParseCount(m, 0, Min) && ParseCount(n, 255, Max) && Max >= Min;
}

// A single-byte word, ending at its end or its first NUL.
struct TPlainSource {
  std::string_view Word;
  int At(std::size_t i, std::size_t& Len) const {
    // Returns the byte as 0..255 with Len 1, or -1 at the end of the word; the walker reads every
    // negative value as the end of the word.
    if (i >= Word.size() || Word[i] == '\0') return -1;
    Len = 1;
    return static_cast<unsigned char>(Word[i]);
  }
  // Limit is the byte length that sizes the walker's far memo table.
  std::size_t Limit() const { return Word.size(); }
};

// A word of packed text as fold values, ending before the first separator.
struct TPackedSource {
  std::string_view Text;
  const TCharSet& Separators;
  // The walker sees fold values, never codes, so the pattern's sets must be written in fold
  // values. A Len of 0 means no character could be read, and a separator ends the word just as the
  // end of the text does.
  int At(std::size_t i, std::size_t& Len) const {
    unsigned Code;
    Len = DecodePacked(Text, i, Code);
    if (Len == 0) return -1;
    const unsigned char f = FoldTable[Code];
    return Separators.Contains(f) ? -1 : f;
  }
  std::size_t Limit() const { return Text.size(); }
};

// The greedy walk over the elements. Counts are never given back; only stars try several
// positions. A pattern with several stars could retry the same (element, position) pair an
// exponential number of times, so failures after stars are remembered: on the stack for the first
// MemoWidth bytes of the word, in a table made on first need beyond (long words are rare, but
// must not take exponential time either); the answers are the same either way.
template <class TSource>
class TWalker {
 public:
  // Memoizing is turned on only with two or more stars; a single star's loop already tries each
  // position once. Only the rows of stars are zeroed, because only those rows are ever read.
  TWalker(const TMatchElement* Elements, int Count, const TSource& Source, std::size_t Start)
      : E(Elements), Count(Count), S(Source), Start(Start) {
    int Stars = 0;
    for (int k = 0; k < Count; ++k) Stars += E[k].Star;
    UseMemo = Stars >= 2;
    if (UseMemo)
      for (int k = 0; k < Count; ++k)
        if (E[k].Star) Failed[k] = {};
  }

  bool Run() {
    std::size_t Len;
    // An empty word, where the first read already gives -1, never matches, not even a pattern that
    // is only a star.
    return S.At(Start, Len) >= 0 && Match(0, Start);
  }

 private:
  static constexpr std::size_t MemoWidth = 256;

  // Fixed-count elements advance k inside the loop without recursion. Recursion happens only at a
  // star, one level per star, so the stack depth is bounded by the number of stars.
  bool Match(int k, std::size_t i) {
    for (;;) {
      std::size_t Len = 0;
      int c = S.At(i, Len);
      // c is read before this test because both outcomes need it. With the pattern used up,
      // success requires the word to be used up at i as well.
      if (k == Count) return c < 0;
      const TMatchElement& e = E[k];
      if (e.Star) {
        // At the end of the word a star matches empty, and the walk goes on. The elements that
        // follow must then accept the end: "a%" does, "a" does not.
        if (c < 0) {
          ++k;
          continue;
        }
        // Tries the rest of the pattern from each position, starting with the star matching empty
        // and taking one more character each time. Failures are recorded by their offset from
        // Start.
        for (std::size_t j = i; c >= 0; j += Len, c = S.At(j, Len)) {
          const std::size_t Off = j - Start;
          if (UseMemo && HasFailed(k, Off)) continue;
          if (Match(k + 1, j)) return true;
          if (UseMemo) MarkFailed(k, Off);
        }
        // Once every position before the end has failed, the star can succeed only by taking the
        // rest of the word, and this is accepted only when it is the last element.
        return k == Count - 1;  // a trailing star takes the rest of the word
      }
      std::int32_t n = 0;
      // Greedy: takes as many characters as MaxCount allows and never gives any back. So "a{1;3}a"
      // cannot match "aa": the first element takes both characters, and the second finds the end
      // of the word.
      while (n < e.MaxCount && c >= 0 && e.Chars.Contains(static_cast<unsigned char>(c))) {
        i += Len;
        ++n;
        c = S.At(i, Len);
        // A shortcut; the next pass, with k equal to Count, would give the same answer.
        if (c < 0 && k == Count - 1 && n >= e.MinCount) return true;
      }
      // Too few repeats fail this position outright; no smaller count of an earlier element is
      // tried.
      if (n < e.MinCount) return false;
      ++k;
    }
  }

  bool HasFailed(int k, std::size_t Off) const {
    // The failure is bit Off%64 of word Off/64 in star k's row; for example, offset 130 is bit 2
    // of word 2.
    if (Off < MemoWidth) return Failed[k][Off / 64] >> (Off % 64) & 1;
    // Without a far table, no failure at these offsets has been recorded yet.
    if (Far.empty()) return false;
    Off -= MemoWidth;
    return Far[k * FarStride + Off / 64] >> (Off % 64) & 1;
  }
  void MarkFailed(int k, std::size_t Off) {
    if (Off < MemoWidth) {
      Failed[k][Off / 64] |= std::uint64_t{1} << (Off % 64);
      return;
    }
    if (Far.empty()) {
      // Enough 64-bit words per row to cover every offset from MemoWidth up to the end of the
      // word. With Limit 1000 and Start 0 this is (1000-0-256)/64+1 = 12 words, which covers 768
      // offsets.
      FarStride = (S.Limit() - Start - MemoWidth) / 64 + 1;
      Far.assign(static_cast<std::size_t>(Count) * FarStride, 0);
    }
    Off -= MemoWidth;
    Far[k * FarStride + Off / 64] |= std::uint64_t{1} << (Off % 64);
  }

  const TMatchElement* E;
  int Count;
  const TSource& S;
  std::size_t Start;
  bool UseMemo = false;
  std::vector<std::uint64_t> Far;  // failures at offsets from MemoWidth on, FarStride words a row
  std::size_t FarStride = 0;
  // Failed[k]: positions (from Start) at which the elements after star k did not match.
  // Only the rows of stars are cleared and read.
  std::array<std::array<std::uint64_t, MemoWidth / 64>, TMatchExpression::MaxElements> Failed;
};

// -1, the walker's end marker, is never in any set.
bool IsAny(int c, std::string_view Set) { return c >= 0 && Set.find(static_cast<char>(c)) != npos; }

// Appends the spelling-tolerant text of a run of literal characters.
void RewriteRun(std::string_view Run, std::string& Out) {
  // Each step reads up to two characters of lookahead (-1 past the run's end), picks a replacement
  // pattern and the number of run characters it uses. For example, "kalt" becomes
  // "[ck]{1;2}h%ah%l{1;2}th%".
  std::size_t i = 0;
  while (i < Run.size()) {
    const char c0 = Run[i];
    // The lookahead stops at the run's end, so a pair never reaches into the next run or an
    // operator.
    const int c1 = i + 1 < Run.size() ? static_cast<unsigned char>(Run[i + 1]) : -1;
    const int c2 = i + 2 < Run.size() ? static_cast<unsigned char>(Run[i + 2]) : -1;
    std::string_view Text;
    std::size_t Used = 1;
    auto Set = [&](std::string_view T, std::size_t U) {
      Text = T;
      Used = U;
    };
    switch (c0) {
      case 'a':
        if (IsAny(c1, "yi"))
          Set("[ae][yi]", 2);
        else if (c1 == 'e')
          Set("ae%", 2);
        else if (c1 == 'a')
          Set("a[ah]%", 2);
        else
          Set("ah%", 1);
        break;
      case 'c':
        if (IsAny(c1, "iey")) {
          // The vowel after "c" is written as a class, so "ci" becomes "[czk]%^i", which takes the
          // class of i; both characters are used.
          Out += "[czk]%^";
          Out += static_cast<char>(c1);
          i += 2;
          continue;
        }
        if (IsAny(c1, "kc") && c2 == 'l')
          Set("[ck]{1;2}e%l", 3);
        else if (IsAny(c1, "kc"))
          Set("[ck]{1;2}", 2);
        else if (c1 == 'h')
          Set("[ck]{1;2}h%", 2);
        else
          Set("[ck]{1;2}", 1);
        break;
      case 'e':
        if (IsAny(c1, "iy"))
          Set("[ae][yiu]h%", 2);
        else if (c1 == 'l' && c2 == 'f')
          Set("ei%lf", 3);
        else if (c1 == 'e')
          Set("[e\xE4]{1;2}h%", 2);
        else
          Set("[e\xE4]h%", 1);
        break;
      case 'f':
        if (IsAny(c1, "aeilouy"))
          Set("[fp]f%h%", 1);
        else if (c1 == 'f')
          Set("f{1;2}", 2);
        else
          Set("f{1;2}", 1);
        break;
      case 'h':
        if (c1 == 'n')
          Set("h%e%n", 2);
        else if (c1 == 'e' && c2 == 'n')
          Set("h%e%n", 3);
        else
          Set("h%", 1);
        break;
      case 'i':
        if (c1 == 'e')
          Set("[i\xFCy][eh]%", 2);
        else if (c1 == 'g')
          Set("[i\xFCy][cgeh]%", 2);
        else
          Set("[i\xFCy][eh]%", 1);
        break;
      case 'j':
        Set("[ij]", 1);
        break;
      case 'k':
        if (c1 == 'k')
          Set("[ck]{1;2}", 2);
        else if (c1 == 'c')
          Set("k[ck]{1;2}", 2);
        else
          Set("[ck]{1;2}h%", 1);
        break;
      case 'l':
        Set("l{1;2}", c1 == 'l' ? 2 : 1);
        break;
      case 'm':
        Set("m{1;2}", c1 == 'm' ? 2 : 1);
        break;
      case 'n':
        Set("n{1;2}", c1 == 'n' ? 2 : 1);
        break;
      case 'o':
        if (c1 == 'e')
          Set("oe%h%", 2);
        else if (c1 == 'o')
          Set("o{1;2}h%", 2);
        else if (c1 == 'u')
          Set("o%uh%", 2);
        else
          Set("oh%", 1);
        break;
      case 'p':
        if (c1 == 'h')
          Set("[pf]h%", 2);
        else if (c1 == 'p')
          Set("p{1;2}", 2);
        else
          Set("p", 1);
        break;
      case 's':
        if (c1 == 's')
          Set("s{1;2}", 2);
        else if (c1 == 'c')
          Set("s[ck]%", 2);
        else if (c1 == 'z')
          Set("s[zc]h%", 2);
        else
          Set("s{1;2}", 1);
        break;
      case 't':
        if (c1 == 'h')
          Set("th%", 2);
        else if (c1 == 'i' && c2 == 'e')
          Set("[tz]^i[eh]%", 3);
        else if (c1 == 'i')
          Set("[tz]^i", 2);
        else if (c1 == 't')
          Set("t{1;2}h%", 2);
        else if (c1 == 'z')
          Set("t%z", 2);
        else
          Set("th%", 1);
        break;
      case 'u':
        if (c1 == 'e')
          Set("ue%h%", 2);
        else
          Set("[uv]h%", 1);
        break;
      case 'y':
        Set("[ijyu]", 1);
        break;
      case 'z':
        Set("t%[zc]", 1);
        break;
      // Characters with no rule, such as digits and upper-case letters, are copied unchanged.
      default:
        Out += c0;
        ++i;
        continue;
    }
    Out += Text;
    i += Used;
  }
}

// The other-case partner of an ASCII or Latin-1 letter, or -1.
int Partner(unsigned char c) {
  // Upper and lower case differ by exactly 32 in both ranges handled here; every other byte has no
  // partner.
  if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222)) return c + 32;
  if ((c >= 'a' && c <= 'z') || c >= 224) return c - 32;
  return -1;
}

}  // namespace

// Each literal, "?", "*", set or class opens an element. "%", "@" and "{...}" change the element
// before them instead. Count is set only at the end, so any failure leaves it at 0.
bool TMatchExpression::Compile(std::string_view Pattern) {
  Count = 0;
  int n = 0;
  std::size_t i = 0;
  while (i < Pattern.size()) {
    const unsigned char c = Pattern[i];
    TMatchElement e;
    std::size_t Next = i + 1;
    bool Opens = true;
    // The literal test comes first, so a character that is in Literals stands for itself even if
    // it also spells an operator.
    if (Literals.Contains(c)) {
      e.Chars.Add(c);
    } else if (c == '?') {
      e.Chars = Literals;
    } else if (c == '*') {
      e.Star = true;
    } else if (c == '[') {
      const std::size_t End = Pattern.find(']', i + 1);
      if (End == npos || !ParseSet(Pattern.substr(i + 1, End - i - 1), Literals, e.Chars))
        return false;
      Next = End + 1;
    } else if (c == '^') {
      if (i + 1 >= Pattern.size()) return false;
      e.Chars = ClassOf(Pattern[i + 1]);
      Next = i + 2;
    } else if (c == '%' || c == '@' || c == '{') {
      // An operator at the very start has nothing to act on. Operators overwrite each other's
      // counts: "a%@" ends as 1 to 255.
      if (n == 0) return false;
      TMatchElement& Prev = Elements[n - 1];
      Opens = false;
      if (c == '%') {
        Prev.MinCount = 0;
        Prev.MaxCount = 1;
      } else if (c == '@') {
        Prev.MinCount = 1;
        Prev.MaxCount = 255;
      } else {
        const std::size_t End = Pattern.find('}', i + 1);
        if (End == npos) return false;
        if (!ParseCounts(Pattern.substr(i + 1, End - i - 1), Prev.MinCount, Prev.MaxCount))
          return false;
        Next = End + 1;
      }
    } else {
      return false;
    }
    if (Opens) {
      // The table is full; a longer pattern is refused rather than cut short.
      if (n == MaxElements) return false;
      Elements[n++] = e;
    }
    i = Next;
  }
  Count = n;
  First = TCharSet();
  AnyFirst = false;
  // Collects the characters of the leading elements up to and including the first one that must
  // occur. For example, "a%b" gives {a, b}. A star among them lets a match start anywhere.
  for (int k = 0; k < n; ++k) {
    if (Elements[k].Star) {
      AnyFirst = true;
      break;
    }
    for (unsigned b = 0; b < 256; ++b)
      if (Elements[k].Chars.Contains(static_cast<unsigned char>(b)))
        First.Add(static_cast<unsigned char>(b));
    if (Elements[k].MinCount >= 1) break;
  }
  // An empty pattern compiles to nothing and is reported as a failure.
  return n > 0;
}

bool TMatchExpression::Matches(std::string_view Word) const {
  const TPlainSource Source{Word};
  // Starts at byte 0 with no First filter; the walk alone decides.
  return TWalker<TPlainSource>(Elements.data(), Count, Source, 0).Run();
}

bool TMatchExpression::MatchesAt(std::string_view PackedText, std::size_t Pos) const {
  // Decodes the character at Pos and stops early when its fold value cannot begin a match, which
  // saves building a walker at most positions of running text.
  if (!AnyFirst) {
    unsigned Code;
    if (DecodePacked(PackedText, Pos, Code) == 0 || !First.Contains(FoldTable[Code])) return false;
  }
  const TPackedSource Source{PackedText, Separators};
  return TWalker<TPackedSource>(Elements.data(), Count, Source, Pos).Run();
}

// Literal characters are gathered into runs, and RewriteRun turns each run into variant patterns.
// Every other construct is checked and copied as written, and a malformed one gives an empty
// result.
std::string TMatchExpression::ToTolerant(std::string_view Word) {
  Count = 0;
  std::string Out;
  std::size_t RunStart = 0;
  std::size_t RunLen = 0;
  auto Flush = [&] {
    RewriteRun(Word.substr(RunStart, RunLen), Out);
    RunLen = 0;
  };
  // Before "%", "@" and "{": the last character of the run is rewritten on its own, so that the
  // operator's element is that character's variant.
  auto FlushSplit = [&] {
    if (RunLen == 0) return;
    RewriteRun(Word.substr(RunStart, RunLen - 1), Out);
    RewriteRun(Word.substr(RunStart + RunLen - 1, 1), Out);
    RunLen = 0;
  };
  std::size_t i = 0;
  while (i < Word.size()) {
    const unsigned char c = Word[i];
    if (Literals.Contains(c)) {
      if (RunLen == 0) RunStart = i;
      ++RunLen;
      ++i;
    } else if (c == '?' || c == '*') {
      Flush();
      Out += static_cast<char>(c);
      ++i;
    } else if (c == '[') {
      Flush();
      const std::size_t End = Word.find(']', i + 1);
      TCharSet Unused;
      if (End == npos || !ParseSet(Word.substr(i + 1, End - i - 1), Literals, Unused)) return {};
      Out += Word.substr(i, End + 1 - i);
      i = End + 1;
    } else if (c == '%' || c == '@') {
      // An operator with nothing before it, in either Out or the current run, makes the word
      // unusable.
      if (Out.empty() && RunLen == 0) return {};
      FlushSplit();
      ++i;
    } else if (c == '{') {
      if (Out.empty() && RunLen == 0) return {};
      const std::size_t End = Word.find('}', i + 1);
      std::int32_t Min, Max;
      if (End == npos || !ParseCounts(Word.substr(i + 1, End - i - 1), Min, Max)) return {};
      FlushSplit();
      // The count text follows the variant of the split-off last character.
      Out += Word.substr(i, End + 1 - i);
      i = End + 1;
    } else if (c == '^') {
      // "^" needs a following character; the two are copied together, so the class letter is never
      // rewritten.
      if (i + 1 >= Word.size()) return {};
      Flush();
      Out += Word.substr(i, 2);
      i += 2;
    } else {
      return {};
    }
  }
  Flush();
  // A long word can rewrite to more elements than the table holds; such a word finds nothing.
  const bool Fits = Compile(Out);
  // Compile filled the table only to test the result; resetting Count keeps this expression
  // matching nothing.
  Count = 0;
  return Fits ? Out : std::string();
}

// Runs of blanks are skipped. Each word gets the list's Separators and Literals before it is
// compiled, because Compile and matching read them.
bool TMatchExpressionList::Build(std::string_view Text) {
  Expressions.clear();
  MatchedIndex = -1;
  std::size_t i = 0;
  while (i < Text.size()) {
    if (Text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t End = Text.find(' ', i);
    if (End == npos) End = Text.size();
    auto e = std::make_unique<TMatchExpression>();
    e->Separators = Separators;
    e->Literals = Literals;
    if (!e->Compile(CaseInsensitiveForm(Text.substr(i, End - i)))) return false;
    Expressions.push_back(std::move(e));
    i = End;
  }
  return true;
}

// Skips characters in NonWordChars to reach a word start. Every expression is tried there unless
// the start is a separator. The walk then steps over the start and the Literals that follow it to
// reach the next gap, so the answer is the first expression at the first matching word.
bool TMatchExpressionList::MatchText(std::string_view PackedText) {
  // Characters are taken whole, so a word never starts inside a three-byte sequence. A character
  // above U+00FF counts with its fold value when deciding where words start and end.
  auto WalkByte = [](unsigned Code) {
    return static_cast<unsigned char>(Code < 256 ? Code : FoldTable[Code]);
  };
  std::size_t i = 0;
  unsigned Code = 0;
  for (;;) {
    std::size_t Len;
    while ((Len = DecodePacked(PackedText, i, Code)) != 0 && NonWordChars.Contains(WalkByte(Code)))
      i += Len;
    // The text ran out, or a character could not be decoded, before any match.
    if (Len == 0) return false;
    if (!Separators.Contains(FoldTable[Code])) {
      for (std::size_t k = 0; k < Expressions.size(); ++k) {
        if (Expressions[k]->MatchesAt(PackedText, i)) {
          MatchedIndex = static_cast<int>(k);
          return true;
        }
      }
    }
    // The start character is passed first, so a start outside Literals still moves the walk
    // forward instead of looping on it.
    i += Len;
    while ((Len = DecodePacked(PackedText, i, Code)) != 0 && Literals.Contains(WalkByte(Code)))
      i += Len;
  }
}

// Uses MatchesAt at position 0, so the word is read as packed text through FoldTable.
bool TMatchExpressionList::MatchWord(std::string_view Word) {
  for (std::size_t k = 0; k < Expressions.size(); ++k) {
    if (Expressions[k]->MatchesAt(Word, 0)) {
      MatchedIndex = static_cast<int>(k);
      return true;
    }
  }
  return false;
}

// A letter whose partner is in Literals becomes a two-letter set, so "ab" becomes "[aA][bB]".
// Operator characters have no partner and pass unchanged, and "^" keeps its following character so
// class letters are not wrapped.
std::string TMatchExpressionList::CaseInsensitiveForm(std::string_view Word) const {
  std::string Out;
  // A letter and, when it is a literal, its partner.
  auto AddBoth = [&](unsigned char c) {
    Out += static_cast<char>(c);
    const int p = Partner(c);
    if (p >= 0 && Literals.Contains(static_cast<unsigned char>(p))) Out += static_cast<char>(p);
  };
  std::size_t i = 0;
  while (i < Word.size()) {
    const unsigned char c = Word[i];
    if (c == '^') {
      Out += Word.substr(i, 2);
      i += 2;
      continue;
    }
    if (c != '[') {
      const int p = Partner(c);
      if (p >= 0 && Literals.Contains(static_cast<unsigned char>(p))) {
        Out += '[';
        AddBoth(c);
        Out += ']';
      } else {
        Out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t End = Word.find(']', i + 1);
    if (End == npos) {  // left as it is; compiling it fails
      Out += Word.substr(i);
      break;
    }
    // The set is read as the compiler reads it, so that ranges, classes and "!" survive.
    const std::string_view Text = Word.substr(i + 1, End - i - 1);
    Out += '[';
    std::size_t p = 0;
    if (!Text.empty() && Text[0] == '!') {
      Out += '!';
      p = 1;
    }
    while (p < Text.size()) {
      const unsigned char x = Text[p];
      // A range keeps its own text and gains ranges of its partners. For example, "a-c" becomes
      // "a-cA-C" when the upper-case letters are literals. Partners that already lie inside the
      // range are skipped.
      if (p + 2 < Text.size() && Text[p + 1] == '-' && Literals.Contains(x) &&
          Literals.Contains(Text[p + 2])) {
        const unsigned char y = Text[p + 2];
        Out += Text.substr(p, 3);
        // The partners of the range's letters, as ranges of their own.
        TCharSet Partners;
        for (unsigned b = x; b <= y; ++b) {
          const int q = Partner(static_cast<unsigned char>(b));
          if (q >= 0 && (q < x || q > y)) Partners.Add(static_cast<unsigned char>(q));
        }
        // Consecutive partner bytes are merged into one range. Each range is then trimmed at both
        // ends to bytes in Literals, because ParseSet accepts a range only when both of its ends
        // are literals.
        for (unsigned b = 0; b < 256;) {
          if (!Partners.Contains(static_cast<unsigned char>(b))) {
            ++b;
            continue;
          }
          unsigned e = b;
          while (e + 1 < 256 && Partners.Contains(static_cast<unsigned char>(e + 1))) ++e;
          unsigned First = b, Last = e;
          b = e + 1;
          while (First <= Last && !Literals.Contains(static_cast<unsigned char>(First))) ++First;
          while (Last > First && !Literals.Contains(static_cast<unsigned char>(Last))) --Last;
          // A run that holds no literal at all is dropped.
          if (First > Last) continue;
          Out += static_cast<char>(First);
          if (Last > First) {
            Out += '-';
            Out += static_cast<char>(Last);
          }
        }
        p += 3;
      } else if (x == '^') {
        Out += Text.substr(p, 2);
        p += 2;
      } else {
        AddBoth(x);
        ++p;
      }
    }
    Out += ']';
    i = End + 1;
  }
  return Out;
}

}  // namespace quor
