#include "mail/ZZZCaptchas.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cmath>

#include "images/QuorImageCodec.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

constexpr int BaseSize = 50;  // character cell height in points
constexpr int Spacing = 40;   // pixels from one character to the next
constexpr int JitterX = 5;
constexpr int JitterY = 10;

// Fontconfig substitutes these with metric-compatible or look-alike faces where the originals
// are not installed (Liberation Sans and Mono, Comic Neue, DejaVu Serif).
constexpr const char* Fonts[] = {"Arial", "Courier New", "Comic Sans MS", "Georgia"};

std::string RandomSecret() {
  std::string secret(32, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(secret.data()), 32) != 1) {
    // Without the system's random source, std::random_device serves.
    std::random_device device;
    for (char& c : secret) c = static_cast<char>(device());
  }
  return secret;
}

std::uint8_t ClampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Read by LeakSanitizer in the sanitizer build of every program that draws captchas. libvips
// draws text through pango, whose font map lives as long as the process; fontconfig keeps the
// patterns of every font opened for it and links them through offsets that LeakSanitizer cannot
// follow, so they look unreferenced at exit. Their amount is bounded by the distinct fonts and
// sizes (measured flat from 40 to 2,000 captcha characters): nothing grows per request, and
// allocations outside fontconfig stay checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

TUniqueCaptchas::TUniqueCaptchas(std::string Secret, int TriesPerMinute)
    : Secret_(Secret.empty() ? RandomSecret() : std::move(Secret)),
      Used_(CaptchaKeyCount, 0),
      Random_(std::random_device{}()),
      Tries_(TriesPerMinute) {}

int TUniqueCaptchas::NewKey() {
  std::lock_guard<std::mutex> guard(Lock_);
  if (UsedCount_ >= CaptchaKeyCount) {
    AddLine("  Every captcha key was used; the table of used keys starts again");
    std::fill(Used_.begin(), Used_.end(), 0);
    UsedCount_ = 0;
  }
  std::uniform_int_distribution<int> any_key(0, CaptchaKeyCount - 1);
  // Random tries find a free key quickly unless the table is nearly full; then one of the free
  // keys, each as likely as the others.
  for (int tries = 0; tries < 64; ++tries) {
    const int key = any_key(Random_);
    if (Used_[key] == 0) return key;
  }
  int nth = std::uniform_int_distribution<int>(0, CaptchaKeyCount - UsedCount_ - 1)(Random_);
  for (int key = 0; key < CaptchaKeyCount; ++key) {
    if (Used_[key] == 0 && nth-- == 0) return key;
  }
  return 0;  // not reached: UsedCount_ counts the spent keys
}

int TUniqueCaptchas::CodeFor(std::int64_t Key, int Mode) const {
  const std::string message = Mode == 1 ? "1:" + std::to_string(std::abs(Key) % CaptchaKeyCount)
                                        : "0:" + std::to_string(Key);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), Secret_.data(), static_cast<int>(Secret_.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
           &length) == nullptr ||
      length < 8) {
    AddLine("! Captcha code could not be computed");
    return -1;  // matches no typed code
  }
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | digest[i];
  return static_cast<int>(value % CaptchaKeyCount);
}

bool TUniqueCaptchas::CheckAndConsume(std::int64_t Key, int Code, int Mode) {
  if (Key < 0) return false;
  const int k = static_cast<int>(Key % CaptchaKeyCount);
  const bool right = Code == CodeFor(k, Mode);
  std::lock_guard<std::mutex> guard(Lock_);
  if (Used_[k] != 0) return false;
  // Spent whatever the answer: were a wrong code to keep the key, its picture could be answered
  // with every code in turn.
  Used_[k] = 1;
  ++UsedCount_;
  return right;
}

TCaptchaCheck TUniqueCaptchas::CheckAnswer(std::string_view ClientAddress, std::int64_t Key,
                                           int Code, int Mode) {
  // Keys are the client's choice, so spending them alone does not slow guessing down: each
  // guess could take a fresh key. The tries per address do.
  if (!Tries_.Try(ClientAddress)) return TCaptchaCheck::TooManyTries;
  return CheckAndConsume(Key, Code, Mode) ? TCaptchaCheck::Accepted : TCaptchaCheck::Refused;
}

TCaptcha::TCaptcha(const TUniqueCaptchas& Captchas, std::optional<std::uint32_t> Seed)
    : Captchas_(Captchas),
      Random_(Seed ? *Seed : std::random_device{}()),
      Bitmap_(static_cast<std::size_t>(CaptchaWidth) * CaptchaHeight * 3, 255) {}

int TCaptcha::Jitter(int n) { return static_cast<int>(Random_() % n) - n / 2; }

void TCaptcha::Draw(std::int64_t Key, int Mode) {
  std::fill(Bitmap_.begin(), Bitmap_.end(), 255);
  const std::string text = ZeroPad(Captchas_.CodeFor(Key, Mode), 5);
  auto random = [&](int n) { return static_cast<int>(Random_() % n); };
  for (int i = 0; i < static_cast<int>(text.size()); ++i) {
    const int size = BaseSize - Jitter(JitterY);
    const int cell = static_cast<int>(std::lround(size * 96.0 / 72.0));
    const int x = Jitter(JitterX) + i * Spacing + JitterX / 2;
    const int y = (CaptchaHeight - cell) / 2 + Jitter(JitterY);
    DrawCharacter(text[i], size, x, y, {random(256), random(256), random(256)});
    // A darker second copy, close to the first.
    DrawCharacter(text[i], BaseSize - Jitter(5), x + Jitter(10), y + Jitter(10),
                  {random(128), random(128), random(128)});
  }
}

void TCaptcha::DrawCharacter(char Digit, int SizeInPoints, int X, int Y,
                             const std::array<int, 3>& Colour) {
  if (!InitImageCodecs()) return;
  // The size is that of the character cell at 96 dpi; the em is about 0.87 of a cell.
  const int em = static_cast<int>(std::lround(SizeInPoints * 96.0 / 72.0 * 0.87));
  const std::string font = std::string(Fonts[Random_() % 4]) + " " + std::to_string(em) + "px";
  const char glyph[2] = {Digit, '\0'};
  // A coverage mask cropped to the ink; its offsets place it within the character cell.
  RTextMask mask;
  std::string error;
  if (!RenderText(glyph, font, mask, error)) {
    AddFormat("! Captcha character not drawn: %s", error.c_str());
    return;
  }
  const int left = X + mask.Left;
  const int top = Y + mask.Top;
  for (int my = 0; my < mask.Height; ++my) {
    const int by = top + my;
    if (by < 0 || by >= CaptchaHeight) continue;
    for (int mx = 0; mx < mask.Width; ++mx) {
      const int bx = left + mx;
      const int a = mask.Coverage[static_cast<std::size_t>(my) * mask.Width + mx];
      if (bx < 0 || bx >= CaptchaWidth || a == 0) continue;
      std::uint8_t* p = &Bitmap_[(static_cast<std::size_t>(by) * CaptchaWidth + bx) * 3];
      for (int c = 0; c < 3; ++c) p[c] = ClampByte((p[c] * (255 - a) + Colour[c] * a) / 255);
    }
  }
}

// A lens lying on the picture: half an ellipsoid over the ellipse that fills the picture, centred
// at (CentreX, CentreY). A ray from the viewer enters the lens surface and bends by Snell's law
// (refraction index Refraction); the point where it meets the picture is what the viewer sees.
void TCaptcha::ApplyLens(int CentreX, int CentreY, double Refraction) {
  const double a = CaptchaWidth / 2.0, b = CaptchaHeight / 2.0, c = std::max(a, b);
  const double eta = 1.0 / Refraction;
  const std::vector<std::uint8_t> source = Bitmap_;
  auto sample = [&](double sx, double sy, int channel) {
    sx = std::clamp(sx, 0.0, CaptchaWidth - 1.0);
    sy = std::clamp(sy, 0.0, CaptchaHeight - 1.0);
    const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
    const int x1 = std::min(x0 + 1, CaptchaWidth - 1), y1 = std::min(y0 + 1, CaptchaHeight - 1);
    const double fx = sx - x0, fy = sy - y0;
    auto at = [&](int x, int y) {
      return source[(static_cast<std::size_t>(y) * CaptchaWidth + x) * 3 + channel];
    };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
           (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
  };
  for (int y = 0; y < CaptchaHeight; ++y) {
    for (int x = 0; x < CaptchaWidth; ++x) {
      const double dx = x - CentreX, dy = y - CentreY;
      const double inside = 1.0 - dx * dx / (a * a) - dy * dy / (b * b);
      if (inside <= 0) continue;
      const double z = c * std::sqrt(inside);
      // Outward surface normal of the ellipsoid, normalised.
      double nx = dx / (a * a), ny = dy / (b * b), nz = z / (c * c);
      const double norm = std::sqrt(nx * nx + ny * ny + nz * nz);
      nx /= norm, ny /= norm, nz /= norm;
      // The ray travels straight down; cos of the incidence angle is nz.
      const double k = 1.0 - eta * eta * (1.0 - nz * nz);
      const double factor = eta * nz - std::sqrt(std::max(k, 0.0));
      const double tx = factor * nx, ty = factor * ny, tz = -eta + factor * nz;
      const double reach = tz < 0 ? z / -tz : 0.0;
      for (int ch = 0; ch < 3; ++ch) {
        Bitmap_[(static_cast<std::size_t>(y) * CaptchaWidth + x) * 3 + ch] =
            ClampByte(static_cast<int>(std::lround(sample(x + reach * tx, y + reach * ty, ch))));
      }
    }
  }
}

// A 3 x 3 convolution; pixels outside the picture repeat its edge.
void TCaptcha::Convolve(const std::array<int, 9>& Weights, int Divisor) {
  const std::vector<std::uint8_t> source = Bitmap_;
  for (int y = 0; y < CaptchaHeight; ++y) {
    for (int x = 0; x < CaptchaWidth; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j) {
          const int sy = std::clamp(y + j, 0, CaptchaHeight - 1);
          for (int i = -1; i <= 1; ++i) {
            const int sx = std::clamp(x + i, 0, CaptchaWidth - 1);
            sum += Weights[(j + 1) * 3 + i + 1] *
                   source[(static_cast<std::size_t>(sy) * CaptchaWidth + sx) * 3 + ch];
          }
        }
        Bitmap_[(static_cast<std::size_t>(y) * CaptchaWidth + x) * 3 + ch] =
            ClampByte(sum / Divisor);
      }
    }
  }
}

std::optional<std::string> TCaptcha::EncodeJpeg() {
  if (!InitImageCodecs()) return std::nullopt;
  const int centre_x = static_cast<int>(Random_() % CaptchaWidth);
  const int centre_y = static_cast<int>(Random_() % CaptchaHeight);
  ApplyLens(centre_x, centre_y, 1.1);
  Convolve({1, 1, 1, 1, 1, 1, 1, 1, 1}, 9);
  Convolve({-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1);
  std::string jpeg, error;
  if (!EncodeRgbAsJpeg(Bitmap_, CaptchaWidth, CaptchaHeight, jpeg, error)) {
    AddFormat("! Captcha picture not encoded: %s", error.c_str());
    return std::nullopt;
  }
  return jpeg;
}

}  // namespace quor
