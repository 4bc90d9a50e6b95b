// What a picture's bytes say before any decoder sees them: the format their first bytes name, and
// a PNG cut down to the chunks that make its pixels. No decoder is involved, so both are cheap
// and safe on any bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quor {

enum class TImageFormat : std::uint8_t { ifUnknown, ifJpeg, ifPng, ifTiff, ifGif, ifIcon };

// The format whose signature Bytes begin with: JPEG (FF D8 FF), PNG (its 8-byte signature), GIF
// ("GIF87a", "GIF89a"), TIFF (classic or big, either byte order) or a Windows icon (00 00 01 00
// and a whole 6-byte header); ifUnknown for anything else, including empty and short input.
TImageFormat SniffImageFormat(std::string_view Bytes);

// Png (which begins with the PNG signature) with only the chunks that shape its pixels: every
// critical chunk (IHDR, PLTE, IDAT, IEND, ...) and the transparency chunk tRNS, in their order.
// Text, profiles, EXIF and every other ancillary chunk are dropped, since libpng inflates the
// compressed ones while it reads the header, up to tens of megabytes each time it is asked.
// Nothing after IEND is kept. A chunk that runs past the end is kept as far as it goes when it
// would be kept whole, so the decoder still sees a truncated picture as truncated.
std::string StripPngChunks(std::string_view Png);

}  // namespace quor
