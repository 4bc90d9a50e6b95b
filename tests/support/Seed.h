// The seed of a randomised test: the environment variable QUOR_TEST_SEED when set, so that a run
// can be repeated exactly, else a fresh random one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quor::test {

// Reads or draws the seed, prints "QUOR_TEST_SEED=<seed> to repeat", records it as the test's
// property QUOR_TEST_SEED and adds that line to every failure message while the object lives.
class TTestSeed {
 public:
  TTestSeed();
  TTestSeed(const TTestSeed&) = delete;
  TTestSeed& operator=(const TTestSeed&) = delete;

  std::uint32_t Value() const { return Value_; }
  operator std::uint32_t() const { return Value_; }

 private:
  static std::uint32_t Choose();

  std::uint32_t Value_;
  ::testing::ScopedTrace Trace_;
};

}  // namespace quor::test
