// Width and height of a picture, read from the header of its file.
#pragma once

#include <optional>
#include <string_view>

namespace quor {

struct TPictureSize {
  int Width = 0;
  int Height = 0;
};

// The size a PNG, GIF or JPEG file declares (the format is told by its signature, not by a name),
// or no value when the bytes are none of these or end before the size. Reads only inside Bytes.
std::optional<TPictureSize> ReadPictureSize(std::string_view Bytes);

}  // namespace quor
