// quor_media_bench: the picture and captcha work of one request, in process, without HTTP: the
// scaling of the picture named by QUOR_BENCH_PICTURE (a JPEG) to 120 x 90, the shrinking JPEG
// decode alone (the floor of that scaling: entropy decoding cannot be skipped), and one captcha
// picture drawn and encoded. Wall time, since libvips runs its pipeline on a worker thread of
// its own. scripts/bench-media.sh runs it beside the HTTP figures.
#include <benchmark/benchmark.h>
#include <vips/vips8>

#include <cstdlib>
#include <string>

#include "containers/ZZZUtilFile.h"
#include "images/QuorImageCodec.h"
#include "mail/ZZZCaptchas.h"

namespace {

const std::string& Picture() {
  static const std::string bytes = [] {
    std::string b;
    const char* path = std::getenv("QUOR_BENCH_PICTURE");
    if (path == nullptr || !quor::ReadFileToString(path, b)) b.clear();
    return b;
  }();
  return bytes;
}

void BM_ScaleJpegTo120x90(benchmark::State& State) {
  if (Picture().empty() || !quor::InitImageCodecs()) return State.SkipWithError("no picture");
  std::string out, error;
  for (auto _ : State) {
    if (!quor::ScaleImage(Picture(), 120, 90, quor::TImageFormat::ifJpeg, out, error))
      return State.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ScaleJpegTo120x90)->Unit(benchmark::kMillisecond)->UseRealTime();

// The JPEG decoder reduces by 8 while decoding; what is left is mostly Huffman decoding.
void BM_JpegDecodeShrink8(benchmark::State& State) {
  if (Picture().empty() || !quor::InitImageCodecs()) return State.SkipWithError("no picture");
  for (auto _ : State) {
    vips::VImage image =
        vips::VImage::new_from_buffer(Picture().data(), Picture().size(), "shrink=8");
    image = image.copy_memory();
    benchmark::DoNotOptimize(image.width());
  }
}
BENCHMARK(BM_JpegDecodeShrink8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptchaPicture(benchmark::State& State) {
  quor::TUniqueCaptchas captchas("bench");
  int key = 0;
  for (auto _ : State) {
    quor::TCaptcha captcha(captchas);
    captcha.Draw(key++ % 100000, 0);
    const std::optional<std::string> jpeg = captcha.EncodeJpeg();
    if (!jpeg) return State.SkipWithError("not encoded");
    benchmark::DoNotOptimize(jpeg->data());
  }
}
BENCHMARK(BM_CaptchaPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
