// Writes a small seed corpus of well-formed library files of every shape the reader handles:
// data library with tree and loose-file-free contents, index library in both stream-table forms,
// a file without namespace table, and one with long records.
#include <iostream>
#include <string>

#include "builder/QuorLibraryWriter.h"

namespace {

using namespace quor;

TWriterEntry Entry(char Namespace, const std::string& Name, const std::string& Content,
                   TEntryCompression Compression = TEntryCompression::Zlib) {
  TWriterEntry e;
  e.Namespace = Namespace;
  e.Name = Name;
  e.Content = Content;
  e.Compression = Compression;
  return e;
}

bool Write(TQuorLibraryWriter& Writer, const std::string& Path) {
  if (Writer.WriteToFile(Path)) return true;
  std::cerr << Path << ": " << Writer.Error() << "\n";
  return false;
}

// The file name follows the flags: (true, false) writes "data.quor", (false, false)
// "data-notable.quor" and (true, true) "data-long.quor".
bool DataLibrary(const std::string& Dir, bool NamespaceTable, bool LongRecords) {
  TWriterOptions options;
  options.WriteNamespaceTable = NamespaceTable;
  options.AllowLongRecords = LongRecords;
  TQuorLibraryWriter w(options);
  // Every library here starts with "-/RootData"; the data library's root carries one property.
  TWriterEntry root = Entry('-', "RootData", "");
  root.Properties = {{"titel", "Stadt"}};
  bool ok = w.AddEntry(root);
  // The meta content is a single line ending in CR LF.
  ok = ok && w.AddEntry(Entry('-', "Meta", "NAMESPACENAME_ns_A=Artikel\r\n"));
  // This name and its content contain bytes above 127.
  ok = ok && w.AddEntry(Entry('A', "\xC4pfel", "<p>Obst und \xC4pfel</p>"));
  // Stored rather than Zlib, so the seeds cover both compression choices.
  ok = ok && w.AddEntry(Entry('A', "Haus [2]", "zwei", TEntryCompression::Stored));
  TWriterEntry big = Entry('A',
                           "Stra\xDF"
                           "e",
                           std::string(300, 'x'));
  // The 1500-byte property is added only when AllowLongRecords is set in the options.
  if (LongRecords) big.Properties = {{"lang", std::string(1500, 'q')}};
  ok = ok && w.AddEntry(big);
  ok = ok && w.AddEntry(Entry('I', "Bild.png", "\x89PNG", TEntryCompression::Stored));
  ok = ok && w.AddEntry(Entry('M', "Buch", "B"));
  ok = ok && w.AddEntry(Entry('M', "Buch/Teil 1", "T1"));
  ok = ok && w.AddEntry(Entry('M', "Buch/Teil 1/Abschnitt", "A"));
  ok = ok && w.AddEntry(Entry('M', "Buch/Teil 2", "T2"));
  // The numbers match each path's depth below "M": "M/Buch" is 1 and "M/Buch/Teil 1/Abschnitt" is
  // 3; every path named here was added above.
  ok = ok && w.SetTree({{"M/Buch", 1},
                        {"M/Buch/Teil 1", 2},
                        {"M/Buch/Teil 1/Abschnitt", 3},
                        {"M/Buch/Teil 2", 2}});
  const std::string name = std::string("data") + (NamespaceTable ? "" : "-notable") +
                           (LongRecords ? "-long" : "") + ".quor";
  // Nothing is written when any earlier step failed, because ok chains every result.
  return ok ? Write(w, Dir + "/" + name) : false;
}

bool IndexLibrary(const std::string& Dir, bool Compressed) {
  TWriterOptions options;
  options.CompressedIndex = Compressed;
  TQuorLibraryWriter w(options);
  TWriterEntry root = Entry('-', "RootData", "");
  root.Properties = {
      {"libs", "2"}, {"libn0", "Wikipedia"}, {"libo0", "100"}, {"libn1", "Buch"}, {"libo1", "250"}};
  bool ok = w.AddEntry(root);
  ok = ok && w.AddEntry(Entry('-', "AllCategories", "<cats/>"));
  // A "V/" entry with a posting stream table set on it, stored uncompressed.
  TWriterEntry word = Entry('V', "HAUS", std::string(8, '\x02'), TEntryCompression::Stored);
  TPostingStreamTable table;
  table.Streams[0] = {true, {7, 0, 7, 0}, 3, 8};
  word.Streams = table;
  ok = ok && w.AddEntry(word);
  // Writes "index.quor" or "index-compressed.quor".
  return ok ? Write(w, Dir + std::string("/index") + (Compressed ? "-compressed" : "") + ".quor")
            : false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: makeseeds DIR\n";
    // 64 is the usual exit code for wrong command-line usage.
    return 64;
  }
  const std::string dir = argv[1];
  // The && chain stops at the first library that fails, so later seeds are then not written.
  const bool ok = DataLibrary(dir, true, false) && DataLibrary(dir, false, false) &&
                  DataLibrary(dir, true, true) && IndexLibrary(dir, false) &&
                  IndexLibrary(dir, true);
  return ok ? 0 : 1;
}
