// Captcha pictures of five-digit codes, the table of spent keys and the tries per client. The
// code of a key is a keyed hash of the key, so nothing is stored per visitor: the form carries the
// key, the picture shows its code, and the answer is checked against the same hash. Every server
// that shares the secret accepts the same codes; only the set of spent keys and the count of
// tries belong to one process.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "mail/QuorTryLimiter.h"

namespace quor {

inline constexpr int CaptchaKeyCount = 100000;  // keys and codes are 0..99999
inline constexpr int CaptchaWidth = 200;
inline constexpr int CaptchaHeight = 80;
inline constexpr int DefaultCaptchaTriesPerMinute = 5;

enum class TCaptchaCheck {
  Accepted,      // the right code for an unspent key; the key is now spent
  Refused,       // a wrong code or a key spent before; the key is spent now
  TooManyTries,  // the client has no tries left this minute; nothing was checked or spent
};

// Thread-safe: any number of request threads may call every operation at once.
class TUniqueCaptchas {
 public:
  // Secret is the key of the code hash; empty draws a random one, so codes of this instance
  // are valid only until it ends. Each client address may answer TriesPerMinute times a minute.
  explicit TUniqueCaptchas(std::string Secret, int TriesPerMinute = DefaultCaptchaTriesPerMinute);
  TUniqueCaptchas(const TUniqueCaptchas&) = delete;
  TUniqueCaptchas& operator=(const TUniqueCaptchas&) = delete;

  // A random unspent key; the key stays unspent until CheckAndConsume is asked about it. When
  // every key is spent, the table starts again (logged).
  int NewKey();
  // The code of Key, 0..99999; mode 1 hashes the key's absolute value modulo 100000, every other
  // mode the key's decimal text. The same for every call and every instance with this secret.
  int CodeFor(std::int64_t Key, int Mode) const;
  // True when key Key modulo 100000 is unspent and Code is its code. Any answer, right or
  // wrong, spends the key in the same step as the test, so a key gets exactly one answer and a
  // code cannot be guessed on one picture. Negative keys are refused and spend nothing.
  bool CheckAndConsume(std::int64_t Key, int Code, int Mode);
  // One answer from ClientAddress: counted against the address's tries (TTryLimiter), then
  // CheckAndConsume. Past the limit nothing is checked and the key stays unspent.
  TCaptchaCheck CheckAnswer(std::string_view ClientAddress, std::int64_t Key, int Code, int Mode);

 private:
  std::string Secret_;
  std::mutex Lock_;  // guards Used_, UsedCount_ and Random_
  std::vector<std::uint8_t> Used_;
  int UsedCount_ = 0;
  std::mt19937 Random_;
  TTryLimiter Tries_;
};

// One captcha picture, 200 x 80 pixels of RGB; one per request.
class TCaptcha {
 public:
  // Seed of the picture's random distortions (placement, fonts, colours, lens); none draws one.
  explicit TCaptcha(const TUniqueCaptchas& Captchas, std::optional<std::uint32_t> Seed = {});

  // Draws the five digits of the key's code, each twice, in varying fonts, sizes, colours and
  // places, on white. Thread-safe across instances.
  void Draw(std::int64_t Key, int Mode);
  // Distorts the picture (a lens at a random place, a blur and a relief filter) and returns it
  // as JPEG; nullopt when encoding fails (logged).
  std::optional<std::string> EncodeJpeg();

  // RGB bytes, row by row from the top.
  const std::vector<std::uint8_t>& Bitmap() const { return Bitmap_; }

 private:
  int Jitter(int n);
  void DrawCharacter(char Digit, int SizeInPoints, int X, int Y, const std::array<int, 3>& Colour);
  void ApplyLens(int CentreX, int CentreY, double Refraction);
  void Convolve(const std::array<int, 9>& Weights, int Divisor);

  const TUniqueCaptchas& Captchas_;
  std::mt19937 Random_;
  std::vector<std::uint8_t> Bitmap_;
};

}  // namespace quor
