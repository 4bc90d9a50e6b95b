// Library files written with the project's own writer, for tests that need a small library on
// disk: "-/RootData" and the given entries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builder/QuorLibraryWriter.h"
#include "library/QuorLibrary.h"

namespace quor::test {

struct TFixtureEntry {
  char Namespace;
  std::string NameUtf8;
  std::string Content;
  std::uint8_t MimeType = 0;
};

// Writes Entries (their names in UTF-8, packed for the file) beside "-/RootData"; "" when the file
// was written, else the writer's complaint.
std::string WriteFixtureLibrary(const std::string& Path, const std::vector<TFixtureEntry>& Entries);

// Writes the writer's own entries, with "-/RootData" added unless one of them is it; "" when the
// file was written, else the writer's complaint.
std::string WriteEntries(const std::string& Path, std::vector<TWriterEntry> Entries);

// The same as assertions: the test fails with the writer's complaint.
void WriteLibrary(const std::string& Path, const std::vector<TFixtureEntry>& Entries);
void WriteEntriesLibrary(const std::string& Path, std::vector<TWriterEntry> Entries);

// Library options with the given directory mode and every other option at its default; the name
// of the mode for tests parameterised by it.
inline TQuorLibraryOptions ModeOptions(bool Windowed) {
  TQuorLibraryOptions options;
  options.WindowedDirectory = Windowed;
  return options;
}

inline std::string ModeName(const ::testing::TestParamInfo<bool>& Info) {
  return Info.param ? "Windowed" : "Full";
}

}  // namespace quor::test
