// TBenchCorpus: the library files the benchmarks read. They are written once with the library
// writer into the data folder (the build folder, or $QUOR_BENCH_DATA) and reused while present;
// delete them to have them written again.
#pragma once

#include <cstddef>
#include <string>

namespace quor::bench {

class TBenchCorpus {
 public:
  // Entries of the directory library: 1 % support entries ("-"), 1 % book pages ("M", in the
  // reading-order tree), 4 % images ("I"), the rest articles ("A"); contents are small and stored.
  static constexpr int DirectoryEntries = 1000000;
  static constexpr int SupportEntries = 10000;
  static constexpr int Books = 400;
  static constexpr int PagesPerBook = 24;  // entries per book, its title entry included
  static constexpr int ImageEntries = 40000;

  // Entries of the inflate library: articles of InflateEntrySize bytes each, zlib-compressed.
  static constexpr int InflateEntries = 300;
  static constexpr std::size_t InflateEntrySize = 20480;

  static std::string DataDir();
  // The file's path, after writing it if it is missing. Throws std::runtime_error when it cannot
  // be written.
  static std::string DirectoryLibrary();
  static std::string InflateLibrary();
};

}  // namespace quor::bench
