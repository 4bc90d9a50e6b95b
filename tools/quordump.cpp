// quordump: inspects a library file. Names are shown and given in UTF-8.
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "library/QuorFormat.h"
#include "library/QuorLibrary.h"
#include "search/QuorPostings.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZLog.h"
#include "tools/QuorToolVersion.h"

namespace {

using quor::TQuorLibrary;

// Exit codes: 64 for a malformed command line, 1 when a named entry is missing, unreadable or not
// an index entry, and 2 when the file cannot be read, is shorter than a header, or is refused by
// the library.
constexpr int ExitUsage = 64;
constexpr int ExitMissing = 1;
constexpr int ExitRefused = 2;

void Usage() {
  std::cerr << "usage: quordump [--full|--windowed] COMMAND FILE [FULLNAME [STREAM]]\n"
               "commands:\n"
               "  info FILE            header facts and namespace counts\n"
               "  header FILE          the header fields as stored (also of a refused file)\n"
               "  record FILE FULLNAME the fixed fields of the entry's directory record\n"
               "  list FILE            every full name, in directory order\n"
               "  cat FILE FULLNAME    the entry's content (inflated) on stdout\n"
               "  props FILE FULLNAME  the entry's properties, one key=value per line\n"
               "  tree FILE            the reading-order tree, indented by level\n"
               "  postings FILE FULLNAME [STREAM]\n"
               "                       the postings of an index entry, one per line\n";
}

// Maps the library kind to its enumerator's name; "?" is returned for a value outside the four
// listed cases.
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

// Reads the header facts through the opened library, then prints one line for each namespace
// letter from FirstLetter to LastLetter that holds at least one entry, skipping empty namespaces.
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

// Reads the header straight from the file, so that a file the library refuses can be looked at.
int Header(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  if (!in) {
    std::cerr << "quordump: " << File << ": cannot be read\n";
    return ExitRefused;
  }
  // At most QuorHeaderSize bytes are read, and the view is built over only the gcount bytes
  // actually read, so Whole() can detect a file shorter than a header.
  std::array<std::uint8_t, quor::QuorHeaderSize> bytes{};
  in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  const auto got = static_cast<std::size_t>(in.gcount());
  const quor::TQuorHeaderView view(quor::TBytes(bytes.data(), got));
  if (!view.Whole()) {
    std::cerr << "quordump: " << File << ": " << got << " bytes, shorter than a header\n";
    return ExitRefused;
  }
  const quor::TQuorHeaderFields f = view.Fields();
  char magic[16];
  std::snprintf(magic, sizeof magic, "0x%08X", f.Magic);
  // A wrong magic is marked rather than treated as an error, so the remaining fields of a refused
  // file are still printed.
  std::cout << "magic: " << magic << (f.Magic == quor::QuorMagic ? "" : " (wrong)") << "\n"
            << "version: " << f.Version << "\n"
            << "entries: " << f.EntryCount << "\n"
            << "directory: " << f.DirectoryPos << " " << f.DirectorySize << "\n"
            << "offset-table: " << f.OffsetTablePos << " " << f.OffsetTableSize << "\n"
            << "tree: " << f.TreePos << " " << f.TreeSize << "\n"
            << "compressed-index: " << static_cast<int>(f.CompressedIndex) << "\n"
            << "namespace-table: " << f.NamespaceTablePos << "\n";
  return 0;
}

// Entries are walked by index from 0 to Count()-1, which is directory order; each packed name is
// converted to UTF-8 for output.
int List(TQuorLibrary& Lib) {
  for (int i = 0; i < Lib.Count(); ++i)
    std::cout << quor::PackedToUtf8(Lib.EntryFullName(i)) << "\n";
  return 0;
}

// The UTF-8 name is converted to packed form before FindEntry; the miss is reported here, so
// callers only need to return ExitMissing.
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
  // fwrite writes exactly content.size() bytes, so binary content and embedded NUL bytes pass
  // through unchanged; the date filled by ReadEntryString is not printed.
  std::fwrite(content.data(), 1, content.size(), stdout);
  return 0;
}

int Record(TQuorLibrary& Lib, const std::string& FullName) {
  int index = 0;
  if (!Lookup(Lib, FullName, index)) return ExitMissing;
  // The lock is taken before EntryRecordView and lasts until the function returns, covering every
  // read made through r.
  quor::TQuorLibraryLock lock(Lib);
  const quor::TQuorRecordView r = Lib.EntryRecordView(index);
  // Fields are printed even for a record that is not whole; only a note is appended after the
  // variable length.
  std::cout << "position: " << r.Position() << "\n"
            << "size: " << r.Size() << "\n"
            << "compression: " << static_cast<int>(r.Compression()) << "\n"
            << "type: " << static_cast<int>(r.MimeType()) << "\n"
            << "namespace: " << r.Namespace() << "\n"
            << "member-count: " << r.MemberCount() << "\n"
            << "tree-node: " << r.TreeNode() << "\n"
            << "var-length: " << r.VarLength() << (r.Whole() ? "" : " (cut short)") << "\n";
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
  // Nodes are listed by number from 2 upward; depth is counted by following Parent until p is no
  // longer above Root(), so a direct child of the root gets level 1 and no indent, and a
  // grandchild gets two spaces.
  for (int node = 2; node < tree.NodeCount(); ++node) {
    int level = 0;
    for (int p = node; p > tree.Root(); p = tree.Parent(p)) ++level;
    const int index = tree.Value(node);
    std::cout << std::string(2 * (level - 1), ' ');
    // A tree value outside the entry range is reported on its own line instead of stopping the
    // listing.
    if (index >= 0 && index < Lib.Count())
      std::cout << quor::PackedToUtf8(Lib.EntryFullName(index)) << "\n";
    else
      std::cout << "(entry " << index << " out of range)\n";
  }
  return 0;
}

// One posting per line: "Doc" for V, W and Y, "Doc Pos" for X, "Doc Pos EndPos" for Z.
void PrintStream(TQuorLibrary& Lib, int Index, char Kind, int StreamNo) {
  quor::TPositions cursor(Lib, Kind);
  cursor.Open(quor::PostingStream(Lib, Index, StreamNo));
  // Open loads the first posting into Current, so a first Doc equal to PostingEndValue means an
  // empty stream; otherwise the do-while prints Current before each Next, which returns false once
  // the stream is exhausted.
  if (cursor.Current.Doc == quor::PostingEndValue) return;
  do {
    const quor::TPosting& p = cursor.Current;
    std::cout << p.Doc;
    if (Kind == 'X' || Kind == 'Z') std::cout << " " << p.Pos;
    if (Kind == 'Z') std::cout << " " << p.EndPos;
    std::cout << "\n";
  } while (cursor.Next());
}

// Stream is -1 for all four streams, each after a line "stream N".
int Postings(TQuorLibrary& Lib, const std::string& FullName, int Stream) {
  int index = 0;
  if (!Lookup(Lib, FullName, index)) return ExitMissing;
  // The entry's namespace letter selects the posting layout, and a PostingBytes of 0 means that
  // namespace carries no postings.
  const char kind = Lib.EntryNamespace(index);
  if (quor::PostingBytes(kind) == 0) {
    std::cerr << "quordump: " << FullName << " is no index entry (namespaces V to Z)\n";
    return ExitMissing;
  }
  if (Stream >= 0) {
    PrintStream(Lib, index, kind, Stream);
    return 0;
  }
  // Without a stream argument, streams 0 to 3 are each printed after a "stream N" line, so empty
  // streams still show their header.
  for (int s = 0; s < 4; ++s) {
    std::cout << "stream " << s << "\n";
    PrintStream(Lib, index, kind, s);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The version request is handled before any other argument is looked at.
  if (quor::PrintVersion(argc, argv, "quordump")) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  quor::TQuorLibraryOptions options;
  options.WindowedDirectory = true;
  // Leading "--" options are consumed in order, so of --full and --windowed the last one wins;
  // windowed is the default, and any unknown option is a usage error.
  while (!args.empty() && args.front().starts_with("--")) {
    if (args.front() == "--full") {
      options.WindowedDirectory = false;
    } else if (args.front() == "--windowed") {
      options.WindowedDirectory = true;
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
  const bool needs_name =
      command == "cat" || command == "props" || command == "postings" || command == "record";
  // postings takes an optional stream number 0..3 after the name.
  int stream = -1;
  // The optional stream digit is removed before the count check, so "postings FILE NAME 2" sets
  // stream 2 and leaves three arguments like the other named commands; anything other than a
  // single digit 0 to 3 is a usage error.
  if (command == "postings" && args.size() == 4) {
    if (args[3].size() != 1 || args[3][0] < '0' || args[3][0] > '3') {
      Usage();
      return ExitUsage;
    }
    stream = args[3][0] - '0';
    args.pop_back();
  }
  // Named commands need exactly three arguments and the rest exactly two; an unknown command also
  // fails here, before any file is opened.
  if (args.size() != (needs_name ? 3u : 2u) ||
      !(needs_name || command == "info" || command == "list" || command == "tree" ||
        command == "header")) {
    Usage();
    return ExitUsage;
  }
  // The header command runs before Open, so a file the library would refuse can still be
  // inspected.
  if (command == "header") return Header(args[1]);

  TQuorLibrary lib;
  try {
    // Open can fail by its return value or by throwing EQuorTreeError; both give ExitRefused, and
    // the exception's message goes through AddLine.
    if (!lib.Open(args[1], false, options)) {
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
  if (command == "postings") return Postings(lib, args[2], stream);
  if (command == "record") return Record(lib, args[2]);
  // Props is reached last because the validation above leaves it as the only remaining command.
  return Props(lib, args[2]);
}
