// Dates in tests: a UTC time from its fields, and a fixture that runs a test in a time zone far
// from UTC, so that HTTP dates are seen not to depend on the machine's zone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "containers/ZZZDate.h"

namespace quor::test {

inline TDateTime Utc(int Year, unsigned Month, unsigned Day, int Hour, int Minute, int Second) {
  using namespace std::chrono;
  return sys_days{year{Year} / Month / Day} + hours{Hour} + minutes{Minute} + seconds{Second};
}

// Runs each test with TZ set nine hours east of UTC.
class TFarTimeZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* Old = std::getenv("TZ");
    if (Old != nullptr) OldTz_ = Old;
    setenv("TZ", "XXX-9", 1);
    tzset();
  }
  void TearDown() override {
    if (OldTz_) {
      setenv("TZ", OldTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> OldTz_;
};

}  // namespace quor::test
