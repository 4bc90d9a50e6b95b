// How often one client may answer the captcha: a budget of tries per client address that refills
// over a minute, in a table of bounded size. It belongs to one process; servers that share the
// captcha secret count their tries apart.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quor {

// Addresses that may be counted at once; beyond it, new addresses wait until old entries expire.
inline constexpr std::size_t DefaultTryLimiterAddresses = 10000;

// Thread-safe: any number of request threads may call every operation at once.
class TTryLimiter {
 public:
  using TClock = std::chrono::steady_clock;

  // TriesPerMinute (at least 1) tries at once, then one more every 60 / TriesPerMinute seconds.
  explicit TTryLimiter(int TriesPerMinute, std::size_t MaxAddresses = DefaultTryLimiterAddresses);
  TTryLimiter(const TTryLimiter&) = delete;
  TTryLimiter& operator=(const TTryLimiter&) = delete;

  // Counts one try of Address at Now and says whether it may go ahead; a refused try is not
  // counted. IPv6 addresses count by their /64 network (one subscriber's share), IPv4-mapped
  // ones as the IPv4 address. When MaxAddresses addresses tried within the last minute, a new
  // address is refused (logged once until there is room again). A Now before one seen earlier
  // (threads that read the clock in another order) counts as that earlier one.
  bool Try(std::string_view Address, TClock::time_point Now = TClock::now());

  // Addresses in the table at Now: those with a counted try within the last minute.
  std::size_t AddressCount(TClock::time_point Now = TClock::now());

 private:
  struct TEntry {
    std::string Group;
    TClock::time_point Allowed;  // when the budget is full again; a try is due Interval_ later
    TClock::time_point Counted;  // the last counted try
  };
  void Expire(TClock::time_point Now);

  const TClock::duration Interval_;  // the refill time of one try
  const TClock::duration Burst_;     // how far Allowed may run ahead of the present
  const std::size_t MaxAddresses_;
  std::mutex Lock_;            // guards everything below
  std::list<TEntry> Entries_;  // by the time of their last counted try, oldest first
  std::unordered_map<std::string_view, std::list<TEntry>::iterator> Index_;  // keys: Group
  TClock::time_point Latest_{};  // the latest Now so far; the list order relies on it
  bool FullLogged_ = false;
};

// The text the tries of Address are counted under (see TTryLimiter::Try).
std::string TryLimitGroup(std::string_view Address);

}  // namespace quor
