#include "images/QuorImageCodec.h"

#include <vips/vips.h>
// Not part of vips.h, and needs it first.
#include <vips/vector.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "text/ZZZLog.h"

// libvips is called through its C interface: the C++ one reads the process-wide error buffer
// unlocked whenever an operation fails, while other threads may be writing to it.
namespace quor {
namespace {

// Loaders by class name. Blocking a class blocks its subclasses (the buffer, file and source
// forms), so the three families are unblocked after all loaders were blocked.
constexpr const char* AllowedLoaders[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",
                                          "VipsForeignLoadTiff"};

TImageFormat FormatOfLoader(std::string_view Loader) {
  if (Loader.starts_with("VipsForeignLoadJpeg")) return TImageFormat::ifJpeg;
  if (Loader.starts_with("VipsForeignLoadPng")) return TImageFormat::ifPng;
  if (Loader.starts_with("VipsForeignLoadTiff")) return TImageFormat::ifTiff;
  return TImageFormat::ifUnknown;
}

const char* SuffixOf(TImageFormat Format) {
  switch (Format) {
    case TImageFormat::ifJpeg:
      return ".jpg";
    case TImageFormat::ifPng:
      return ".png";
    case TImageFormat::ifTiff:
      return ".tif";
    default:
      return nullptr;
  }
}

// libvips keeps its messages in one process-wide buffer; the copy is taken and the buffer
// cleared under libvips' own lock, so the next failure reports only its own (or, when two fail
// at once, both).
std::string TakeVipsError(const char* Fallback) {
  char* copy = vips_error_buffer_copy();
  std::string text = copy != nullptr ? copy : "";
  g_free(copy);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? Fallback : text;
}

struct TUnref {
  void operator()(VipsImage* Image) const { g_object_unref(Image); }
};
using TImage = std::unique_ptr<VipsImage, TUnref>;

// Memory that libvips allocated with g_malloc.
struct TGFree {
  void operator()(void* Memory) const { g_free(Memory); }
};
using TGMemory = std::unique_ptr<void, TGFree>;

// The bytes a decoder is given: a PNG without its ancillary chunks (held in Scratch), anything
// else as it is.
std::string_view DecoderBytes(std::string_view Bytes, std::string& Scratch) {
  if (SniffImageFormat(Bytes) != TImageFormat::ifPng) return Bytes;
  Scratch = StripPngChunks(Bytes);
  return Scratch;
}

void DropLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

bool InitImageCodecs() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    if (VIPS_INIT("quorserver") != 0) {
      AddFormat("! Image codecs not available: %s", TakeVipsError("vips_init failed").c_str());
      return;
    }
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    vips_vector_set_enabled(FALSE);
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, DropLogMessage, nullptr);
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : AllowedLoaders) vips_operation_block_set(loader, FALSE);
    started = true;
  });
  return started;
}

bool ReadImageInfo(std::string_view Bytes, RImageInfo& Info, std::string& Error) {
  Info = RImageInfo();
  std::string scratch;
  const std::string_view bytes = DecoderBytes(Bytes, scratch);
  if (bytes.empty()) {
    Error = "empty picture";
    return false;
  }
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  if (loader == nullptr) {
    Error = TakeVipsError("unknown picture format");
    return false;
  }
  const TImageFormat format = FormatOfLoader(loader);
  if (format == TImageFormat::ifUnknown) {
    Error = std::string("picture format not allowed: ") + loader;
    return false;
  }
  // Opening reads the header only; the pixels stay undecoded.
  const TImage image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
  if (!image) {
    Error = TakeVipsError("unreadable picture header");
    return false;
  }
  Info.Format = format;
  Info.Width = vips_image_get_width(image.get());
  Info.Height = vips_image_get_height(image.get());
  Info.Bands = vips_image_get_bands(image.get());
  Info.BytesPerBand = static_cast<int>(vips_format_sizeof(vips_image_get_format(image.get())));
  Info.HeldBytes = Info.DecodedBytes();
  // A progressive JPEG keeps every DCT coefficient until its last scan; at 4:2:0 the two chroma
  // channels have a quarter of the samples each.
  int multiscan = 0;
  if (format == TImageFormat::ifJpeg && vips_image_get_typeof(image.get(), "jpeg-multiscan") != 0 &&
      vips_image_get_int(image.get(), "jpeg-multiscan", &multiscan) == 0 && multiscan != 0) {
    const char* subsample = nullptr;
    const bool halved =
        vips_image_get_typeof(image.get(), "jpeg-chroma-subsample") != 0 &&
        vips_image_get_string(image.get(), "jpeg-chroma-subsample", &subsample) == 0 &&
        subsample != nullptr && std::string_view(subsample) == "4:2:0";
    const std::int64_t pixels = std::int64_t{Info.Width} * Info.Height;
    Info.HeldBytes = halved ? pixels * 2 * (4 + Info.Bands - 1) / 4 : pixels * 2 * Info.Bands;
  }
  return true;
}

bool ScaleImage(std::string_view Bytes, int Width, int Height, TImageFormat Format,
                std::string& Out, std::string& Error) {
  Out.clear();
  const char* suffix = SuffixOf(Format);
  if (suffix == nullptr || Width < 1 || Height < 1) {
    Error = "no encoder for this format or size";
    return false;
  }
  std::string scratch;
  const std::string_view bytes = DecoderBytes(Bytes, scratch);
  // The thumbnail path shrinks JPEG while decoding and resamples the rest with the resize
  // default, the Lanczos-3 kernel; "force" gives exactly the requested size. libvips only reads
  // the bytes, and the image is finished before they go.
  VipsImage* scaled = nullptr;
  if (vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), &scaled, Width, "height",
                            Height, "size", VIPS_SIZE_FORCE, nullptr) != 0) {
    Error = TakeVipsError("picture not scaled");
    return false;
  }
  TImage image(scaled);
  if (Format == TImageFormat::ifJpeg && vips_image_hasalpha(image.get())) {
    VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
    VipsImage* flat = nullptr;
    const int failed = vips_flatten(image.get(), &flat, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (failed != 0) {
      Error = TakeVipsError("picture not flattened");
      return false;
    }
    image.reset(flat);
  }
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_image_write_to_buffer(image.get(), suffix, &buffer, &length, "strip", TRUE, nullptr) !=
      0) {
    Error = TakeVipsError("picture not encoded");
    return false;
  }
  const TGMemory encoded(buffer);
  Out.assign(static_cast<const char*>(buffer), length);
  return true;
}

bool RenderText(const char* Text, const std::string& Font, RTextMask& Mask, std::string& Error) {
  Mask = RTextMask();
  VipsImage* text = nullptr;
  if (vips_text(&text, Text, "font", Font.c_str(), nullptr) != 0) {
    Error = TakeVipsError("text not drawn");
    return false;
  }
  const TImage image(text);
  int left = 0, top = 0;
  if (vips_image_get_typeof(image.get(), "xoffset") != 0)
    (void)vips_image_get_int(image.get(), "xoffset", &left);
  if (vips_image_get_typeof(image.get(), "yoffset") != 0)
    (void)vips_image_get_int(image.get(), "yoffset", &top);
  std::size_t size = 0;
  const TGMemory pixels(vips_image_write_to_memory(image.get(), &size));
  if (!pixels) {
    Error = TakeVipsError("text not drawn");
    return false;
  }
  const int width = vips_image_get_width(image.get());
  const int height = vips_image_get_height(image.get());
  const std::size_t needed = static_cast<std::size_t>(width) * height;
  if (vips_image_get_bands(image.get()) != 1 || size < needed) {
    Error = "text mask of an unexpected layout";
    return false;
  }
  const auto* coverage = static_cast<const std::uint8_t*>(pixels.get());
  Mask.Coverage.assign(coverage, coverage + needed);
  Mask.Width = width;
  Mask.Height = height;
  Mask.Left = left;
  Mask.Top = top;
  return true;
}

bool EncodeRgbAsJpeg(std::span<const std::uint8_t> Rgb, int Width, int Height, std::string& Out,
                     std::string& Error) {
  Out.clear();
  const std::size_t needed = static_cast<std::size_t>(std::max(Width, 0)) * std::max(Height, 0) * 3;
  if (needed == 0 || Rgb.size() < needed) {
    Error = "too few pixels for the picture size";
    return false;
  }
  const TImage image(
      vips_image_new_from_memory(Rgb.data(), needed, Width, Height, 3, VIPS_FORMAT_UCHAR));
  if (!image) {
    Error = TakeVipsError("picture not made");
    return false;
  }
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_image_write_to_buffer(image.get(), ".jpg", &buffer, &length, nullptr) != 0) {
    Error = TakeVipsError("picture not encoded");
    return false;
  }
  const TGMemory encoded(buffer);
  Out.assign(static_cast<const char*>(buffer), length);
  return true;
}

}  // namespace quor
