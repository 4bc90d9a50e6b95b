// The tries per client address, on a clock of the test's own.
#include "mail/QuorTryLimiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/LogCapture.h"

namespace quor::test {
namespace {

using namespace std::chrono_literals;
const TTryLimiter::TClock::time_point T0 = TTryLimiter::TClock::now();

TEST(TryLimiter, TheBudgetRefillsOverAMinute) {
  TTryLimiter limiter(5);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.Try("192.0.2.1", T0)) << i;
  EXPECT_FALSE(limiter.Try("192.0.2.1", T0));
  // Refused tries count for nothing: hammering does not put the next one off.
  for (auto t = 1s; t < 12s; t += 1s) EXPECT_FALSE(limiter.Try("192.0.2.1", T0 + t)) << t.count();
  EXPECT_TRUE(limiter.Try("192.0.2.1", T0 + 12s));  // one try per 60 / 5 seconds
  EXPECT_FALSE(limiter.Try("192.0.2.1", T0 + 13s));
  EXPECT_TRUE(limiter.Try("192.0.2.1", T0 + 24s));
  // A minute after its last try the address has its whole budget again.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.Try("192.0.2.1", T0 + 84s)) << i;
  EXPECT_FALSE(limiter.Try("192.0.2.1", T0 + 84s));
  // At most TriesPerMinute at once; one try a minute is the least.
  TTryLimiter one(0);
  EXPECT_TRUE(one.Try("a", T0));
  EXPECT_FALSE(one.Try("a", T0 + 59s));
  EXPECT_TRUE(one.Try("a", T0 + 60s));
}

TEST(TryLimiter, AddressesAreCountedApartByTheirNetwork) {
  const struct {
    const char* Address;
    const char* Group;
  } rows[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"::ffff:192.0.2.1", "192.0.2.1"},  // an IPv4 peer on a dual-stack socket
      {"2001:db8:1:2::1", "2001:0DB8:0001:0002::/64"},
      {"2001:DB8:1:2:ffff:ffff:ffff:ffff", "2001:0DB8:0001:0002::/64"},
      {"2001:db8:1:3::1", "2001:0DB8:0001:0003::/64"},
      {"::1", "0000:0000:0000:0000::/64"},
      {"", ""},
      {"kein-name", "kein-name"},
      {"192.0.2.1 ", "192.0.2.1 "},  // no address: counted as it is
  };
  for (const auto& row : rows) EXPECT_EQ(TryLimitGroup(row.Address), row.Group) << row.Address;
  EXPECT_EQ(TryLimitGroup(std::string(300, 'x')), std::string(64, 'x'));

  TTryLimiter limiter(2);
  EXPECT_TRUE(limiter.Try("2001:db8:1:2::1", T0));
  EXPECT_TRUE(limiter.Try("2001:db8:1:2::2", T0));
  EXPECT_FALSE(limiter.Try("2001:db8:1:2::3", T0));  // the same /64
  EXPECT_TRUE(limiter.Try("2001:db8:1:3::1", T0));
  EXPECT_TRUE(limiter.Try("192.0.2.1", T0));
  EXPECT_TRUE(limiter.Try("192.0.2.1", T0));
  EXPECT_FALSE(limiter.Try("::ffff:192.0.2.1", T0));
  EXPECT_TRUE(limiter.Try("192.0.2.2", T0));
}

TEST(TryLimiter, TheTableOfAddressesIsBounded) {
  TTryLimiter limiter(5, 3);
  for (const char* address : {"192.0.2.1", "192.0.2.2", "192.0.2.3"})
    EXPECT_TRUE(limiter.Try(address, T0));
  EXPECT_TRUE(limiter.Try("192.0.2.2", T0 + 30s));
  // Full: a new address waits (one log line however many wait), known ones keep their tries.
  LogMark mark;
  EXPECT_FALSE(limiter.Try("192.0.2.4", T0 + 59s));
  EXPECT_FALSE(limiter.Try("192.0.2.5", T0 + 59s));
  EXPECT_EQ(mark.Lines(),
            std::vector<std::string>{
                "! Captcha tries: 3 addresses within a minute; further ones must wait"});
  EXPECT_TRUE(limiter.Try("192.0.2.1", T0 + 59s));
  EXPECT_EQ(limiter.AddressCount(T0 + 59s), 3u);
  // A minute after their last try, entries leave the table and make room.
  EXPECT_EQ(limiter.AddressCount(T0 + 60s), 2u);  // 192.0.2.3
  EXPECT_TRUE(limiter.Try("192.0.2.4", T0 + 60s));
  EXPECT_EQ(limiter.AddressCount(T0 + 119s), 1u);  // 192.0.2.4
  EXPECT_EQ(limiter.AddressCount(T0 + 120s), 0u);

  // The default bound holds against a flood of addresses.
  TTryLimiter flooded(5);
  int allowed = 0;
  for (int i = 0; i < 3 * static_cast<int>(DefaultTryLimiterAddresses); ++i) {
    allowed += flooded.Try("10." + std::to_string(i >> 16) + "." + std::to_string(i >> 8 & 255) +
                               "." + std::to_string(i & 255),
                           T0 + i * 1ms);
  }
  EXPECT_EQ(allowed, static_cast<int>(DefaultTryLimiterAddresses));
  EXPECT_EQ(flooded.AddressCount(T0 + 30s), DefaultTryLimiterAddresses);
}

TEST(TryLimiter, ConcurrentTriesAreCountedOnce) {
  TTryLimiter limiter(40);
  std::atomic<int> allowed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) allowed += limiter.Try("192.0.2.1", T0) ? 1 : 0;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(allowed, 40);
}

}  // namespace
}  // namespace quor::test
