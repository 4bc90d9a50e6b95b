// What a search hit's sample and info line need of its content, read with bounded memory and
// time whatever the entry's size.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace quor {

class TQuorLibrary;

struct THitText {
  // The first bytes of the content, at most the window's size, ending between tags and words
  // so that no tag, reference or word is cut in two.
  std::string Window;
  bool Cut = false;  // the content goes on after Window
  // Bytes of the whole content; when not Complete (the deadline stopped the reading) a lower
  // bound.
  std::uint64_t Size = 0;
  bool Complete = false;
  // The all attribute of the categories element, unescaped, when that element lies after Window
  // (one inside Window is left to the renderer, which cuts it out of the text).
  std::string CategoriesAttr;
};

// What a whole reading of a long hit found past its window, kept so that later samples of the
// same hit read their window only: long hits are the same few documents for many searches. Any
// thread; bounded (it starts afresh when full). Belongs to one opening of the libraries: the
// library pointers in its keys are those of that library set.
class THitTextCache {
 public:
  struct TTail {
    std::uint64_t Size = 0;
    std::string CategoriesAttr;
  };
  explicit THitTextCache(std::size_t MaxEntries = 16384) : MaxEntries_(MaxEntries) {}

  std::optional<TTail> Find(const TQuorLibrary* Library, int Index, std::size_t WindowBytes) const;
  void Store(const TQuorLibrary* Library, int Index, std::size_t WindowBytes, TTail Tail);

 private:
  using TKey = std::tuple<const TQuorLibrary*, int, std::size_t>;
  struct THash {
    std::size_t operator()(const TKey& Key) const;
  };
  const std::size_t MaxEntries_;
  mutable std::mutex Lock_;
  std::unordered_map<TKey, TTail, THash> Tails_;
};

// Reads entry Index of Library into Out: the window of WindowBytes and, past it, only a count
// of the bytes and a look for the categories element (or, when Cache knows the entry, nothing
// past the window). Stops reading at Deadline. False when the entry is unreadable or damaged (Out
// is then an empty, complete text). Takes the library's directory lock only to find the entry.
bool ReadHitText(TQuorLibrary& Library, int Index, std::size_t WindowBytes,
                 std::chrono::steady_clock::time_point Deadline, THitText& Out,
                 THitTextCache* Cache = nullptr);

// The length of a window cut from Text (at most Text.size()) that ends between tags and words:
// before a tag that is not closed yet, else after the last blank or tag end. Text itself when no
// such place exists.
std::size_t WindowCut(std::string_view Text);

}  // namespace quor
