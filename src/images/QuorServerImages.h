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

// Bounds of the work a request can cause: a scaled side above MaxScaledSide pixels and pictures
// whose header declares more than MaxSourcePixels are refused, so a burst of requests cannot
// exhaust memory.
inline constexpr int MaxScaledSide = 4000;
inline constexpr std::int64_t MaxSourcePixels = 50'000'000;

// One per running server, created after the library set is open and freed before it. Request
// threads call DeliverImage at once; at most MaxJobs of them decode and scale at a time, the
// others wait their turn.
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
  // the request. Date is the picture's date. False means "not found" for the caller, with a log
  // line: " Error 1" unreadable entry, " Error 2" failure while reading, " Error 3: ..." wrong
  // check value, " Error 4: ..." size beyond the bounds, " Error 5..." decoding or encoding
  // failed. The caller holds Library's directory lock. When the picture was scaled and ScaledFrom
  // is given, it names the library whose entry was read: Library or an extra image library.
  bool DeliverImage(TQuorLibrary& Library, int Index, std::string_view Name, int W, int H,
                    std::int32_t Vid, std::string& Stream, TDateTime& Date,
                    TQuorLibrary** ScaledFrom = nullptr);

 private:
  // Stream decoded by its content and replaced by the picture at W x H in the format of entry
  // type Kind, within the bounds above and the job limit.
  bool Scale(std::uint8_t Kind, int W, int H, std::string& Stream);

  const TQuorLibraries& Set_;
  bool HasExtraImages_ = false;
  std::array<TQuorLibrary*, 3> ExtraLibs_{};
  std::counting_semaphore<1024> Jobs_;
};

}  // namespace quor
