// The index builder: reads the data libraries of a directory and writes the index library, with
// the full-text index (X), the category lists (W ascending, V in listing order), the link index
// (Y), the marked elements (Z), the global document numbering in "-/RootData" and the category
// definitions in "-/AllCategories". Used by the program quorindex and by tests; the server never
// links it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quor {

enum class TIndexPhase : std::uint8_t { ipReading, ipWriting };

struct TIndexBuildOptions {
  std::string DataDir;
  std::string OutFile;         // empty: DataDir/quor.index.quor
  std::string CategoriesFile;  // the category definitions; empty: none
  bool Compressed = true;      // the compressed stream tables, or the plain form
  int Threads = 0;             // reading threads; 0: one per core, at most 8
  int ChunkSize = 64;          // documents a thread takes at a time
  // Bytes the postings may take in memory while the documents are read; beyond it each thread
  // writes its postings to a temporary file in ScratchDirectory (empty: $TMPDIR, else /tmp), and
  // the files are merged key by key at the end. The index is the same whatever the budget.
  std::int64_t MemoryBudget = std::int64_t{512} << 20;
  std::string ScratchDirectory;

  // Each piece of bad input, one line ("! ..."), naming the library and entry. Called under the
  // builder's lock, one call at a time. Unset: the lines go to the log.
  std::function<void(const std::string& Line)> Report;
  // Progress, called from the thread that called BuildIndex: Done of Total documents read, or
  // index entries written.
  std::function<void(TIndexPhase Phase, std::int64_t Done, std::int64_t Total)> Progress;
};

struct TIndexBuildSummary {
  std::string OutFile;
  std::int32_t Libraries = 0;     // data libraries indexed
  std::int64_t Documents = 0;     // global document numbers handed out
  std::int64_t Indexed = 0;       // documents that gave terms to the index
  std::int64_t Words = 0;         // word occurrences in the full-text index
  std::int64_t IndexEntries = 0;  // entries of the kinds V to Z
  std::int64_t Bytes = 0;         // size of the index library
  std::int64_t Problems = 0;      // reported pieces of bad input
  std::int64_t Runs = 0;          // times a thread wrote its postings out to keep the budget
  double Seconds = 0;
  std::int64_t PeakMemoryKiB = 0;  // of the whole process so far
};

// Builds the index library, replacing OutFile only once the new file is complete. Bad input
// (a data library that cannot be opened, an entry that cannot be read, malformed markup) is
// reported and skipped. False, with the reason in Error, when no index can be written: an
// unreadable data directory, no data library in it, an unusable definitions file, a write
// failure.
bool BuildIndex(const TIndexBuildOptions& Options, TIndexBuildSummary& Summary, std::string& Error);

}  // namespace quor
