/*
 * Serves a library entry's picture either as stored or scaled to a requested size. DeliverImage
 * decides which, may take the bytes from the extra encyclopedia libraries that BindExtraLibraries
 * looks up, checks the signed size for other libraries, and passes the bytes to Scale. Scale
 * bounds the work by the picture's header before ScaleImage runs. Jobs_ bounds how many header
 * reads and scalings run at once, and failures are logged as numbered error lines.
 */
#include "images/QuorServerImages.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "images/QuorImageCodec.h"
#include "library/QuorLibraries.h"
#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

constexpr const char* ExtraLibraryNames[] = {"Wikipedia.images.01", "Wikipedia.images.02",
                                             "Wikipedia.images.03"};

// MaxJobs is capped at 1024, the semaphore's maximum; otherwise hardware_concurrency, which may
// report 0, is clamped into 1..1024.
int JobCount(int MaxJobs) {
  if (MaxJobs >= 1) return std::min(MaxJobs, 1024);
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 1024u));
}

// The format scaled pictures of an entry type are encoded in; other types (GIF, icons) are
// always sent as stored.
TImageFormat EncoderOf(std::uint8_t Kind) {
  switch (static_cast<TLibMimeType>(Kind)) {
    case TLibMimeType::lmJpeg:
      return TImageFormat::ifJpeg;
    case TLibMimeType::lmPng:
      return TImageFormat::ifPng;
    case TLibMimeType::lmTiff:
      return TImageFormat::ifTiff;
    default:
      return TImageFormat::ifUnknown;
  }
}

// The format whose signature the stored bytes of an entry type must begin with.
TImageFormat StoredFormatOf(std::uint8_t Kind) {
  switch (static_cast<TLibMimeType>(Kind)) {
    case TLibMimeType::lmGif:
      return TImageFormat::ifGif;
    case TLibMimeType::lmIcon:
      return TImageFormat::ifIcon;
    default:
      return EncoderOf(Kind);
  }
}

const char* FormatName(TImageFormat Format) {
  switch (Format) {
    case TImageFormat::ifJpeg:
      return "JPEG";
    case TImageFormat::ifPng:
      return "PNG";
    case TImageFormat::ifTiff:
      return "TIFF";
    case TImageFormat::ifGif:
      return "GIF";
    case TImageFormat::ifIcon:
      return "icon";
    default:
      return "no picture";
  }
}

// A side derived from the other one and the picture's aspect ratio; at least one pixel.
int DerivedSide(int Other, int Along, int Across) {
  // Example: Other 150 with a 400 x 300 picture gives lround(150 * 400 / 300) = 200.
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(Other) * Along / Across)));
}

// Blocks in its constructor until a job slot is free and gives it back on every way out of the
// enclosing scope, exceptions included.
class TJobSlot {
 public:
  explicit TJobSlot(std::counting_semaphore<1024>& Jobs) : Jobs_(Jobs) { Jobs_.acquire(); }
  ~TJobSlot() { Jobs_.release(); }
  TJobSlot(const TJobSlot&) = delete;
  TJobSlot& operator=(const TJobSlot&) = delete;

 private:
  std::counting_semaphore<1024>& Jobs_;
};

}  // namespace

TQuorServerImages::TQuorServerImages(const TQuorLibraries& Set, int MaxJobs)
    : Set_(Set), Jobs_(JobCount(MaxJobs)) {
  InitImageCodecs();
}

// A mismatch, such as a PNG entry whose bytes begin like a JPEG, logs Error 6 and empties Stream
// so nothing is sent.
bool TQuorServerImages::SendableAsStored(std::uint8_t Kind, std::string& Stream) {
  const TImageFormat expected = StoredFormatOf(Kind);
  const TImageFormat found = SniffImageFormat(Stream);
  if (found == expected) return true;
  AddFormat(" Error 6: %s entry holding %s", FormatName(expected), FormatName(found));
  Stream.clear();
  return false;
}

// Each slot takes the library with the name at the same position in ExtraLibraryNames, or null
// where Set_ has none; HasExtraImages_ ends true if at least one was found.
void TQuorServerImages::BindExtraLibraries() {
  HasExtraImages_ = false;
  for (std::size_t i = 0; i < ExtraLibs_.size(); ++i) {
    ExtraLibs_[i] = Set_.ByName(ExtraLibraryNames[i]);
    if (ExtraLibs_[i] != nullptr) HasExtraImages_ = true;
  }
}

bool TQuorServerImages::ReadFromExtraLibraries(std::string_view Name, std::string& Stream,
                                               TDateTime& Date, TQuorLibrary** From) {
  // The first library in which the entry is both found and read wins; each library's lock is held
  // only while it is searched.
  for (TQuorLibrary* library : ExtraLibs_) {
    if (library == nullptr) continue;
    TQuorLibraryLock lock(*library);
    int index = -1;
    if (library->FindEntry(Name, index) && library->ReadEntry(index, Stream, Date)) {
      if (From) *From = library;
      return true;
    }
  }
  return false;
}

namespace {

// " Error 5" stands alone, as a line that tools may match, and the decoder's words follow it.
void LogDecodeFailure(const std::string& Message) {
  AddLine(" Error 5");
  if (!Message.empty()) AddLine("  " + Message);
}

}  // namespace

bool TQuorServerImages::DeliverImage(TQuorLibrary& Library, int Index, std::string_view Name, int W,
                                     int H, std::int32_t Vid, std::string& Stream, TDateTime& Date,
                                     TQuorLibrary** ScaledFrom) {
  // The library's file date is the default; a successful ReadEntry may replace it.
  Date = Library.FileDate();
  TQuorLibrary* source = &Library;
  std::uint8_t kind = 0;
  try {
    kind = Library.EntryMimeType(Index);
    const int stored_w = Library.EntryPropertyInt(Index, "w", 0);
    const int stored_h = Library.EntryPropertyInt(Index, "h", 0);
    // Drawings are stored as PNG renderings (".svg.png") at their one size.
    const bool as_stored = (W <= 0 && H <= 0) || EncoderOf(kind) == TImageFormat::ifUnknown ||
                           Name.find(".svg.png") != std::string_view::npos ||
                           (W == stored_w && H == stored_h);
    // For the main encyclopedia library, an extra library is tried when sending as stored or when
    // the request exceeds the stored width or height. A hit sent as stored returns at once; a hit
    // to be scaled falls through with Stream filled and source pointing to that library.
    if (Library.Name() == "Wikipedia.images" && HasExtraImages_ &&
        (as_stored || stored_w < W || stored_h < H)) {
      if (ReadFromExtraLibraries(Name, Stream, Date, &source) && as_stored)
        return SendableAsStored(kind, Stream);
    }
    // Library itself is read only when no extra library filled Stream.
    if (Stream.empty()) {
      if (!Library.ReadEntry(Index, Stream, Date)) {
        AddLine(" Error 1");
        return false;
      }
      if (as_stored) return SendableAsStored(kind, Stream);
    }
    // Pictures of the encyclopedia may be scaled to any size; elsewhere only to the sizes the
    // server wrote into its own pages.
    if (Library.Name().find("ikipedia") == std::string::npos &&
        ImageCheckValue(Library.EntryName(Index), W, H, Set_.ImageCheckKey) != Vid) {
      // This check is reached only on the way to scaling, since every as-stored path has returned
      // already. The substring "ikipedia" matches names in either case of its first letter.
      AddFormat(" Error 3: w=%d h=%d vid=%d", W, H, Vid);
      Stream.clear();
      return false;
    }
  } catch (const std::exception&) {
    // Any std::exception thrown while reading the entry's type, properties or bytes ends here.
    AddLine(" Error 2");
    Stream.clear();
    return false;
  }
  // Scale runs outside the try block, so exceptions from it reach the caller.
  const bool scaled = Scale(kind, W, H, Stream);
  if (!scaled) Stream.clear();
  // ScaledFrom is set only after a successful scaling, never for a picture sent as stored.
  if (scaled && ScaledFrom) *ScaledFrom = source;
  return scaled;
}

bool TQuorServerImages::Scale(std::uint8_t Kind, int W, int H, std::string& Stream) {
  // Oversized requests are refused before waiting for a slot; the check is repeated once a missing
  // side has been derived.
  if (W > MaxScaledSide || H > MaxScaledSide) {
    AddFormat(" Error 4: w=%d h=%d", W, H);
    return false;
  }
  // Reading a header can cost as much as scaling (the decoders read what precedes the pixels),
  // so it waits for a slot too.
  TJobSlot slot(Jobs_);
  RImageInfo info;
  std::string error;
  if (!ReadImageInfo(Stream, info, error)) {
    LogDecodeFailure(error);
    return false;
  }
  // These bounds come from the header alone, so an oversized picture is refused before any pixel
  // is decoded; HeldBytes covers the coefficients a progressive JPEG keeps.
  if (info.Width < 1 || info.Height < 1 ||
      static_cast<std::int64_t>(info.Width) * info.Height > MaxSourcePixels) {
    AddFormat(" Error 4: picture of %d x %d pixels", info.Width, info.Height);
    return false;
  }
  if (info.RowBytes() > MaxSourceRowBytes) {
    AddFormat(" Error 4: picture of %d x %d pixels, %lld bytes a row", info.Width, info.Height,
              static_cast<long long>(info.RowBytes()));
    return false;
  }
  if (info.HeldBytes > MaxSourceBytes) {
    AddFormat(" Error 4: picture of %d x %d pixels, %lld bytes to decode", info.Width, info.Height,
              static_cast<long long>(info.HeldBytes));
    return false;
  }
  // DeliverImage sends a request with both sides non-positive as stored, so from there at most one
  // side is derived here.
  if (W <= 0) W = DerivedSide(H, info.Width, info.Height);
  if (H <= 0) H = DerivedSide(W, info.Height, info.Width);
  if (W > MaxScaledSide || H > MaxScaledSide) {
    AddFormat(" Error 4: w=%d h=%d", W, H);
    return false;
  }
  std::string scaled;
  // GIF and icon kinds give ifUnknown, which ScaleImage refuses; DeliverImage sends those kinds as
  // stored instead.
  if (!ScaleImage(Stream, W, H, EncoderOf(Kind), scaled, error)) {
    LogDecodeFailure(error);
    return false;
  }
  // Stream is replaced only on success; on failure the original bytes stay, and DeliverImage
  // clears them.
  Stream = std::move(scaled);
  return true;
}

}  // namespace quor
