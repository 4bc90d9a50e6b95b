// Opens arbitrary bytes as a library file in both directory modes and walks every entry: its
// fields, properties, content, navigation and the tree.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "containers/ZZZUtilFile.h"
#include "library/QuorLibrary.h"
#include "text/ZZZLog.h"

namespace {

// Built once per process and includes the process id, so parallel fuzzing processes each write
// their own file.
const std::string& InputPath() {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("quor-fuzz-" + std::to_string(::getpid()) + ".quor"))
                                      .string();
  return path;
}

void Walk(bool Windowed) {
  quor::TQuorLibraryOptions options;
  options.WindowedDirectory = Windowed;
  quor::TQuorLibrary lib;
  try {
    // Only EQuorTreeError thrown while opening is caught; any other exception, or one thrown
    // later, reaches the fuzzer.
    if (!lib.Open(InputPath(), false, options)) return;
  } catch (const quor::EQuorTreeError&) {
    return;
  }
  // Return values are not used; the calls are made for their reading of each entry.
  for (int i = 0; i < lib.Count(); ++i) {
    int found = 0;
    lib.FindEntry(lib.EntryFullName(i), found);
    lib.EntryTitleHTML(i);
    lib.EntryTitleLength(i);
    lib.EntryDepth(i);
    lib.EntryIsImage(i);
    lib.EntryProperties(i);
    lib.EntryPropertyInt(i, "libs", 0);
    lib.MemberCount(i);
    std::string content;
    quor::TDateTime date;
    lib.ReadEntryString(i, content, date);
    lib.PrevEntry(i);
    lib.NextEntry(i);
    lib.ParentEntry(i);
  }
  const quor::TXTree& tree = lib.Tree();
  // Node numbers run through Capacity() + 1, past the tree's capacity.
  for (int node = 0; node <= tree.Capacity() + 1; ++node) {
    tree.Parent(node);
    tree.Value(node);
  }
  lib.Meta("NAMESPACENAME_ns_A");
  if (lib.IndexLibCount() > 0) {
    quor::RMapCache cache;
    std::int32_t library = 0, local = 0;
    lib.MapGlobalDocument(0, library, cache, local);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quor::SetLogEcho(false);
  return 0;
}

// An input that cannot be written is skipped. Otherwise the same file is opened in both directory
// modes, and libFuzzer expects 0 back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (!quor::WriteStringToFile(InputPath(),
                               std::string_view(reinterpret_cast<const char*>(Data), Size)))
    return 0;
  Walk(false);
  Walk(true);
  return 0;
}
