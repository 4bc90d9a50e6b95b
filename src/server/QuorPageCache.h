// Finished pages kept between requests: article pages, inflated entries and scaled pictures,
// keyed by everything that shapes the body. The page result is kept (body, its gzip form,
// validators); the headers are made per request.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/QuorHttpTypes.h"
#include "server/QuorPageResult.h"

namespace quor {

class TQuorLibrary;

// A finished page result as the router made it (body and gzip form shared with the answers that
// send them), and the entry it shows (packed "A/Name"): a loose file of that name overrides it.
struct TCachedPage : TPageResult {
  TQuorLibrary* Library = nullptr;
  std::string EntryName;
};

// A bounded store with least-recently-used eviction. The keys are spread over shards, each with
// its own lock and its own share of the bound, so the workers of several cores read at once. A
// page larger than a shard's share is not kept. Safe for any number of threads.
class TQuorPageCache {
 public:
  // MaxBytes counts bodies (both forms) and keys plus a fixed allowance per page; 0 keeps nothing.
  explicit TQuorPageCache(std::size_t MaxBytes, std::size_t Shards = 8);
  TQuorPageCache(const TQuorPageCache&) = delete;
  TQuorPageCache& operator=(const TQuorPageCache&) = delete;

  // The key of a page made of its parts, each with its length before it, so no two lists of parts
  // share a key whatever bytes they hold.
  static std::string MakeKey(std::initializer_list<std::string_view> Parts);

  // The kept page of Key. Without Count the look-up stays out of the figures; the caller then
  // counts a page it uses with CountHit.
  std::optional<TCachedPage> Find(const std::string& Key, bool Count = true);
  void CountHit() { Hits_.fetch_add(1, std::memory_order_relaxed); }
  void CountMiss() { Misses_.fetch_add(1, std::memory_order_relaxed); }
  // Keeps Page under Key (replacing an older one), evicting the least recently used pages of the
  // shard until it fits.
  void Store(const std::string& Key, TCachedPage Page);
  void Clear();

  bool Enabled() const { return ShardBytes_ > 0; }
  // Hits, misses and evictions since construction; the pages and bytes kept now.
  struct TStats {
    std::uint64_t Hits = 0, Misses = 0, Evictions = 0;
    std::size_t Pages = 0, Bytes = 0;
  };
  TStats Stats() const;

 private:
  // Hash table, list and bookkeeping of a kept page: counted against the bound with the bytes.
  static constexpr std::size_t PageOverhead = 160;

  struct TItem {
    std::string Key;
    TCachedPage Page;
    std::size_t Cost = 0;
  };
  struct TShard {
    mutable std::mutex Lock;
    std::list<TItem> Order;  // most recently used first
    std::unordered_map<std::string_view, std::list<TItem>::iterator> Index;  // views into Order
    std::size_t Bytes = 0;
  };

  TShard& ShardOf(const std::string& Key);

  std::size_t ShardBytes_;
  std::vector<TShard> Shards_;
  std::atomic<std::uint64_t> Hits_{0}, Misses_{0}, Evictions_{0};
};

// The key of the page a library's entry route gives for Request: the path (which names the
// library) and the parameters that shape the page or picture. Empty when the request carries any
// other parameter: such pages are made anew every time.
std::string EntryPageKey(const TQuorHttpRequest& Request);

}  // namespace quor
