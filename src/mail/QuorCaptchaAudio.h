// The spoken alternative of a captcha picture: its digits read out in German as a WAV file, for
// readers who cannot see the picture.
#pragma once

#include <optional>
#include <string>

namespace quor {

// The five digits of Code (0..99999, with leading zeros) spoken one by one by espeak-ng's
// German voice, as a WAV file. No value when the speech program is missing or fails (logged).
// The digits are the only text handed to the program, as an argument of its own: no shell runs.
std::optional<std::string> SpeakCaptcha(int Code);

}  // namespace quor
