/*
 * Chooses and announces the seed; Value_ is initialised before Trace_ because members initialise
 * in declaration order, and Trace_'s message uses it.
 */
#include "tests/support/Seed.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

namespace quor::test {

std::uint32_t TTestSeed::Choose() {
  const char* given = std::getenv("QUOR_TEST_SEED");
  if (given != nullptr && *given != '\0') {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(given, &end, 10);
    // Rejects trailing characters such as "12x", values above 4294967295 or beyond strtoull's
    // range, and a leading minus, which strtoull would otherwise accept and wrap.
    if (errno == 0 && *end == '\0' && *given != '-' &&
        value <= std::numeric_limits<std::uint32_t>::max())
      return static_cast<std::uint32_t>(value);
    // A mistyped seed must not quietly turn into a random run.
    ADD_FAILURE() << "QUOR_TEST_SEED=" << given << " is not a number from 0 to 4294967295";
  }
  return std::random_device{}();
}

TTestSeed::TTestSeed()
    : Value_(Choose()),
      Trace_(__FILE__, __LINE__, "QUOR_TEST_SEED=" + std::to_string(Value_) + " to repeat") {
  std::printf("QUOR_TEST_SEED=%u to repeat\n", static_cast<unsigned>(Value_));
  // Flushed so the line shows even when the test then crashes.
  std::fflush(stdout);
  ::testing::Test::RecordProperty("QUOR_TEST_SEED", std::to_string(Value_));
}

}  // namespace quor::test
