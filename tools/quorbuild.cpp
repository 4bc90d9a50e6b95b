// quorbuild [--threads N] SRCDIR OUTFILE: builds a library file from a folder.
// quorbuild --html SRCDIR OUTFILE [options]: imports a folder of ordinary HTML pages instead.
//
// Every sub-folder of SRCDIR named by one namespace letter ("-", "0".."9", "A".."Z", ...) holds the
// entries of that namespace; a file's path below it, with "/" between folders, is the entry name
// (UTF-8 on disk, packed text in the library), and its extension gives the type code. A file
// "_index" stands for the folder it lies in, so M/Buch/_index is the entry M/Buch beside the
// entries M/Buch/Kapitel 1, ... Names starting with "." are skipped. The optional file
// SRCDIR/quorbuild.manifest sets options, properties, counts, type codes and the reading order.
// Pictures of namespace "I" get their size as the properties "w" and "h" unless the manifest sets
// them.
//
// Entries go into the file as they are read, in directory order, compressed on N threads (default:
// one per core); the file is the same whatever N. Progress goes to stderr.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/QuorBuilderFiles.h"
#include "builder/QuorHtmlImport.h"
#include "builder/QuorLibraryWriter.h"
#include "builder/QuorPictureSize.h"
#include "containers/ZZZUtilFile.h"
#include "library/QuorUtil.h"
#include "text/ZZZCharsets.h"
#include "tools/QuorToolProgress.h"
#include "tools/QuorToolVersion.h"

namespace fs = std::filesystem;

namespace {

using namespace quor;

constexpr std::string_view ManifestName = "quorbuild.manifest";
constexpr std::string_view FolderEntryName = "_index";

struct TEntrySettings {
  std::vector<std::pair<std::string, std::string>> Properties;
  std::optional<std::int32_t> Members;
  std::optional<std::uint8_t> Mime;
  bool Used = false;
};

struct TManifest {
  TEntryCompression Compression = TEntryCompression::Zlib;
  bool CompressedIndex = false;
  bool NamespaceTable = true;
  std::map<std::string, TEntrySettings> Entries;  // by full name in packed text
  std::vector<TWriterTreeItem> Tree;
};

std::string_view Trim(std::string_view s) {
  const auto Blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

template <typename TInt>
std::optional<TInt> ParseNumber(std::string_view s, TInt Min, TInt Max) {
  long long v = 0;
  const auto [End, Ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (Ec != std::errc() || End != s.data() + s.size() || v < Min || v > Max) return std::nullopt;
  return static_cast<TInt>(v);
}

std::optional<bool> ParseSwitch(std::string_view s) {
  if (s == "0") return false;
  if (s == "1") return true;
  return std::nullopt;
}

// The manifest, line by line:
//   key = value           options before the first section: compress (zlib|stored),
//                         compressed-index (0|1), namespace-table (0|1)
//   [FULLNAME]            starts the settings of one entry, for example [-/RootData]
//     prop KEY=VALUE      a property, kept in order; the value runs to the end of the line
//     members N           the entry's member count
//     mime N              the entry's type code, instead of the one from its extension
//   [tree]                starts the reading order: lines "LEVEL FULLNAME", in pre-order
// Blank lines and lines starting with "#" are ignored; names and values are UTF-8.
bool ParseManifest(std::string_view Text, TManifest& M, std::string& Error) {
  enum { InOptions, InEntry, InTree } Where = InOptions;
  TEntrySettings* Entry = nullptr;
  int LineNo = 0;
  while (!Text.empty()) {
    const std::size_t Eol = Text.find('\n');
    const std::string_view Raw = Text.substr(0, Eol);
    Text.remove_prefix(Eol == std::string_view::npos ? Text.size() : Eol + 1);
    ++LineNo;
    const std::string_view Line = Trim(Raw);
    const auto Bad = [&](const std::string& Why) {
      Error = std::string(ManifestName) + ":" + std::to_string(LineNo) + ": " + Why;
      return false;
    };
    if (Line.empty() || Line.front() == '#') continue;

    if (Line.front() == '[') {
      if (Line.back() != ']') return Bad("section header without \"]\"");
      const std::string_view Name = Line.substr(1, Line.size() - 2);
      if (Name == "tree") {
        Where = InTree;
        continue;
      }
      if (Name.size() < 2 || Name[1] != '/')
        return Bad("\"" + std::string(Name) + "\" is neither [tree] nor a full entry name");
      Entry = &M.Entries[Utf8ToPacked(Name)];
      Where = InEntry;
      continue;
    }

    if (Where == InOptions) {
      const std::size_t Eq = Line.find('=');
      if (Eq == std::string_view::npos) return Bad("expected \"option = value\"");
      const std::string_view Key = Trim(Line.substr(0, Eq));
      const std::string_view Value = Trim(Line.substr(Eq + 1));
      if (Key == "compress") {
        if (Value == "zlib")
          M.Compression = TEntryCompression::Zlib;
        else if (Value == "stored")
          M.Compression = TEntryCompression::Stored;
        else
          return Bad("compress must be zlib or stored");
      } else if (Key == "compressed-index" || Key == "namespace-table") {
        const auto On = ParseSwitch(Value);
        if (!On) return Bad(std::string(Key) + " must be 0 or 1");
        (Key == "compressed-index" ? M.CompressedIndex : M.NamespaceTable) = *On;
      } else {
        return Bad("unknown option \"" + std::string(Key) + "\"");
      }
      continue;
    }

    const std::size_t Space = Line.find_first_of(" \t");
    const std::string_view Word = Line.substr(0, Space);
    const std::string_view Rest =
        Space == std::string_view::npos ? std::string_view() : Trim(Line.substr(Space));
    if (Where == InTree) {
      const auto Level = ParseNumber<int>(Word, 1, 255);
      if (!Level || Rest.empty()) return Bad("expected \"LEVEL FULLNAME\" with a level 1..255");
      M.Tree.push_back({Utf8ToPacked(Rest), *Level});
    } else if (Word == "prop") {
      const std::size_t Eq = Rest.find('=');
      if (Eq == std::string_view::npos || Eq == 0) return Bad("expected \"prop KEY=VALUE\"");
      Entry->Properties.emplace_back(Utf8ToPacked(Rest.substr(0, Eq)),
                                     Utf8ToPacked(Rest.substr(Eq + 1)));
    } else if (Word == "members") {
      Entry->Members = ParseNumber<std::int32_t>(Rest, INT32_MIN, INT32_MAX);
      if (!Entry->Members) return Bad("members needs a 32-bit number");
    } else if (Word == "mime") {
      Entry->Mime = ParseNumber<std::uint8_t>(Rest, 0, 10);
      if (!Entry->Mime) return Bad("mime needs a type code 0..10");
    } else {
      return Bad("unknown entry setting \"" + std::string(Word) + "\"");
    }
  }
  return true;
}

// Type code by extension, the table the server uses for static files.
std::uint8_t MimeTypeOfFile(const fs::path& File) {
  return static_cast<std::uint8_t>(quor::MimeTypeOfExtension(File.extension().string()));
}

bool IsHidden(const fs::path& p) {
  const std::string Name = p.filename().string();
  return !Name.empty() && Name.front() == '.';
}

// A picture of namespace "I" gets its width and height as the properties "w" and "h", read from
// its header, unless the manifest gives them.
void AddPictureSize(TWriterEntry& e) {
  const auto Has = [&](std::string_view Key) {
    return std::any_of(e.Properties.begin(), e.Properties.end(),
                       [&](const auto& p) { return p.first == Key; });
  };
  if (Has("w") || Has("h")) return;
  if (const auto Size = ReadPictureSize(e.Content)) {
    e.Properties.emplace_back("w", std::to_string(Size->Width));
    e.Properties.emplace_back("h", std::to_string(Size->Height));
  }
}

// The files of a source folder, a reference library's hundreds of thousands among them: per file
// a few numbers, its path and its entry name in one shared text.
struct TSourceFile {
  std::uint64_t At = 0;          // in TSourceFiles::Text: the path, then the entry name
  std::uint16_t PathLength = 0;  // of the path below the namespace folder ("/" between folders)
  std::uint16_t NameLength = 0;  // of the entry name, packed text
  char Namespace = 0;
};

struct TSourceFiles {
  std::string Text;
  std::vector<TSourceFile> Files;

  std::string_view Path(const TSourceFile& f) const {
    return std::string_view(Text).substr(f.At, f.PathLength);
  }
  std::string_view Name(const TSourceFile& f) const {
    return std::string_view(Text).substr(f.At + f.PathLength, f.NameLength);
  }
  fs::path FullPath(const fs::path& Root, const TSourceFile& f) const {
    return Root / std::string(1, f.Namespace) / fs::path(Path(f));
  }
};

bool CollectFiles(const fs::path& Root, TSourceFiles& Source, std::string& Error) {
  std::error_code Ec;
  for (fs::directory_iterator Top(Root, Ec), End; !Ec && Top != End; Top.increment(Ec)) {
    const fs::path& p = Top->path();
    const std::string Name = p.filename().string();
    if (IsHidden(p) || (Name == ManifestName && Top->is_regular_file())) continue;
    if (!Top->is_directory() || Name.size() != 1 || Name[0] < '-' || Name[0] > 'Z') {
      Error = "unexpected \"" + Name + "\" in " + Root.string() +
              ": expected folders named by one namespace letter \"-\"..\"Z\"";
      return false;
    }
    fs::recursive_directory_iterator It(p, Ec), ItEnd;
    for (; !Ec && It != ItEnd; It.increment(Ec)) {
      if (IsHidden(It->path())) {
        if (It->is_directory()) It.disable_recursion_pending();
        continue;
      }
      if (!It->is_regular_file()) continue;
      const fs::path Relative = It->path().lexically_relative(p);
      // "_index" is the entry of the folder it lies in.
      const std::string Entry = Relative.filename() == FolderEntryName
                                    ? Relative.parent_path().generic_string()
                                    : Relative.generic_string();
      const std::string Path = Relative.generic_string();
      const PackedText Packed = Utf8ToPacked(Entry);
      if (Path.size() > UINT16_MAX || Packed.size() > UINT16_MAX) {
        Error = It->path().string() + ": the path is too long";
        return false;
      }
      Source.Files.push_back({Source.Text.size(), static_cast<std::uint16_t>(Path.size()),
                              static_cast<std::uint16_t>(Packed.size()), Name[0]});
      Source.Text += Path;
      Source.Text += Packed;
    }
    if (Ec) break;
  }
  if (Ec) {
    Error = "cannot list " + Root.string() + ": " + Ec.message();
    return false;
  }
  // In directory order, so the contents lie in the file as a writer that sorts them would put them.
  // Equal names (a file beside a folder's "_index") go by path, for the writer to refuse the
  // second.
  std::sort(Source.Files.begin(), Source.Files.end(),
            [&](const TSourceFile& a, const TSourceFile& b) {
              if (a.Namespace != b.Namespace) return a.Namespace < b.Namespace;
              const int c = ComparePacked(Source.Name(a), Source.Name(b));
              return c != 0 ? c < 0 : Source.Path(a) < Source.Path(b);
            });
  return true;
}

bool Build(const fs::path& Source, const std::string& Output, int Threads, std::size_t& Count,
           std::string& Error) {
  if (!fs::is_directory(Source)) {
    Error = Source.string() + " is not a folder";
    return false;
  }
  TManifest M;
  const fs::path ManifestPath = Source / ManifestName;
  if (fs::is_regular_file(ManifestPath)) {
    std::string Text;
    if (!ReadFileToString(ManifestPath.string(), Text)) {
      Error = "cannot read " + ManifestPath.string();
      return false;
    }
    if (!ParseManifest(Text, M, Error)) return false;
  }

  TSourceFiles Files;
  if (!CollectFiles(Source, Files, Error)) return false;

  TWriterOptions Options;
  Options.CompressedIndex = M.CompressedIndex;
  Options.WriteNamespaceTable = M.NamespaceTable;
  Options.CompressionThreads = Threads;
  TQuorLibraryWriter Writer(Options);
  if (!Writer.Open(Output)) {
    Error = Writer.Error();
    return false;
  }
  TProgressDisplay Display("quorbuild");
  // An error is printed after the bar, not into it.
  struct TEndBar {
    TProgressDisplay& D;
    ~TEndBar() { D.EndBar(); }
  } EndBar{Display};
  std::int64_t Done = 0;
  const auto Total = static_cast<std::int64_t>(Files.Files.size());
  for (const TSourceFile& f : Files.Files) {
    const fs::path Path = Files.FullPath(Source, f);
    Display.Show("writing", "files", Done++, Total);
    TWriterEntry e;
    e.Namespace = f.Namespace;
    e.Name = Files.Name(f);
    e.Compression = M.Compression;
    e.MimeType = MimeTypeOfFile(Path);
    if (!ReadFileToString(Path.string(), e.Content)) {
      Error = "cannot read " + Path.string();
      return false;
    }
    const std::string FullName = std::string(1, f.Namespace) + "/" + e.Name;
    if (auto It = M.Entries.find(FullName); It != M.Entries.end()) {
      TEntrySettings& s = It->second;
      s.Used = true;
      e.Properties = s.Properties;
      if (s.Members) e.MemberCount = *s.Members;
      if (s.Mime) e.MimeType = *s.Mime;
    }
    if (e.Namespace == 'I') AddPictureSize(e);
    if (!Writer.AddEntry(std::move(e))) {
      Error = Path.string() + ": " + Writer.Error();
      return false;
    }
  }
  Display.Show("writing", "files", Total, Total);
  for (const auto& [FullName, s] : M.Entries) {
    if (!s.Used) {
      Error = std::string(ManifestName) + ": no file for the entry " + PackedToUtf8(FullName);
      return false;
    }
  }
  if (!M.Tree.empty() && !Writer.SetTree(M.Tree)) {
    Error = std::string(ManifestName) + ": " + Writer.Error();
    return false;
  }
  if (!Writer.WriteToFile(Output)) {
    Error = Writer.Error();
    return false;
  }
  Count = Writer.EntryCount();
  return true;
}

constexpr const char* Usage =
    "usage: quorbuild [--threads N] SRCDIR OUTFILE\n"
    "       quorbuild --html SRCDIR OUTFILE [--library NAME] [--namespace A|M] [--main PAGE]\n"
    "                 [--toc PAGE]\n";

// quorbuild --html: the pages of SRCDIR as a library, with a progress bar and a summary.
int ImportHtml(int argc, char** argv) {
  THtmlImportOptions Options;
  std::string Output;
  int Positional = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string_view Arg = argv[i];
    const bool HasValue = i + 1 < argc;
    if (Arg == "--library" && HasValue) {
      Options.LibraryName = argv[++i];
    } else if (Arg == "--namespace" && HasValue) {
      const std::string_view v = argv[++i];
      if (v != "A" && v != "M") {
        std::cerr << "quorbuild: --namespace takes A or M\n";
        return 1;
      }
      Options.Namespace = v[0];
    } else if (Arg == "--main" && HasValue) {
      Options.MainPage = argv[++i];
    } else if (Arg == "--toc" && HasValue) {
      Options.TocPage = argv[++i];
    } else if (!Arg.starts_with("--") && Positional < 2) {
      if (Positional++ == 0)
        Options.Source = std::string(Arg);
      else
        Output = std::string(Arg);
    } else {
      std::cerr << Usage;
      return 1;
    }
  }
  if (Positional != 2) {
    std::cerr << Usage;
    return 1;
  }
  // The server names a library after its file, so that is the name the links must carry.
  if (Options.LibraryName.empty()) Options.LibraryName = fs::path(Output).stem().string();
  if (Options.LibraryName.empty() || Options.LibraryName.find('/') != std::string::npos) {
    std::cerr << "quorbuild: the library name must be a non-empty name without \"/\"\n";
    return 1;
  }
  if (fs::path(Output).stem().string() != Options.LibraryName)
    std::cerr << "quorbuild: warning: the server names the library after its file, \""
              << fs::path(Output).stem().string() << "\", but its links name \""
              << Options.LibraryName << "\"\n";

  TProgressDisplay Display("quorbuild");
  Options.Report = [&](const std::string& Line) { Display.Line(Line); };
  Options.Progress = [&](std::int64_t Done, std::int64_t Total) {
    Display.Show("reading", "files", Done, Total);
  };
  TWriterOptions WriterOptions;
  WriterOptions.CompressionThreads = 0;
  TQuorLibraryWriter Writer(WriterOptions);
  THtmlImportSummary Summary;
  std::string Error;
  const bool Ok = Writer.Open(Output) && ImportHtmlFolder(Options, Writer, Summary, Error) &&
                  Writer.WriteToFile(Output);
  Display.EndBar();
  if (!Ok) {
    std::cerr << "quorbuild: " << (Error.empty() ? Writer.Error() : Error) << "\n";
    return 1;
  }
  std::printf(
      "quorbuild: %zu entries written to %s\n"
      "  pages            %lld\n"
      "  pictures         %lld\n"
      "  style sheets     %lld\n"
      "  links rewritten  %lld\n"
      "  outside links    %lld\n"
      "  dangling links   %lld\n"
      "  problems         %lld\n"
      "  seconds          %.2f\n",
      Writer.EntryCount(), Output.c_str(), static_cast<long long>(Summary.Pages),
      static_cast<long long>(Summary.Pictures), static_cast<long long>(Summary.StyleSheets),
      static_cast<long long>(Summary.LinksRewritten), static_cast<long long>(Summary.OutsideLinks),
      static_cast<long long>(Summary.DanglingLinks), static_cast<long long>(Summary.Problems),
      Summary.Seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (quor::PrintVersion(argc, argv, "quorbuild")) return 0;
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << Usage;
    return 0;
  }
  quor::RemoveOutputFilesOnSignal();
  if (argc >= 2 && std::string_view(argv[1]) == "--html") return ImportHtml(argc, argv);
  int Threads = 0;
  int First = 1;
  if (argc == 5 && std::string_view(argv[1]) == "--threads") {
    const auto n = ParseNumber<int>(argv[2], 1, 256);
    if (!n) {
      std::cerr << "quorbuild: --threads takes a number 1..256\n";
      return 1;
    }
    Threads = *n;
    First = 3;
  }
  if (argc != First + 2) {
    std::cerr << Usage;
    return 1;
  }
  std::string Error;
  std::size_t Count = 0;
  if (!Build(argv[First], argv[First + 1], Threads, Count, Error)) {
    std::cerr << "quorbuild: " << Error << "\n";
    return 1;
  }
  std::cout << "quorbuild: " << Count << " entries written to " << argv[First + 1] << "\n";
  return 0;
}
