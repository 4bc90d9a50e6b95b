// The set of open libraries of the running server: discovery of the library files in the data and
// image directories, the binding of the index library to its data libraries and of each images
// library to its library, and the totals shown on the start page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"

namespace quor {

// The order of library names (UTF-8, as on disk) in the set: byte by byte without regard to the
// case of ASCII and Latin-1 letters, other bytes by their value, a prefix first. Library numbers
// follow this order.
int CompareLibraryNames(std::string_view a, std::string_view b);
// Whether a file name has the library extension ".quor" (letters in any case).
bool IsLibraryFileName(std::string_view Name);

// Filled by OpenAll on the thread that starts the server, before any request is served; read-only
// afterwards, so request threads may use every const operation at once. A library's position in
// the list (after OpenAll's sort) is its library number.
class TQuorLibraries {
 public:
  TQuorLibraries() = default;
  ~TQuorLibraries();
  TQuorLibraries(const TQuorLibraries&) = delete;
  TQuorLibraries& operator=(const TQuorLibraries&) = delete;

  // The data directory and the image directory (empty when there is none); each ends in "/".
  std::string DataDir;
  std::string ExtraDir;
  // How every library of the set is opened (directory mode, inflation cap, shared budget).
  TQuorLibraryOptions Options;
  // The key mixed into the check values ("vid") of the pictures that pages of this set ask for
  // (see ImageCheckValue); the image delivery checks requests with the same key.
  std::uint32_t ImageCheckKey = DefaultImageCheckKey;

  // Called by OpenAll with the text of each index library's "-/AllCategories". The server installs
  // the category loader here, so this folder does not depend on the categories.
  std::function<void(const std::string& Xml)> CategoryLoader;

  // Opens every "*.quor" file of DataDir, then of ExtraDir, sorts the list by name (ASCII and
  // Latin-1 letters without regard to case, equal names in the order opened), binds index and
  // images libraries and sums the totals. Refused files are logged and skipped. Returns true; an
  // EQuorTreeError of a malformed file is not caught and leaves the libraries opened so far in the
  // set.
  bool OpenAll(bool IndexExclusive);
  // Opens one file with Options and adds it (at its sorted position once OpenAll has sorted the
  // list). False, with the log line "! Library ... not opened.", when the library refuses the file.
  bool OpenLibrary(const std::string& FileName, bool Exclusive);
  // Closes and frees every library; the set is empty afterwards, totals and references reset.
  void CloseAll();

  int Count() const { return static_cast<int>(List_.size()); }
  // The library with number i; nullptr outside 0..Count()-1.
  TQuorLibrary* Library(int i) const;
  // The library with that name (UTF-8), ASCII and Latin-1 letters compared without regard to
  // case; nullptr if none. Of several with the same name, the first in list order.
  TQuorLibrary* ByName(std::string_view Name) const;
  // True and the library's number, or false and -1.
  bool FindLibrary(std::string_view Name, int& i) const;

  TQuorLibrary* MainLibrary() const { return MainLibrary_; }            // "Quor"
  TQuorLibrary* WikipediaLibrary() const { return WikipediaLibrary_; }  // "Wikipedia"
  // The last library of kind lkIndex in list order, or nullptr.
  TQuorLibrary* IndexLibrary() const { return IndexLibrary_; }

  std::int32_t ImageTotal() const { return ImageTotal_; }
  std::int32_t ArticleTotal() const { return ArticleTotal_; }
  std::int32_t FacsimileTotal() const { return FacsimileTotal_; }
  std::int32_t PageTotal() const { return PageTotal_; }
  std::int32_t DataLibraryCount() const { return DataLibraryCount_; }

 private:
  void OpenDirectory(const std::string& Dir, bool IndexExclusive);
  void BindIndexLibrary(TQuorLibrary& Index);
  void BindImagesLibraries();
  void SumTotals();

  std::vector<std::unique_ptr<TQuorLibrary>> List_;
  bool Sorted_ = false;
  TQuorLibrary* MainLibrary_ = nullptr;
  TQuorLibrary* WikipediaLibrary_ = nullptr;
  TQuorLibrary* IndexLibrary_ = nullptr;
  std::int32_t ImageTotal_ = 0;
  std::int32_t ArticleTotal_ = 0;
  std::int32_t FacsimileTotal_ = 0;
  std::int32_t PageTotal_ = 0;
  std::int32_t DataLibraryCount_ = 0;
};

}  // namespace quor
