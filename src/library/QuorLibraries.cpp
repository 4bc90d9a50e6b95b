/*
 * Keeps the server's libraries as a vector of owned objects, and a library's position in it is its
 * number. OpenAll scans the data directory and then the image directory through OpenDirectory and
 * OpenLibrary. It then stable-sorts by CompareLibraryNames, and only after that binds index
 * libraries, images libraries and totals, because those store positions. Once Sorted_ is set,
 * OpenLibrary inserts at the sorted place and FindLibrary bisects; before that, lookups scan in
 * opening order. CloseAll, also run by the destructor, empties the set and resets every reference
 * and total.
 */
#include "library/QuorLibraries.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

// The byte s[i] of a UTF-8 name with letter case removed: ASCII capitals, and the second byte of
// the Latin-1 capitals U+00C0..U+00DE (except U+00D7, the multiplication sign), which the lower
// case letters follow at 0x20 above.
unsigned char NameByte(std::string_view s, std::size_t i) {
  // The previous byte is checked so that only a second byte after 0xC3 is shifted. Both names are
  // read at the same index, so "É" (C3 89) and "é" (C3 A9) compare equal byte for byte.
  const auto c = static_cast<unsigned char>(LowerAscii(s[i]));
  if (i > 0 && static_cast<unsigned char>(s[i - 1]) == 0xC3 && c >= 0x80 && c <= 0x9E && c != 0x97)
    return static_cast<unsigned char>(c + 0x20);
  return c;
}

bool NameLess(const std::unique_ptr<TQuorLibrary>& a, const std::unique_ptr<TQuorLibrary>& b) {
  return CompareLibraryNames(a->Name(), b->Name()) < 0;
}

// The totals are int32 fields; a sum above the int32 maximum is held at that maximum rather than
// wrapping.
std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

int CompareLibraryNames(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  // Bytes are compared after case removal up to the shorter length. When all of them are equal,
  // the shorter name sorts first, so "Quor" comes before "Quor.images".
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = NameByte(a, i);
    const unsigned char y = NameByte(b, i);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Library files are matched by extension without regard to case, as the file systems the
// libraries are shipped on do.
bool IsLibraryFileName(std::string_view Name) {
  constexpr std::string_view Ext = ".quor";
  return Name.size() >= Ext.size() && LowerAscii(Name.substr(Name.size() - Ext.size())) == Ext;
}

TQuorLibraries::~TQuorLibraries() { CloseAll(); }

TQuorLibrary* TQuorLibraries::Library(int i) const {
  if (i < 0 || i >= Count()) return nullptr;
  return List_[static_cast<std::size_t>(i)].get();
}

bool TQuorLibraries::FindLibrary(std::string_view Name, int& i) const {
  i = -1;
  // Bisection is valid only after OpenAll's stable sort, and OpenLibrary keeps the list sorted
  // afterwards. lower_bound lands on the first of several equal names, which is the one opened
  // first.
  if (Sorted_) {
    const auto it =
        std::lower_bound(List_.begin(), List_.end(), Name,
                         [](const std::unique_ptr<TQuorLibrary>& Lib, std::string_view Key) {
                           return CompareLibraryNames(Lib->Name(), Key) < 0;
                         });
    if (it == List_.end() || CompareLibraryNames((*it)->Name(), Name) != 0) return false;
    i = static_cast<int>(it - List_.begin());
    return true;
  }
  // Before the sort the list is in opening order, so the scan returns the earliest-opened match.
  for (std::size_t k = 0; k < List_.size(); ++k) {
    if (CompareLibraryNames(List_[k]->Name(), Name) == 0) {
      i = static_cast<int>(k);
      return true;
    }
  }
  return false;
}

TQuorLibrary* TQuorLibraries::ByName(std::string_view Name) const {
  int i = -1;
  return FindLibrary(Name, i) ? Library(i) : nullptr;
}

bool TQuorLibraries::OpenLibrary(const std::string& FileName, bool Exclusive) {
  auto lib = std::make_unique<TQuorLibrary>();
  // A tree error leaves Open by exception; the unique_ptr frees the half-opened library.
  if (!lib->Open(FileName, Exclusive, Options)) {
    AddFormat("! Library %s not opened.", FileName.c_str());
    // Close drops the stream and buffers that the failed Open may already hold, before the
    // unique_ptr frees the object.
    lib->Close();
    return false;
  }
  AddFormat("  %s (%d)", FileName.c_str(), lib->Count());
  // raw stays valid after the move, because the vector owns the same object.
  TQuorLibrary* raw = lib.get();
  if (Sorted_) {
    // After equal names, so numbers already handed out to those do not move.
    List_.insert(std::upper_bound(List_.begin(), List_.end(), lib, NameLess), std::move(lib));
  } else {
    List_.push_back(std::move(lib));
  }
  // Exact, case-sensitive match. A later library with the same name replaces the earlier pointer.
  if (raw->Name() == "Quor") {
    MainLibrary_ = raw;
  } else if (raw->Name() == "Wikipedia") {
    WikipediaLibrary_ = raw;
  }
  return true;
}

void TQuorLibraries::OpenDirectory(const std::string& Dir, bool IndexExclusive) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code overloads keep directory and status errors from throwing.
  fs::directory_iterator it(fs::path(Dir), ec);
  if (ec) return;  // a missing directory holds no libraries
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Hidden files and links to files count; directories and special files do not.
    std::error_code status_ec;
    if (!it->is_regular_file(status_ec)) continue;
    const std::string item = it->path().filename().string();
    if (!IsLibraryFileName(item)) continue;
    // Only the index file of the data directory may be opened exclusively. The case-insensitive
    // test also matches "Quor.Index.quor".
    const bool exclusive = IndexExclusive && LowerAscii(item) == "quor.index.quor";
    OpenLibrary((fs::path(Dir) / item).string(), exclusive);
  }
}

void TQuorLibraries::BindIndexLibrary(TQuorLibrary& Index) {
  for (int i = 0; i < Index.IndexLibCount(); ++i) {
    int number = -1;
    // The data library's list position becomes its number in the index library. An unmatched name
    // is only logged and its number is not set here.
    if (FindLibrary(Index.IndexLibName(i), number)) {
      Index.SetIndexLibNumber(i, number);
    } else {
      AddFormat("! Data library %s for index library %s not found", Index.IndexLibName(i).c_str(),
                Index.Name().c_str());
    }
  }
}

void TQuorLibraries::BindImagesLibraries() {
  // Quadratic over the list. For each library n, every library m whose exact name plus ".images"
  // equals n's name gets n as its images library.
  for (std::size_t n = 0; n < List_.size(); ++n) {
    for (const auto& m : List_) {
      if (m->Name() + ".images" == List_[n]->Name())
        m->ImagesLibraryNumber = static_cast<std::int32_t>(n);
    }
  }
}

void TQuorLibraries::SumTotals() {
  std::int64_t images = 0, articles = 0, pages = 0, facsimiles = 0, data = 0;
  for (const auto& lib : List_) {
    articles += lib->ArticleCount();
    images += lib->ImageCount();
    pages += lib->PageCount();
    facsimiles += lib->FacsimileCount();
    // The bool adds as 0 or 1, so this counts data libraries.
    data += lib->Kind() == TLibraryKind::lkData;
  }
  ImageTotal_ = ClampToInt32(images);
  ArticleTotal_ = ClampToInt32(articles);
  PageTotal_ = ClampToInt32(pages);
  FacsimileTotal_ = ClampToInt32(facsimiles);
  DataLibraryCount_ = ClampToInt32(data);
}

bool TQuorLibraries::OpenAll(bool IndexExclusive) {
  AddLine("  Searching libraries...");
  OpenDirectory(DataDir, IndexExclusive);
  if (!ExtraDir.empty()) OpenDirectory(ExtraDir, false);

  // Library numbers are list positions: everything below runs on the sorted list.
  std::stable_sort(List_.begin(), List_.end(), NameLess);
  // Set only after the sort, since from here on OpenLibrary inserts in order and FindLibrary
  // bisects.
  Sorted_ = true;

  for (const auto& lib : List_) {
    if (lib->Kind() != TLibraryKind::lkIndex) continue;
    IndexLibrary_ = lib.get();
    std::string xml;
    TDateTime date;
    // The categories load only when the entry was read and a loader is installed. A missing entry
    // does not stop the binding.
    if (lib->ReadEntryByName("-/AllCategories", xml, date) && CategoryLoader) CategoryLoader(xml);
    BindIndexLibrary(*lib);
    // Must follow BindIndexLibrary, because the global table copies the library numbers that the
    // binding set.
    lib->BuildGlobalIndex();
  }
  BindImagesLibraries();
  SumTotals();
  AddLine("  Searching libraries done");
  return true;
}

void TQuorLibraries::CloseAll() {
  // Each library is closed before the vector destroys it.
  for (const auto& lib : List_) lib->Close();
  List_.clear();
  Sorted_ = false;
  MainLibrary_ = WikipediaLibrary_ = IndexLibrary_ = nullptr;
  ImageTotal_ = ArticleTotal_ = FacsimileTotal_ = PageTotal_ = DataLibraryCount_ = 0;
}

}  // namespace quor
