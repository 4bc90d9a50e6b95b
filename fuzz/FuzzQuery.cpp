// Parses arbitrary bytes as a search text and evaluates it over a small index library written at
// start: first byte selects tolerant spelling (bit 0), titles only (bit 1) and a restriction to a
// category (bit 2); the rest is the query. The same text also serves as the category name and
// start text of a category listing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "builder/QuorIndexWriter.h"
#include "builder/QuorLibraryWriter.h"
#include "library/QuorLibraries.h"
#include "search/QuorBoolTree.h"
#include "text/ZZZLog.h"

namespace {

std::unique_ptr<quor::TQuorLibraries> Set;

bool WriteData(const std::string& Dir) {
  quor::TQuorLibraryWriter Writer;
  for (const char* Name : {"Faust", "Goethe", "Gretchen", "Haus", "Hausarzt"}) {
    quor::TWriterEntry e;
    e.Namespace = 'A';
    e.Name = Name;
    e.Content = "<p>x</p>";
    if (!Writer.AddEntry(e)) return false;
  }
  quor::TWriterEntry Root;
  Root.Namespace = '-';
  Root.Name = "RootData";
  return Writer.AddEntry(Root) && Writer.WriteToFile(Dir + "/Wikipedia.quor");
}

// Documents 1..5 are the articles of "Wikipedia" (0 is its "-/RootData").
bool WriteIndex(const std::string& Dir, bool Compressed) {
  quor::TWriterOptions Options;
  Options.CompressedIndex = Compressed;
  quor::TQuorLibraryWriter Writer(Options);
  quor::TWriterEntry Root;
  Root.Namespace = '-';
  Root.Name = "RootData";
  Root.Properties = {{"libs", "1"}, {"libn0", "Wikipedia"}, {"libo0", "6"}};
  if (!Writer.AddEntry(Root)) return false;
  const auto Add = [&](char Kind, const std::string& Key, const quor::TIndexStreams& Streams,
                       std::int32_t Members) {
    std::string Error;
    auto e = quor::MakeIndexEntry(Kind, Key, Streams, Compressed, Members, Error);
    return e.has_value() && Writer.AddEntry(*e);
  };
  return Add('X', "faust", {{{{1, 0}, {2, 4}}, {{3, 1}}, {}, {{5, 2}, {5, 7}}}}, 0) &&
         Add('X', "goethe", {{{{2, 0}}, {{1, 1}, {3, 0}}, {{4, 3}}, {{5, 8}}}}, 0) &&
         Add('X', "gretchen", {{{{3, 0}}, {}, {{1, 2}, {2, 5}}, {}}}, 0) &&
         Add('X', "haus", {{{{4, 0}}, {}, {}, {{5, 1}}}}, 0) &&
         Add('X', "hausarzt", {{{{5, 0}}, {}, {}, {{4, 1}}}}, 0) &&
         Add('V', "roman", {{{{1}, {2}, {3}}, {}, {}, {}}}, 3) &&
         Add('W', "roman", {{{{1}, {2}, {3}}, {}, {}, {}}}, 0) &&
         Add('W', "leer", {{{}, {}, {}, {}}}, 0) && Add('V', "leer", {{{}, {}, {}, {}}}, 0) &&
         Add('Y', "goethe", {{{{1}, {3}}, {}, {}, {}}}, 0) &&
         Add('Z', "zitat", {{{{2, 1, 3}, {4, 0, 9}}, {}, {}, {}}}, 0) &&
         Writer.WriteToFile(Dir + "/quor.index.quor");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quor::SetLogEcho(false);
  const std::string Dir =
      (std::filesystem::temp_directory_path() / ("quor-fuzz-query-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(Dir);
  // The index form alternates by process, so repeated runs cover both.
  if (!WriteData(Dir) || !WriteIndex(Dir, ::getpid() % 2 == 0)) std::abort();
  Set = std::make_unique<quor::TQuorLibraries>();
  Set->DataDir = Dir + "/";
  Set->OpenAll(false);
  if (Set->IndexLibrary() == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const std::uint8_t Flags = Data[0];
  const std::string Text(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  quor::TBoolTree Tree(*Set->IndexLibrary(), *Set);
  if (Tree.Parse(Text, (Flags & 4) ? "cat:roman" : "", (Flags & 2) ? 0 : 3, (Flags & 1) != 0)) {
    try {
      Tree.Evaluate();
    } catch (const std::runtime_error&) {
      // A query of operators only; the results page reports it.
    }
    Tree.SortByRank();
  }
  std::int32_t Total = 0;
  int Start = Flags >> 3;
  Tree.ListCategory(Text, (Flags & 8) ? Text : "", Total, 20, Start);
  return 0;
}
