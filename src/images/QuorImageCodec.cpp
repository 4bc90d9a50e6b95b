#include "images/QuorImageCodec.h"

#include <vips/vips8>

#include <memory>
#include <mutex>

#include "text/ZZZLog.h"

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

// libvips keeps its messages in one process-wide buffer; take them out so the next failure
// reports only its own.
std::string TakeVipsError(const char* Fallback) {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? Fallback : text;
}

// A blob that lends Bytes to libvips without copying them; Bytes must outlive every image
// made from it, which holds here because each image is finished before the call returns.
struct TBlobUnref {
  void operator()(VipsBlob* Blob) const { vips_area_unref(VIPS_AREA(Blob)); }
};
using TBorrowedBlob = std::unique_ptr<VipsBlob, TBlobUnref>;

TBorrowedBlob BorrowBytes(std::string_view Bytes) {
  return TBorrowedBlob(vips_blob_new(nullptr, Bytes.data(), Bytes.size()));
}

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
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : AllowedLoaders) vips_operation_block_set(loader, FALSE);
    started = true;
  });
  return started;
}

bool ReadImageInfo(std::string_view Bytes, RImageInfo& Info, std::string& Error) {
  Info = RImageInfo();
  if (Bytes.empty()) {
    Error = "empty picture";
    return false;
  }
  const char* loader = vips_foreign_find_load_buffer(Bytes.data(), Bytes.size());
  if (loader == nullptr) {
    Error = TakeVipsError("unknown picture format");
    return false;
  }
  const TImageFormat format = FormatOfLoader(loader);
  if (format == TImageFormat::ifUnknown) {
    Error = std::string("picture format not allowed: ") + loader;
    return false;
  }
  try {
    // Opening reads the header only; the pixels stay undecoded.
    const vips::VImage image = vips::VImage::new_from_buffer(Bytes.data(), Bytes.size(), "");
    Info.Format = format;
    Info.Width = image.width();
    Info.Height = image.height();
    return true;
  } catch (const vips::VError& e) {
    Error = TakeVipsError(e.what());
    return false;
  }
}

bool ScaleImage(std::string_view Bytes, int Width, int Height, TImageFormat Format,
                std::string& Out, std::string& Error) {
  Out.clear();
  const char* suffix = SuffixOf(Format);
  if (suffix == nullptr || Width < 1 || Height < 1) {
    Error = "no encoder for this format or size";
    return false;
  }
  try {
    const TBorrowedBlob blob = BorrowBytes(Bytes);
    // The thumbnail path shrinks JPEG while decoding and resamples the rest with the resize
    // default, the Lanczos-3 kernel; "force" gives exactly the requested size.
    vips::VImage image = vips::VImage::thumbnail_buffer(
        blob.get(), Width,
        vips::VImage::option()->set("height", Height)->set("size", VIPS_SIZE_FORCE));
    if (Format == TImageFormat::ifJpeg && image.has_alpha()) {
      image = image.flatten(vips::VImage::option()->set("background", std::vector<double>{255}));
    }
    void* buffer = nullptr;
    std::size_t length = 0;
    image.write_to_buffer(suffix, &buffer, &length, vips::VImage::option()->set("strip", true));
    Out.assign(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return true;
  } catch (const vips::VError& e) {
    Error = TakeVipsError(e.what());
  } catch (const std::exception& e) {
    Error = e.what();
  }
  Out.clear();
  return false;
}

}  // namespace quor
