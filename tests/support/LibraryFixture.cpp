/*
 * Builds small library files through TQuorLibraryWriter. WriteEntries adds "-/RootData" when it is
 * missing and writes the file; the other functions convert fixture entries or turn its error
 * string into a test failure.
 */
#include "tests/support/LibraryFixture.h"

#include <gtest/gtest.h>

#include <utility>

#include "text/ZZZCharsets.h"

namespace quor::test {

std::string WriteEntries(const std::string& Path, std::vector<TWriterEntry> Entries) {
  TQuorLibraryWriter writer;
  bool has_root = false;
  // RootData is added only once, ahead of the given entries, and only when none of them is it.
  for (const TWriterEntry& e : Entries) has_root |= e.Namespace == '-' && e.Name == "RootData";
  if (!has_root) {
    TWriterEntry root;
    root.Namespace = '-';
    root.Name = "RootData";
    if (!writer.AddEntry(root)) return writer.Error();
  }
  for (TWriterEntry& e : Entries) {
    // The name is built before e is moved into the writer, so the error message can still use it.
    const std::string name = std::string(1, e.Namespace) + "/" + e.Name;
    if (!writer.AddEntry(std::move(e))) return writer.Error() + " " + name;
  }
  return writer.WriteToFile(Path) ? "" : writer.Error();
}

std::string WriteFixtureLibrary(const std::string& Path,
                                const std::vector<TFixtureEntry>& Entries) {
  std::vector<TWriterEntry> entries;
  for (const TFixtureEntry& e : Entries) {
    TWriterEntry& entry = entries.emplace_back();
    entry.Namespace = e.Namespace;
    entry.Name = Utf8ToPacked(e.NameUtf8);
    entry.Content = e.Content;
    entry.MimeType = e.MimeType;
  }
  return WriteEntries(Path, std::move(entries));
}

void WriteLibrary(const std::string& Path, const std::vector<TFixtureEntry>& Entries) {
  const std::string error = WriteFixtureLibrary(Path, Entries);
  // ASSERT_TRUE returns from the enclosing function, which is why these wrappers return void.
  ASSERT_TRUE(error.empty()) << Path << ": " << error;
}

void WriteEntriesLibrary(const std::string& Path, std::vector<TWriterEntry> Entries) {
  const std::string error = WriteEntries(Path, std::move(Entries));
  ASSERT_TRUE(error.empty()) << Path << ": " << error;
}

}  // namespace quor::test
