// Dates in tests: a UTC time from its fields, and a fixture that runs a test in a time zone far
// from UTC, so that HTTP dates are seen not to depend on the machine's zone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "containers/ZZZDate.h"
#include "tests/support/ScopedSetting.h"

namespace quor::test {

inline TDateTime Utc(int Year, unsigned Month, unsigned Day, int Hour, int Minute, int Second) {
  using namespace std::chrono;
  return sys_days{year{Year} / Month / Day} + hours{Hour} + minutes{Minute} + seconds{Second};
}

// Runs each test with TZ set nine hours east of UTC.
class TFarTimeZone : public ::testing::Test {
 private:
  TScopedEnv Tz_{"TZ", "XXX-9"};
};

}  // namespace quor::test
