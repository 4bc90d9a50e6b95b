// Delivery of library pictures at the size a page asked for: the stored bytes when the stored
// size is wanted, otherwise decoded, resampled and encoded again in the source format. Pictures
// of the encyclopedia may come from larger masters in up to three image libraries
// "Wikipedia.images.01" to "03".
#pragma once

#include <array>
#include <cstdint>
#include <semaphore>
#include <string>
#include <string_view>

#include "containers/ZZZDate.h"

namespace quor {

class TQuorLibrary;
class TQuorLibraries;

// Bounds of the work a request can cause, all taken from the picture's header before any pixel
// is decoded: a scaled side above MaxScaledSide pixels and pictures whose header declares more
// than MaxSourcePixels are refused, and so are pictures whose decoder would hold more than
// MaxSourceBytes (the decoded samples, width x height x channels x bytes per channel, or the
// coefficients of a progressive JPEG) or whose decoded rows exceed MaxSourceRowBytes. Decoders of
// interlaced PNG, progressive JPEG and single-strip TIFF hold the whole picture, and the others
// several hundred rows at once while they shrink, so these two bound a job's memory (about
// 150 MB at the most) where the pixel count alone does not. The byte bound lets through an 8-bit
// RGB picture of the full 50 megapixels; the row bound one about 43,000 pixels wide, so a picture
// of a few rows, millions of pixels long, is refused.
inline constexpr int MaxScaledSide = 4000;
inline constexpr std::int64_t MaxSourcePixels = 50'000'000;
inline constexpr std::int64_t MaxSourceBytes = 150'000'000;
inline constexpr std::int64_t MaxSourceRowBytes = 128 * 1024;

// One per running server, created after the library set is open and freed before it. Request
// threads call DeliverImage at once; at most MaxJobs of them read headers, decode and scale at a
// time, the others wait their turn.
class TQuorServerImages {
 public:
  // MaxJobs below 1 means one per processor core. Starts the image codecs.
  explicit TQuorServerImages(const TQuorLibraries& Set, int MaxJobs = 0);
  TQuorServerImages(const TQuorServerImages&) = delete;
  TQuorServerImages& operator=(const TQuorServerImages&) = delete;

  // Finds the image libraries "Wikipedia.images.01" to "03" of the set; call once before use.
  void BindExtraLibraries();
  bool HasExtraImages() const { return HasExtraImages_; }

  // The entry Name (full name, packed text) from the first image library that has it and can
  // read it, with that content's date and, when From is given, that library. False when none can.
  bool ReadFromExtraLibraries(std::string_view Name, std::string& Stream, TDateTime& Date,
                              TQuorLibrary** From = nullptr);

  // Fills Stream (empty on entry) with entry Index of Library, whose full name is Name, at
  // W x H (0 for a side derived from the other; both 0: as stored); Vid is the check value of
  // the request, checked under the set's ImageCheckKey. Date is the picture's date. False means
  // "not found" for the caller, with a log line: " Error 1" unreadable entry, " Error 2" failure
  // while reading, " Error 3: ..." wrong check value, " Error 4: ..." size beyond the bounds,
  // " Error 5" (then the decoder's message on a line of its own) decoding or encoding failed,
  // " Error 6: ..." bytes to be sent as stored that are no picture of the entry's type (a JPEG
  // entry must hold a JPEG, and so on), so nothing else goes out under a picture's content type.
  // Takes each library's directory lock only while it reads that library, so the caller need not
  // hold Library's; decoding and scaling hold no lock. When the picture was scaled and ScaledFrom
  // is given, it names the library whose entry was read: Library or an extra image library.
  bool DeliverImage(TQuorLibrary& Library, int Index, std::string_view Name, int W, int H,
                    std::int32_t Vid, std::string& Stream, TDateTime& Date,
                    TQuorLibrary** ScaledFrom = nullptr);

 private:
  // Stream decoded by its content and replaced by the picture at W x H in the format of entry
  // type Kind, within the bounds above and the job limit.
  bool Scale(std::uint8_t Kind, int W, int H, std::string& Stream);
  // Whether Stream, to be sent as stored, is a picture of entry type Kind; if not, it is
  // cleared and the refusal logged.
  bool SendableAsStored(std::uint8_t Kind, std::string& Stream);

  const TQuorLibraries& Set_;
  bool HasExtraImages_ = false;
  std::array<TQuorLibrary*, 3> ExtraLibs_{};
  std::counting_semaphore<1024> Jobs_;
};

}  // namespace quor
