#include "search/QuorHitText.h"

#include <algorithm>
#include <string_view>

#include "library/QuorLibrary.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

constexpr std::string_view CategoriesOpen = "<categories all=\"";
constexpr std::string_view CategoriesClose = "\"/>";
// A categories element longer than this is no category list worth showing.
constexpr std::size_t MaxCategoriesBytes = 65536;

bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// Follows the bytes after the window for the first categories element, across piece borders,
// keeping no more than the element itself.
class TCategoriesScan {
 public:
  void Feed(std::string_view Piece) {
    if (Done_) return;
    if (!InValue_) {
      Carry_.append(Piece);
      const std::size_t at = Carry_.find(CategoriesOpen);
      if (at == std::string::npos) {
        // Keep what may be the beginning of the opening text.
        if (Carry_.size() >= CategoriesOpen.size())
          Carry_.erase(0, Carry_.size() - (CategoriesOpen.size() - 1));
        return;
      }
      InValue_ = true;
      Carry_.erase(0, at + CategoriesOpen.size());
    } else {
      Carry_.append(Piece);
    }
    const std::size_t end = Carry_.find(CategoriesClose);
    if (end != std::string::npos) {
      Value = XmlUnescape(Carry_.substr(0, end));
      Done_ = true;
      Carry_.clear();
    } else if (Carry_.size() > MaxCategoriesBytes) {
      Done_ = true;
      Carry_.clear();
    }
  }

  std::string Value;

 private:
  std::string Carry_;
  bool InValue_ = false;
  bool Done_ = false;
};

}  // namespace

std::size_t WindowCut(std::string_view Text) {
  const std::size_t open = Text.rfind('<');
  if (open != std::string_view::npos && Text.find('>', open) == std::string_view::npos) return open;
  for (std::size_t i = Text.size(); i > 0; --i) {
    const char c = Text[i - 1];
    if (IsBlank(c) || c == '>') return i;
  }
  return Text.size();
}

std::size_t THitTextCache::THash::operator()(const TKey& Key) const {
  const auto& [library, index, window] = Key;
  return std::hash<const void*>()(library) ^
         (std::hash<int>()(index) * std::size_t{0x9E3779B97F4A7C15u}) ^ (window << 1);
}

std::optional<THitTextCache::TTail> THitTextCache::Find(const TQuorLibrary* Library, int Index,
                                                        std::size_t WindowBytes) const {
  std::lock_guard<std::mutex> lock(Lock_);
  const auto it = Tails_.find({Library, Index, WindowBytes});
  if (it == Tails_.end()) return std::nullopt;
  return it->second;
}

void THitTextCache::Store(const TQuorLibrary* Library, int Index, std::size_t WindowBytes,
                          TTail Tail) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (Tails_.size() >= MaxEntries_) Tails_.clear();
  Tails_.insert_or_assign({Library, Index, WindowBytes}, std::move(Tail));
}

bool ReadHitText(TQuorLibrary& Library, int Index, std::size_t WindowBytes,
                 std::chrono::steady_clock::time_point Deadline, THitText& Out,
                 THitTextCache* Cache) {
  Out = THitText{};
  std::optional<THitTextCache::TTail> known;
  if (Cache != nullptr) {
    known = Cache->Find(&Library, Index, WindowBytes);
    // A loose file beside the library may change what the entry holds at any time.
    if (Library.HasLooseFile(Library.EntryFullName(Index))) {
      known.reset();
      Cache = nullptr;
    }
  }
  TCategoriesScan scan;
  bool scan_tail = false;
  const auto sink = [&](std::string_view Piece) {
    Out.Size += Piece.size();
    if (!Out.Cut) {
      const std::size_t room = WindowBytes - Out.Window.size();
      Out.Window.append(Piece.substr(0, room));
      Piece.remove_prefix(std::min(room, Piece.size()));
      if (!Piece.empty()) {
        // The piece that overfills the window decides where it ends; the rest goes to the scan.
        const std::size_t cut = WindowCut(Out.Window);
        const std::string rest = Out.Window.substr(cut);
        Out.Window.resize(cut);
        Out.Cut = true;
        scan_tail = Out.Window.find(CategoriesOpen) == std::string::npos;
        if (scan_tail) scan.Feed(rest);
      }
    }
    if (known && Out.Cut) return false;  // the rest is known
    if (scan_tail) scan.Feed(Piece);
    return std::chrono::steady_clock::now() < Deadline;
  };
  const TQuorLibrary::TChunkRead result = Library.ReadEntryChunks(Index, sink);
  if (result == TQuorLibrary::TChunkRead::Failed) {
    // Shown as an empty text, as any unreadable entry.
    Out = THitText{};
    Out.Complete = true;
    return false;
  }
  if (known && Out.Cut) {
    Out.Size = known->Size;
    Out.CategoriesAttr = std::move(known->CategoriesAttr);
    Out.Complete = true;
    return true;
  }
  // Stopped by the deadline before the end: the window may stop short of its size.
  Out.Complete = result == TQuorLibrary::TChunkRead::Done;
  if (!Out.Complete && !Out.Cut) {
    Out.Window.resize(WindowCut(Out.Window));
    Out.Cut = true;
  }
  Out.CategoriesAttr = std::move(scan.Value);
  // Only what went beyond the window is worth keeping; shorter entries are read whole anyway.
  if (Cache != nullptr && Out.Complete && Out.Cut)
    Cache->Store(&Library, Index, WindowBytes, {Out.Size, Out.CategoriesAttr});
  return true;
}

}  // namespace quor
