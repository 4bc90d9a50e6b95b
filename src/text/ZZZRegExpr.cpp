#include "text/ZZZRegExpr.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

namespace quor {

namespace {

// Patterns are written in egrep style, where a line break also separates alternatives; the
// engine knows only "|". Bracket expressions are copied as they stand.
std::string EgrepToEnginePattern(const std::string& Pattern) {
  std::string r;
  r.reserve(Pattern.size());
  bool InClass = false;
  for (std::size_t i = 0; i < Pattern.size(); ++i) {
    const char c = Pattern[i];
    if (c == '\\' && i + 1 < Pattern.size()) {
      r += c;
      r += Pattern[++i];
    } else if (InClass) {
      r += c;
      if (c == ']') InClass = false;
    } else if (c == '[') {
      InClass = true;
      r += c;
      // A "]" right after "[" or "[^" is a member, not the end.
      if (i + 1 < Pattern.size() && Pattern[i + 1] == '^') r += Pattern[++i];
      if (i + 1 < Pattern.size() && Pattern[i + 1] == ']') r += Pattern[++i];
    } else if (c == '\n') {
      r += '|';
    } else {
      r += c;
    }
  }
  return r;
}

RE2::Options EngineOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);  // pages are ISO-8859-1 bytes
  o.set_longest_match(true);                     // POSIX leftmost-longest, as egrep matches
  o.set_log_errors(false);                       // reported through the exception instead
  return o;
}

// Compiling costs about as much as scanning a few kilobytes of page, and the page frame uses one
// pattern for every page, so each thread keeps what it compiled. The cache holds few patterns;
// shared ownership keeps a pattern alive while a callback's own replacement clears the cache.
std::shared_ptr<const RE2> CompiledPattern(const std::string& Pattern) {
  constexpr std::size_t MaxCached = 16;
  thread_local std::unordered_map<std::string, std::shared_ptr<const RE2>> Cache;
  if (const auto Found = Cache.find(Pattern); Found != Cache.end()) return Found->second;
  auto Expr = std::make_shared<const RE2>(EgrepToEnginePattern(Pattern), EngineOptions());
  if (!Expr->ok()) {
    throw ERegularExpression("Invalid regular expression \"" + Pattern + "\": " + Expr->error());
  }
  if (Cache.size() >= MaxCached) Cache.clear();
  Cache.emplace(Pattern, Expr);
  return Expr;
}

}  // namespace

void TBigString::SetCapacity(std::size_t n) {
  if (n == Buffer_.size()) return;
  Buffer_.resize(n);
  Work_.resize(n);
  Length_ = std::min(Length_, n);
}

void TBigString::SetText(std::string_view s) {
  if (Buffer_.size() < s.size()) SetCapacity(s.size());
  if (!s.empty()) std::memcpy(Buffer_.data(), s.data(), s.size());
  Length_ = s.size();
}

void TBigString::ReserveWork(std::size_t Out, std::size_t Extra) {
  // The caller's capacity is a hint; a pass that outgrows it doubles the work buffer rather than
  // cutting the page.
  if (Out + Extra > Work_.size()) Work_.resize(std::max(Work_.size() * 2, Out + Extra));
}

int TBigString::ReplaceRegex(const std::string& Pattern) {
  const std::shared_ptr<const RE2> Expr = CompiledPattern(Pattern);
  if (Work_.size() < Buffer_.size()) Work_.resize(Buffer_.size());
  std::size_t In = 0;
  std::size_t Out = 0;
  int Count = 0;
  re2::StringPiece Match;
  while (In < Length_) {
    // The search sees only the rest of the text, so "^" matches where the rest begins.
    const re2::StringPiece Rest(Buffer_.data() + In, Length_ - In);
    if (!Expr->Match(Rest, 0, Rest.size(), RE2::UNANCHORED, &Match, 1)) break;
    ++Count;
    const auto Before = static_cast<std::size_t>(Match.data() - Rest.data());
    const std::string Replacement =
        OnReplace ? OnReplace(std::string_view(Match.data(), Match.size())) : std::string();
    ReserveWork(Out, Before + Replacement.size() + 1);
    std::memcpy(Work_.data() + Out, Rest.data(), Before);
    Out += Before;
    std::memcpy(Work_.data() + Out, Replacement.data(), Replacement.size());
    Out += Replacement.size();
    In += Before + Match.size();
    // An empty match would be found again at the same place: carry one byte over and go on.
    if (Match.empty() && In < Length_) Work_[Out++] = Buffer_[In++];
  }
  if (Count > 0) {
    const std::size_t RestLength = Length_ - In;
    ReserveWork(Out, RestLength);
    std::memcpy(Work_.data() + Out, Buffer_.data() + In, RestLength);
    Out += RestLength;
    std::swap(Buffer_, Work_);
    Length_ = Out;
    Work_.resize(Buffer_.size());
  }
  return Count;
}

}  // namespace quor
