// A small library of every kind of entry the writer takes, the same for the same form: support
// entries with properties, articles (zlib and stored, empty and long, names with packed
// characters), pictures, book pages in a reading-order tree and index entries of all five kinds.
// The golden files beside this header were written from it by the writer that kept every entry in
// memory; the streaming writer must write the same bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "builder/QuorIndexWriter.h"
#include "builder/QuorLibraryWriter.h"

namespace quor::test {

struct TVariedLibrary {
  TWriterOptions Options;
  std::vector<TWriterEntry> Entries;  // in no particular order
  std::vector<TWriterTreeItem> Tree;
};

// Draws from mt19937_64's output only, which the standard fixes, so the entries do not depend on
// how a library implements its distributions.
class TVariedRandom {
 public:
  explicit TVariedRandom(std::uint64_t Seed) : Engine_(Seed) {}
  std::uint32_t Below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((Engine_() >> 32) * n) >> 32);
  }
  template <typename T>
  void Shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i)
      std::swap(v[i - 1], v[Below(static_cast<std::uint32_t>(i))]);
  }

 private:
  std::mt19937_64 Engine_;
};

inline TVariedLibrary MakeVariedLibrary(bool CompressedIndex) {
  TVariedRandom R(CompressedIndex ? 2 : 1);
  TVariedLibrary L;
  L.Options.CompressedIndex = CompressedIndex;
  L.Options.WriteNamespaceTable = !CompressedIndex;

  static const char* const Syllables[] = {
      "ber",          "Qu", "or",  "bach", "stadt",        "\xC4pf", "el", "Stra\xDF", "e",
      "\x01\x16\x04", "ma", "rkt", " ",    "\x01\x01\x01", "platz",  "Z",  "a",        "\xE9t\xE9"};
  const auto Name = [&](int Parts) {
    std::string s;
    for (int i = 0; i < Parts; ++i) s += Syllables[R.Below(std::size(Syllables))];
    return s;
  };
  static const char* const Words[] = {"der",   "Markt", "von", "Quorbach", "liegt",  "am",
                                      "Fluss", "und",   "hat", "ein",      "Rathaus"};
  const auto Text = [&](std::uint32_t MaxWords) {
    std::string s;
    const std::uint32_t n = R.Below(MaxWords + 1);
    for (std::uint32_t i = 0; i < n; ++i) {
      s += Words[R.Below(std::size(Words))];
      s += (R.Below(9) == 0) ? ".\r\n" : " ";
    }
    return s;
  };
  const auto Add = [&](TWriterEntry e) {
    // The names are drawn, so one may come twice; the writer takes it once.
    for (const TWriterEntry& Old : L.Entries)
      if (Old.Namespace == e.Namespace && Old.Name == e.Name) return;
    L.Entries.push_back(std::move(e));
  };

  TWriterEntry Root;
  Root.Namespace = '-';
  Root.Name = "RootData";
  Root.Compression = TEntryCompression::Stored;
  Root.Properties = {{"libs", "0"}, {"Titel", "Quorbach"}};
  Add(Root);
  TWriterEntry Meta;
  Meta.Namespace = '-';
  Meta.Name = "Meta";
  Meta.MimeType = 1;
  Meta.Content = "NAMESPACENAME_ns_A=Artikel\r\n";
  Add(Meta);

  for (int i = 0; i < 90; ++i) {
    TWriterEntry a;
    a.Namespace = 'A';
    a.Name = Name(1 + static_cast<int>(R.Below(4)));
    a.Compression = R.Below(4) == 0 ? TEntryCompression::Stored : TEntryCompression::Zlib;
    a.Content = Text(i % 15 == 0 ? 0 : 150);
    a.MemberCount = static_cast<std::int32_t>(R.Below(5)) - 2;
    if (R.Below(3) == 0) a.Properties = {{"t", Name(2)}, {"i", "Bild" + std::to_string(i)}};
    Add(std::move(a));
  }
  for (int i = 0; i < 8; ++i) {
    TWriterEntry p;
    p.Namespace = 'I';
    p.Name = "Bild" + std::to_string(i) + ".png";
    p.Compression = TEntryCompression::Stored;
    p.MimeType = 3;
    const std::uint32_t Size = R.Below(1500);
    for (std::uint32_t k = 0; k < Size; ++k) p.Content.push_back(static_cast<char>(R.Below(256)));
    p.Properties = {{"w", std::to_string(R.Below(2000))}, {"h", std::to_string(R.Below(2000))}};
    Add(std::move(p));
  }

  // A book: title page, chapters and sections, read in an order of their own.
  const std::vector<std::pair<std::string, int>> Book = {{"Buch", 1},
                                                         {"Buch/Vorwort", 2},
                                                         {"Buch/Kapitel 2", 2},
                                                         {"Buch/Kapitel 2/Abschnitt b", 3},
                                                         {"Buch/Kapitel 2/Abschnitt a", 3},
                                                         {"Buch/Kapitel 1", 2},
                                                         {"Buch/\xC4nhang", 2},
                                                         {"Zweites Buch", 1}};
  for (const auto& [Page, Level] : Book) {
    TWriterEntry m;
    m.Namespace = 'M';
    m.Name = Page;
    m.Content = Text(200);
    m.MemberCount = Level;
    Add(std::move(m));
    L.Tree.push_back({"M/" + Page, Level});
  }
  L.Tree.push_back({"A/" + L.Entries[2].Name, 1});

  // Index entries: postings ascending, X with up to four streams.
  for (const char Kind : {'V', 'W', 'X', 'Y', 'Z'}) {
    for (int i = 0; i < 12; ++i) {
      TIndexStreams Streams;
      const std::size_t StreamCount = Kind == 'X' ? 4 : 1;
      for (std::size_t s = 0; s < StreamCount; ++s) {
        if (s > 0 && R.Below(2) == 0) continue;
        std::int32_t Doc = static_cast<std::int32_t>(R.Below(50));
        std::int32_t Pos = 0;
        const std::uint32_t n = i == 0 ? 0 : 1 + R.Below(i == 1 ? 400 : 30);
        for (std::uint32_t k = 0; k < n; ++k) {
          if (R.Below(3) == 0) {
            Doc += 1 + static_cast<std::int32_t>(R.Below(i == 2 ? 200000 : 90));
            Pos = 0;
          }
          Pos += 1 + static_cast<std::int32_t>(R.Below(40));
          Streams[s].push_back({Doc, Pos, Pos + static_cast<std::int32_t>(R.Below(6))});
        }
      }
      std::string Error;
      std::optional<TWriterEntry> e =
          MakeIndexEntry(Kind, Name(1 + static_cast<int>(R.Below(3))), Streams, CompressedIndex,
                         Kind == 'V' ? static_cast<std::int32_t>(Streams[0].size()) : 0, Error);
      if (e) Add(std::move(*e));
    }
  }
  R.Shuffle(L.Entries);
  return L;
}

}  // namespace quor::test
