// What a search hit's sample and info line need of its content, read with bounded memory and
// time whatever the entry's size.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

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

// Reads entry Index of Library into Out: the window of WindowBytes and, past it, only a count
// of the bytes and a look for the categories element. Stops reading at Deadline. False when the
// entry is unreadable or damaged (Out is then an empty, complete text). Takes the library's
// directory lock only to find the entry.
bool ReadHitText(TQuorLibrary& Library, int Index, std::size_t WindowBytes,
                 std::chrono::steady_clock::time_point Deadline, THitText& Out);

// The length of a window cut from Text (at most Text.size()) that ends between tags and words:
// before a tag that is not closed yet, else after the last blank or tag end. Text itself when no
// such place exists.
std::size_t WindowCut(std::string_view Text);

}  // namespace quor
