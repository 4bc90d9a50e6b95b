// quordump: inspects a library file. Names are shown and given in UTF-8.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "library/QuorLibrary.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZLog.h"

namespace {

using quor::TQuorLibrary;

constexpr int ExitUsage = 64;
constexpr int ExitMissing = 1;
constexpr int ExitRefused = 2;

void Usage() {
  std::cerr << "usage: quordump [--full|--windowed] COMMAND FILE [FULLNAME]\n"
               "commands:\n"
               "  info FILE            header facts and namespace counts\n"
               "  list FILE            every full name, in directory order\n"
               "  cat FILE FULLNAME    the entry's content (inflated) on stdout\n"
               "  props FILE FULLNAME  the entry's properties, one key=value per line\n"
               "  tree FILE            the reading-order tree, indented by level\n";
}

const char* KindName(quor::TLibraryKind Kind) {
  switch (Kind) {
    case quor::TLibraryKind::lkMain:
      return "lkMain";
    case quor::TLibraryKind::lkData:
      return "lkData";
    case quor::TLibraryKind::lkIndex:
      return "lkIndex";
    case quor::TLibraryKind::lkImages:
      return "lkImages";
  }
  return "?";
}

int Info(TQuorLibrary& Lib) {
  std::cout << "version: " << Lib.Version() << "\n"
            << "entries: " << Lib.Count() << "\n"
            << "kind: " << KindName(Lib.Kind()) << "\n"
            << "compressed-index: " << (Lib.CompressedIndex() ? 1 : 0) << "\n";
  for (char c = quor::TLibNamespaces::FirstLetter; c <= quor::TLibNamespaces::LastLetter; ++c) {
    if (Lib.NamespaceCount(c) > 0)
      std::cout << "namespace " << c << ": first " << Lib.NamespaceFirst(c) << " count "
                << Lib.NamespaceCount(c) << "\n";
  }
  return 0;
}

int List(TQuorLibrary& Lib) {
  for (int i = 0; i < Lib.Count(); ++i)
    std::cout << quor::PackedToUtf8(Lib.EntryFullName(i)) << "\n";
  return 0;
}

bool Lookup(TQuorLibrary& Lib, const std::string& FullName, int& Index) {
  if (Lib.FindEntry(quor::Utf8ToPacked(FullName), Index)) return true;
  std::cerr << "quordump: no entry " << FullName << "\n";
  return false;
}

int Cat(TQuorLibrary& Lib, const std::string& FullName) {
  int index = 0;
  if (!Lookup(Lib, FullName, index)) return ExitMissing;
  std::string content;
  quor::TDateTime date;
  if (!Lib.ReadEntryString(index, content, date)) {
    std::cerr << "quordump: entry " << FullName << " cannot be read\n";
    return ExitMissing;
  }
  std::fwrite(content.data(), 1, content.size(), stdout);
  return 0;
}

int Props(TQuorLibrary& Lib, const std::string& FullName) {
  int index = 0;
  if (!Lookup(Lib, FullName, index)) return ExitMissing;
  for (const auto& [key, value] : Lib.EntryProperties(index))
    std::cout << quor::PackedToUtf8(key) << "=" << quor::PackedToUtf8(value) << "\n";
  return 0;
}

int Tree(TQuorLibrary& Lib) {
  const quor::TXTree& tree = Lib.Tree();
  for (int node = 2; node < tree.NodeCount(); ++node) {
    int level = 0;
    for (int p = node; p > tree.Root(); p = tree.Parent(p)) ++level;
    const int index = tree.Value(node);
    std::cout << std::string(2 * (level - 1), ' ');
    if (index >= 0 && index < Lib.Count())
      std::cout << quor::PackedToUtf8(Lib.EntryFullName(index)) << "\n";
    else
      std::cout << "(entry " << index << " out of range)\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  quor::WindowedDirectory = true;
  while (!args.empty() && args.front().starts_with("--")) {
    if (args.front() == "--full") {
      quor::WindowedDirectory = false;
    } else if (args.front() == "--windowed") {
      quor::WindowedDirectory = true;
    } else if (args.front() == "--help") {
      Usage();
      return 0;
    } else {
      Usage();
      return ExitUsage;
    }
    args.erase(args.begin());
  }
  if (args.size() < 2) {
    Usage();
    return ExitUsage;
  }
  const std::string& command = args[0];
  const bool needs_name = command == "cat" || command == "props";
  if (args.size() != (needs_name ? 3u : 2u) ||
      !(needs_name || command == "info" || command == "list" || command == "tree")) {
    Usage();
    return ExitUsage;
  }

  TQuorLibrary lib;
  try {
    if (!lib.Open(args[1], false)) {
      std::cerr << "quordump: " << args[1] << ": not opened\n";
      return ExitRefused;
    }
  } catch (const quor::EQuorTreeError& e) {
    quor::AddLine(e.what());
    return ExitRefused;
  }

  if (command == "info") return Info(lib);
  if (command == "list") return List(lib);
  if (command == "tree") return Tree(lib);
  if (command == "cat") return Cat(lib, args[2]);
  return Props(lib, args[2]);
}
