#include "mail/QuorTryLimiter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

constexpr std::chrono::minutes Window{1};
// Longer texts are no address the server reports; they are counted by their start.
constexpr std::size_t MaxGroupLength = 64;

}  // namespace

std::string TryLimitGroup(std::string_view Address) {
  // inet_pton needs a terminated string; an address text is short.
  char text[INET6_ADDRSTRLEN + 1];
  std::array<std::uint8_t, 16> bytes{};
  if (!Address.empty() && Address.size() < sizeof text) {
    std::memcpy(text, Address.data(), Address.size());
    text[Address.size()] = '\0';
    if (::inet_pton(AF_INET, text, bytes.data()) == 1) return text;
    if (::inet_pton(AF_INET6, text, bytes.data()) == 1) {
      constexpr std::array<std::uint8_t, 12> MappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
      if (std::equal(MappedPrefix.begin(), MappedPrefix.end(), bytes.begin())) {
        return std::to_string(bytes[12]) + "." + std::to_string(bytes[13]) + "." +
               std::to_string(bytes[14]) + "." + std::to_string(bytes[15]);
      }
      // A subscriber usually gets a whole /64 and may use any address in it.
      std::string group;
      for (int i = 0; i < 8; ++i) {
        group += HexDigits[bytes[i] >> 4];
        group += HexDigits[bytes[i] & 15];
        if (i % 2 == 1) group += ':';
      }
      return group + ":/64";
    }
  }
  return std::string(Address.substr(0, MaxGroupLength));
}

TTryLimiter::TTryLimiter(int TriesPerMinute, std::size_t MaxAddresses)
    : Interval_(std::chrono::duration_cast<TClock::duration>(Window) / std::max(1, TriesPerMinute)),
      Burst_(std::chrono::duration_cast<TClock::duration>(Window) - Interval_),
      MaxAddresses_(std::max<std::size_t>(1, MaxAddresses)) {}

void TTryLimiter::Expire(TClock::time_point Now) {
  // An entry whose last try lies a minute back has its whole budget again, like a new one.
  while (!Entries_.empty() && Entries_.front().Counted + Window <= Now) {
    Index_.erase(Entries_.front().Group);
    Entries_.pop_front();
  }
}

bool TTryLimiter::Try(std::string_view Address, TClock::time_point Now) {
  const std::string group = TryLimitGroup(Address);
  std::lock_guard<std::mutex> guard(Lock_);
  Now = std::max(Now, Latest_);
  Latest_ = Now;
  Expire(Now);
  auto found = Index_.find(group);
  if (found == Index_.end()) {
    if (Entries_.size() >= MaxAddresses_) {
      if (!FullLogged_) {
        AddFormat("! Captcha tries: %zu addresses within a minute; further ones must wait",
                  Entries_.size());
        FullLogged_ = true;
      }
      return false;
    }
    FullLogged_ = false;
    Entries_.push_back({group, Now, Now});
    found = Index_.emplace(Entries_.back().Group, std::prev(Entries_.end())).first;
  }
  // Each try moves Allowed on by one interval; it may run at most Burst_ ahead of the present.
  TEntry& entry = *found->second;
  const TClock::time_point due = std::max(entry.Allowed, Now);
  if (due - Now > Burst_) return false;
  entry.Allowed = due + Interval_;
  entry.Counted = Now;
  Entries_.splice(Entries_.end(), Entries_, found->second);
  return true;
}

std::size_t TTryLimiter::AddressCount(TClock::time_point Now) {
  std::lock_guard<std::mutex> guard(Lock_);
  Latest_ = std::max(Now, Latest_);
  Expire(Latest_);
  return Entries_.size();
}

}  // namespace quor
