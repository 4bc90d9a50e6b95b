/*
 * Imports a folder of HTML pages in a fixed order of phases. Files are listed and sorted by
 * relative path; each picture or style sheet is written to the writer at once and recorded in
 * Files_, and each page is parsed and kept in Pages_. PlacePages then fixes the reading order and
 * NamePages names every page. Only after that can WritePage convert page bodies: Resolve needs
 * every page's final name and every stored file in Files_. The library entries, and for a book the
 * tree, come last.
 */
#include "builder/QuorHtmlImport.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "builder/QuorHtmlCleaner.h"
#include "builder/QuorPictureSize.h"
#include "containers/ZZZUtilFile.h"
#include "library/QuorFormat.h"
#include "library/QuorUtil.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace fs = std::filesystem;

namespace quor {
namespace {

// Longest title kept in an entry name, in bytes; the names of a book's three levels then still
// fit a directory record.
constexpr std::size_t MaxTitleBytes = 160;

enum class TFileKind { fkPage, fkPicture, fkStyle };

// Rel is the key of PageByRel_ and Files_, and the sort key that gives the file order.
struct TSourceFile {
  std::string Rel;  // relative to the source folder, "/" between folders, UTF-8 as on disk
  fs::path Path;
  TFileKind Kind;
};

// An imported file: where it went.
struct TTarget {
  // 'I' for pictures, '-' for style sheets; Size is set only for pictures.
  char Letter;
  std::string Name;  // packed text
  std::optional<TPictureSize> Size;
};

// Placed turns false again when the writer refuses the page, so PageList and the tree leave it
// out.
struct TPage {
  std::string Rel;
  THtmlDocument Doc;
  std::string Title;  // UTF-8
  std::string Name;   // packed text, once named
  int Level = 1;      // in the reading order
  bool Placed = false;
};

std::optional<TFileKind> KindOf(const fs::path& p) {
  // The extension is lowered first, so ".HTM" counts as a page; a file of any other kind is not
  // imported.
  const std::string Ext = LowerAscii(p.extension().string());
  if (Ext == ".html" || Ext == ".htm" || Ext == ".xhtml" || Ext == ".shtml")
    return TFileKind::fkPage;
  if (IsImageType(static_cast<std::uint8_t>(MimeTypeOfExtension(Ext)))) return TFileKind::fkPicture;
  if (Ext == ".css") return TFileKind::fkStyle;
  return std::nullopt;
}

bool CollectFiles(const fs::path& Root, std::vector<TSourceFile>& Files, std::string& Error) {
  std::error_code Ec;
  fs::recursive_directory_iterator It(Root, Ec), End;
  for (; !Ec && It != End; It.increment(Ec)) {
    const std::string Name = It->path().filename().string();
    // Names starting with "." are passed over, and for a folder its whole subtree is skipped.
    if (!Name.empty() && Name.front() == '.') {
      if (It->is_directory(Ec)) It.disable_recursion_pending();
      continue;
    }
    if (!It->is_regular_file(Ec)) continue;
    if (const auto Kind = KindOf(It->path()))
      Files.push_back({It->path().lexically_relative(Root).generic_string(), It->path(), *Kind});
  }
  // A failing status query also sets Ec, which ends the listing and fails the whole import.
  if (Ec) {
    Error = "cannot list " + Root.string() + ": " + Ec.message();
    return false;
  }
  std::sort(Files.begin(), Files.end(),
            [](const TSourceFile& a, const TSourceFile& b) { return a.Rel < b.Rel; });
  return true;
}

// A title as one segment of an entry name: no "/" (which separates the levels of a book), no
// control characters, at most MaxTitleBytes bytes cut at a character boundary.
std::string TitleSegment(std::string_view Title) {
  std::string s;
  for (const char c : Title) {
    if (c == '/')
      s += '-';
    else if (static_cast<unsigned char>(c) < 32)
      s += ' ';
    else
      s += c;
  }
  s = std::string(Trim(CollapseSpaces(s)));
  if (s.size() > MaxTitleBytes) {
    std::size_t Cut = MaxTitleBytes;
    while (Cut > 0 && (static_cast<unsigned char>(s[Cut]) & 0xC0) == 0x80) --Cut;
    s = std::string(Trim(s.substr(0, Cut)));
  }
  return s;
}

// "%HH" decoded; everything else, "+" included, stays (a path, not a form value).
std::string PercentDecode(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both hex digits must be present: "a%2Fb" gives "a/b", while "%4" at the end or "%zz" stays
    // as written.
    if (s[i] == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 &&
        HexDigitValue(s[i + 2]) >= 0) {
      r += static_cast<char>(HexDigitValue(s[i + 1]) << 4 | HexDigitValue(s[i + 2]));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

// The scheme of an address ("http", "mailto"), lower case, or empty for a relative address.
std::string SchemeOf(std::string_view Href) {
  const std::size_t Colon = Href.find(':');
  if (Colon == std::string_view::npos || Colon == 0 || Href.find_first_of("/?#") < Colon) return {};
  const std::string_view s = Href.substr(0, Colon);
  const bool Plain = std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
  return Plain ? LowerAscii(s) : std::string();
}

class TImport {
 public:
  TImport(const THtmlImportOptions& Options, TQuorLibraryWriter& Writer,
          THtmlImportSummary& Summary)
      : O_(Options), W_(Writer), S_(Summary) {}

  bool Run(std::string& Error) {
    const auto Start = std::chrono::steady_clock::now();
    if (!fs::is_directory(O_.Source)) {
      Error = O_.Source.string() + " is not a folder";
      return false;
    }
    std::vector<TSourceFile> Files;
    if (!CollectFiles(O_.Source, Files, Error)) return false;
    Total_ = static_cast<std::int64_t>(Files.size());
    for (const TSourceFile& f : Files) {
      if (f.Kind == TFileKind::fkPage)
        ReadPage(f);
      else
        AddFile(f);
      // Every listed file counts once, including files that end up skipped, so Done_ reaches
      // Total_.
      Step();
    }
    if (Pages_.empty()) {
      Error = "no readable HTML page in " + O_.Source.string();
      return false;
    }
    PlacePages();
    NamePages();
    for (std::size_t i = 0; i < Pages_.size(); ++i) WritePage(i);
    if (!WriteLibraryEntries(Error)) return false;
    S_.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    return true;
  }

 private:
  void Report(const std::string& Rel, const std::string& What) {
    ++S_.Problems;
    if (O_.Report) O_.Report("! " + Rel + ": " + What);
  }

  void Step() {
    ++Done_;
    if (O_.Progress) O_.Progress(Done_, Total_);
  }

  bool Read(const TSourceFile& f, std::string& Bytes) {
    if (ReadFileToString(f.Path.string(), Bytes)) return true;
    Report(f.Rel, "cannot be read");
    return false;
  }

  void ReadPage(const TSourceFile& f) {
    std::string Bytes;
    if (!Read(f, Bytes)) return;
    TPage p;
    p.Rel = f.Rel;
    // A page that fails to parse is not added, so links to it become dangling.
    if (!p.Doc.Parse(Bytes)) {
      Report(f.Rel, p.Doc.Error() + "; skipped");
      return;
    }
    if (p.Doc.Repairs() > 0)
      Report(f.Rel, "broken markup, repaired (" + std::to_string(p.Doc.Repairs()) +
                        " errors; first: " + p.Doc.FirstRepair() + ")");
    p.Title = TitleSegment(p.Doc.Title());
    // Without any title, the file name minus its extension is used, e.g. "intro" for
    // "doc/intro.html".
    if (p.Title.empty()) p.Title = TitleSegment(fs::path(f.Rel).stem().string());
    // The index is taken before the push, so it is the page's position in Pages_.
    PageByRel_[f.Rel] = Pages_.size();
    Pages_.push_back(std::move(p));
  }

  // A picture or a style sheet, stored as it is.
  void AddFile(const TSourceFile& f) {
    TWriterEntry e;
    if (!Read(f, e.Content)) return;
    TTarget t{f.Kind == TFileKind::fkPicture ? 'I' : '-', Utf8ToPacked(f.Rel), std::nullopt};
    if (f.Kind == TFileKind::fkPicture) {
      t.Size = ReadPictureSize(e.Content);
      if (!t.Size) {
        Report(f.Rel, "no PNG, GIF or JPEG picture; skipped");
        return;
      }
      // Only pictures that ReadPictureSize understands get here; the size goes into the entry as
      // "w" and "h".
      e.Properties = {{"w", std::to_string(t.Size->Width)}, {"h", std::to_string(t.Size->Height)}};
    }
    e.Namespace = t.Letter;
    e.Name = t.Name;
    e.Compression = O_.Compression;
    e.MimeType = static_cast<std::uint8_t>(MimeTypeOfExtension(f.Path.extension().string()));
    if (!W_.AddEntry(std::move(e))) {
      Report(f.Rel, W_.Error() + "; skipped");
      return;
    }
    ++(f.Kind == TFileKind::fkPicture ? S_.Pictures : S_.StyleSheets);
    Files_[f.Rel] = std::move(t);
  }

  // The page a relative path names, or no value.
  std::optional<std::size_t> PageOf(const std::string& Rel) const {
    const auto It = PageByRel_.find(Rel);
    if (It == PageByRel_.end()) return std::nullopt;
    return It->second;
  }

  // Href as it appears in the page at FromRel, resolved to a path relative to the source folder
  // (fragment and query removed), or no value when it leaves the folder. Fragment gets the part
  // after "#".
  static std::optional<std::string> ResolvePath(std::string_view FromRel, std::string_view Href,
                                                std::string& Fragment) {
    const std::size_t Hash = Href.find('#');
    Fragment = Hash == std::string_view::npos ? std::string() : std::string(Href.substr(Hash + 1));
    // Only the part before "?" or "#" names a file; an empty one, as in "?x", means the page
    // itself.
    std::string_view PathPart = Href.substr(0, std::min(Href.find_first_of("?#"), Href.size()));
    if (PathPart.empty()) return std::string(FromRel);
    const std::string Decoded = PercentDecode(PathPart);
    // A leading "/" is taken from the source folder's root, anything else from the linking page's
    // folder.
    fs::path p = Decoded.front() == '/' ? fs::path(Decoded.substr(1))
                                        : fs::path(std::string(FromRel)).parent_path() / Decoded;
    p = p.lexically_normal();
    std::string s = p.generic_string();
    // After normalizing, "a/../../b" becomes "../b" and is refused, as is anything that climbs
    // above the folder.
    if (s.empty() || s == "." || s.starts_with("../") || s == ".." || p.is_absolute())
      return std::nullopt;
    // "sub/" normalizes to "sub/" and is cut to "sub", which Resolve then also tries as
    // "sub/index.html".
    if (s.ends_with("/")) s.pop_back();
    return s;
  }

  TLinkTarget Resolve(std::string_view FromRel, std::string_view Href, bool IsPicture) {
    if (Href.empty()) return {TLinkTarget::lkDropped, {}, {}};
    // A link within the page stays unchanged and is not counted as an outside link.
    if (Href.front() == '#') return {TLinkTarget::lkOutside, {}, {}};
    const std::string Scheme = SchemeOf(Href);
    if (Scheme == "javascript" || Scheme == "vbscript" || Scheme == "data")
      return {TLinkTarget::lkDropped, {}, {}};
    // "//host/x" has no scheme but leads to another host, so it is kept like "http:" links.
    if (!Scheme.empty() || Href.starts_with("//")) {
      ++S_.OutsideLinks;
      return {TLinkTarget::lkOutside, {}, {}};
    }
    std::string Fragment;
    const auto Rel = ResolvePath(FromRel, Href, Fragment);
    const std::string Anchor = Fragment.empty() ? std::string() : "#" + Utf8ToMarkup(Fragment);
    if (Rel) {
      // The exact path is tried before the folder's index pages, and for each candidate a page
      // wins over a stored file.
      for (const std::string& Candidate : {*Rel, *Rel + "/index.html", *Rel + "/index.htm"}) {
        if (const auto Page = PageOf(Candidate)) {
          ++S_.LinksRewritten;
          return {TLinkTarget::lkRewritten,
                  EntryUrl(O_.LibraryName, O_.Namespace, Pages_[*Page].Name) + Anchor,
                  {}};
        }
        if (const auto It = Files_.find(Candidate); It != Files_.end()) {
          ++S_.LinksRewritten;
          return {TLinkTarget::lkRewritten,
                  EntryUrl(O_.LibraryName, It->second.Letter, It->second.Name) + Anchor,
                  It->second.Size};
        }
      }
    }
    // Dangling links are counted here and again in Problems by Report.
    ++S_.DanglingLinks;
    Report(std::string(FromRel), std::string(IsPicture ? "missing picture " : "dangling link to ") +
                                     std::string(Href) + "; kept as text");
    return {TLinkTarget::lkDangling, {}, {}};
  }

  // The reading order: the table-of-contents page first, the pages its lists link to nested as
  // the lists are, then the pages it does not name; without one, the file order.
  void PlacePages() {
    std::optional<std::size_t> Toc;
    if (!O_.TocPage.empty()) {
      std::string Fragment;
      // The option is resolved as if linked from the folder's root, since FromRel is empty.
      const auto Rel = ResolvePath("", O_.TocPage, Fragment);
      Toc = Rel ? PageOf(*Rel) : std::nullopt;
      if (!Toc) Report(O_.TocPage, "table of contents not among the pages read; file order used");
    }
    if (!Toc) {
      for (std::size_t i = 0; i < Pages_.size(); ++i) Place(i, 1);
      return;
    }
    Place(*Toc, 1);
    struct TOpen {
      int Depth;
      int Level;
    };
    std::vector<TOpen> Stack;
    // Stack holds the list depth and level of each open ancestor. For links at depths 1, 2, 2, 1
    // the levels become 2, 3, 3, 2: each link pops every entry at its depth or deeper and sits one
    // level under what remains.
    for (const TTocLink& l : Pages_[*Toc].Doc.ListLinks()) {
      while (!Stack.empty() && Stack.back().Depth >= l.Depth) Stack.pop_back();
      // Popping comes before this skip, so an outside link still closes deeper lists.
      if (!SchemeOf(l.Href).empty() || l.Href.starts_with("//")) continue;
      std::string Fragment;
      const auto Rel = ResolvePath(Pages_[*Toc].Rel, l.Href, Fragment);
      const auto Page = Rel ? PageOf(*Rel) : std::nullopt;
      // A skipped link pushes nothing, so its sub-items attach to the nearest placed ancestor.
      if (!Page || Pages_[*Page].Placed) continue;  // a section of a page placed already
      const int Level = (Stack.empty() ? 1 : Stack.back().Level) + 1;
      Place(*Page, Level);
      Stack.push_back({l.Depth, Level});
    }
    // Pages the contents do not reach follow as direct children of the table of contents.
    for (std::size_t i = 0; i < Pages_.size(); ++i)
      if (!Pages_[i].Placed) Place(i, 2);
    Tree_ = true;
  }

  void Place(std::size_t Page, int Level) {
    Pages_[Page].Placed = true;
    Pages_[Page].Level = Level;
    Order_.push_back(Page);
  }

  // Entry names: the title; in a book with reading order the parent's name, "/" and the title,
  // so that the names carry the levels. A name taken already gets " [2]" .. " [9]", then " (10)"...
  void NamePages() {
    // Only a book with a table of contents gets path-like names; 'A' pages and file order get
    // plain titles.
    const bool Nested = Tree_ && O_.Namespace == 'M';
    std::vector<std::string> Parents;  // names by level - 1
    std::set<std::string> Taken;
    for (const std::size_t i : Order_) {
      TPage& p = Pages_[i];
      std::string Prefix;
      if (Nested) {
        // Resizing to Level - 1 drops the names of deeper pages placed before, so back() is the
        // latest page one level up. The level-1 contents page gets no prefix.
        Parents.resize(static_cast<std::size_t>(p.Level - 1));
        if (!Parents.empty()) Prefix = Parents.back() + "/";
      }
      std::string Name = Utf8ToPacked(Prefix + p.Title);
      // Names are compared folded to lower case, so "Intro" then "intro" yields "intro [2]"; the
      // prefix is part of the compared name.
      for (int n = 2; !Taken.insert(PackedToFoldedLower(Name)).second; ++n)
        Name = Utf8ToPacked(
            Prefix + p.Title +
            (n < 10 ? " [" + std::to_string(n) + "]" : " (" + std::to_string(n) + ")"));
      p.Name = Name;
      if (Nested) Parents.push_back(Name);
    }
  }

  void WritePage(std::size_t i) {
    TPage& p = Pages_[i];
    // The lambda captures a copy of the path, not the TPage.
    const std::string From = p.Rel;
    std::string Markup = p.Doc.BodyXhtml(
        [&](std::string_view Href, bool IsPicture) { return Resolve(From, Href, IsPicture); });
    TWriterEntry e;
    e.Namespace = O_.Namespace;
    e.Name = p.Name;
    e.Compression = O_.Compression;
    e.Content = Markup + "\n";
    if (!W_.AddEntry(std::move(e))) {
      Report(p.Rel, W_.Error() + "; skipped");
      p.Placed = false;
      return;
    }
    ++S_.Pages;
    // Only the first page that IsMain accepts is used; its markup doubles as "-/Hauptseite".
    if (MainText_.empty() && IsMain(p.Rel)) MainText_ = Markup + "\n";
  }

  bool IsMain(const std::string& Rel) const {
    std::string Fragment;
    const std::string Wanted = !O_.MainPage.empty() ? O_.MainPage : O_.TocPage;
    // An explicit main page wins over the contents page; only when neither is given does
    // "index.html" or "index.htm" at the root count. A path that cannot be resolved matches no
    // page.
    if (!Wanted.empty()) return ResolvePath("", Wanted, Fragment) == Rel;
    return Rel == "index.html" || Rel == "index.htm";
  }

  // The main page when none was given or found: the pages in reading order.
  std::string PageList() const {
    // Each page that was written appears once, in reading order, linked under its title.
    std::string s = "<h1>" + Utf8ToMarkup(O_.LibraryName) + "</h1>\n<ul>\n";
    for (const std::size_t i : Order_) {
      const TPage& p = Pages_[i];
      if (!p.Placed) continue;
      s += "<li>" +
           EntryLink(O_.LibraryName, O_.Namespace, p.Name, {},
                     PackedToXhtml(Utf8ToPacked(p.Title))) +
           "</li>\n";
    }
    return s + "</ul>\n";
  }

  bool WriteLibraryEntries(std::string& Error) {
    // A missing contents page used as the main page was already reported by PlacePages.
    if (!O_.MainPage.empty() && MainText_.empty())
      Report(O_.MainPage, "main page not among the pages read; a list of the pages used instead");
    // Namespace names show in the library menu. A book's chapters stay unnamed: the menu would
    // link that name to an entry of namespace W, which only an index library can hold.
    std::string Meta = O_.Namespace == 'A' ? "NAMESPACENAME_ns_A=Seiten\n" : "";
    if (S_.Pictures > 0) Meta += "NAMESPACENAME_ns_I=Bilder\n";
    // These three entries have fixed names; the first one the writer refuses fails the whole
    // import.
    const std::pair<const char*, std::string> Entries[] = {
        {"Hauptseite", MainText_.empty() ? PageList() : MainText_},
        {"Meta", Meta},
        {"RootData", ""},
    };
    for (const auto& [Name, Content] : Entries) {
      TWriterEntry e;
      e.Namespace = '-';
      e.Name = Name;
      e.Content = Content;
      e.Compression = O_.Compression;
      e.MimeType = std::string_view(Name) == "Meta" ? 1 : 0;
      if (!W_.AddEntry(std::move(e))) {
        Error = std::string("-/") + Name + ": " + W_.Error();
        return false;
      }
    }
    // Only a book whose order came from a table of contents gets a tree; its items are full names
    // "M/..." with their levels.
    if (!Tree_ || O_.Namespace != 'M') return true;
    std::vector<TWriterTreeItem> Tree;
    for (const std::size_t i : Order_)
      if (Pages_[i].Placed)
        Tree.push_back({std::string(1, O_.Namespace) + "/" + Pages_[i].Name, Pages_[i].Level});
    if (!W_.SetTree(std::move(Tree))) {
      Error = "reading order: " + W_.Error();
      return false;
    }
    return true;
  }

  const THtmlImportOptions& O_;
  TQuorLibraryWriter& W_;
  THtmlImportSummary& S_;
  std::vector<TPage> Pages_;
  std::map<std::string, std::size_t> PageByRel_;
  std::map<std::string, TTarget> Files_;
  std::vector<std::size_t> Order_;
  bool Tree_ = false;
  std::string MainText_;
  std::int64_t Done_ = 0;
  std::int64_t Total_ = 0;
};

}  // namespace

bool ImportHtmlFolder(const THtmlImportOptions& Options, TQuorLibraryWriter& Writer,
                      THtmlImportSummary& Summary, std::string& Error) {
  // The summary is reset so that counts from an earlier import do not carry over.
  Summary = {};
  return TImport(Options, Writer, Summary).Run(Error);
}

}  // namespace quor
