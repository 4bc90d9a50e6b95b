// TBenchText: made-up German entry names and body text for the benchmark libraries. Everything is
// drawn from fixed word lists with a seeded generator, so the same seed gives the same corpus on
// every run of the same build. Names come out as packed text (umlauts and ß as single Latin-1
// bytes).
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace quor::bench {

// The parts one after another. (Used instead of "literal" + std::string, on which g++ 12 at -O3
// gives false -Wrestrict warnings.)
template <typename... TParts>
std::string Cat(const TParts&... Parts) {
  std::string s;
  ((s += std::string_view(Parts)), ...);
  return s;
}

// Frequent German function words ("der", "die", "und", ...), most frequent first; UTF-8.
std::span<const std::string_view> GermanFunctionWords();
// Names with characters beyond Latin-1 ("Dvořák", "Łódź", ...); UTF-8.
std::span<const std::string_view> NamesBeyondLatin1();

class TBenchText {
 public:
  explicit TBenchText(std::uint64_t Seed) : Random_(Seed) {}

  // An article name: compound nouns, people, places, lists, "Name (Begriffsklärung)",
  // "Haus [2]" homonyms and a few names with characters beyond Latin-1. Mostly 8 to 40 bytes.
  std::string ArticleName();
  // An image name such as "Kölner Dom Westfassade 1987.jpg".
  std::string ImageName();
  // A support entry name of namespace "-" such as "Vorlagen/Kopfzeile 12.css".
  std::string SupportName();
  // A book title for namespace "M"; its pages are "Title/Kapitel n".
  std::string BookTitle();

  // German-like running text with paragraph and link markup, exactly Length bytes long.
  std::string Body(std::size_t Length);
  // One short sentence, for the small stored contents.
  std::string Sentence();

  // Uniform in [0, n).
  std::size_t Below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(Random_);
  }
  // True with probability Percent / 100.
  bool Chance(unsigned Percent) { return Below(100) < Percent; }

 private:
  std::string Compound(int Parts);
  std::string Person();
  std::string Place();
  std::string Word();

  std::mt19937_64 Random_;
};

}  // namespace quor::bench
