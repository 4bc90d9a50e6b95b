/*
 * Implements the sharded least-recently-used page cache: a key hashes to one shard, whose mutex
 * guards a list ordered most recently used first, an index of string views into that list's keys,
 * and the shard's byte total. Find moves a hit to the front and copies it out, while Store
 * replaces a same-key item and evicts from the back until the new cost fits. Removed items are
 * spliced into local lists, so their pages are freed after the lock is released.
 */
#include "server/QuorPageCache.h"

#include <algorithm>
#include <functional>

#include "server/QuorHttpMessage.h"
#include "text/ZZZStrings.h"

namespace quor {

// Shards of 0 counts as 1, and the bound is split evenly with the remainder dropped: 1000 bytes
// over 8 shards gives 125 each.
TQuorPageCache::TQuorPageCache(std::size_t MaxBytes, std::size_t Shards)
    : ShardBytes_(MaxBytes / std::max<std::size_t>(Shards, 1)),
      Shards_(std::max<std::size_t>(Shards, 1)) {}

std::string TQuorPageCache::MakeKey(std::initializer_list<std::string_view> Parts) {
  std::size_t size = 0;
  // The 8 extra bytes per part cover the length digits and colon; {"/a", "de"} gives "2:/a2:de".
  for (std::string_view part : Parts) size += part.size() + 8;
  std::string key;
  key.reserve(size);
  for (std::string_view part : Parts) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
  }
  return key;
}

TQuorPageCache::TShard& TQuorPageCache::ShardOf(const std::string& Key) {
  // The low bits pick the bucket inside the shard's table; the shard takes higher ones.
  return Shards_[(std::hash<std::string_view>{}(Key) >> 24) % Shards_.size()];
}

std::optional<TCachedPage> TQuorPageCache::Find(const std::string& Key, bool Count) {
  if (!Enabled()) return std::nullopt;
  TShard& shard = ShardOf(Key);
  {
    std::lock_guard lock(shard.Lock);
    const auto found = shard.Index.find(Key);
    if (found != shard.Index.end()) {
      // A splice keeps the node and its key in place, so the index's view and iterator stay valid.
      shard.Order.splice(shard.Order.begin(), shard.Order, found->second);
      // The copy is made while the lock is held, so a concurrent Store cannot free the item during
      // it.
      TCachedPage page = found->second->Page;
      if (Count) CountHit();
      return page;
    }
  }
  if (Count) Misses_.fetch_add(1, std::memory_order_relaxed);
  return std::nullopt;
}

void TQuorPageCache::Store(const std::string& Key, TCachedPage Page) {
  if (!Page.Body) return;
  const std::size_t cost =
      Page.Body->size() + (Page.Gzip ? Page.Gzip->size() : 0) + Key.size() + PageOverhead;
  // A page costing more than a whole shard could never fit, even after evicting everything.
  if (cost > ShardBytes_) return;
  TShard& shard = ShardOf(Key);
  // The item is made outside the lock; the old one of the same key is freed outside it too.
  std::list<TItem> fresh;
  fresh.push_back(TItem{Key, std::move(Page), cost});
  std::list<TItem> dropped;
  std::uint64_t evicted = 0;
  {
    std::lock_guard lock(shard.Lock);
    const auto old = shard.Index.find(Key);
    if (old != shard.Index.end()) {
      shard.Bytes -= old->second->Cost;
      const auto item = old->second;
      // The index entry goes first because its key is a view into the node's string.
      shard.Index.erase(old);
      dropped.splice(dropped.begin(), shard.Order, item);
    }
    // Since cost is at most ShardBytes_, this ends at the latest when the shard is empty.
    while (shard.Bytes + cost > ShardBytes_ && !shard.Order.empty()) {
      TItem& last = shard.Order.back();
      shard.Bytes -= last.Cost;
      shard.Index.erase(last.Key);
      dropped.splice(dropped.begin(), shard.Order, std::prev(shard.Order.end()));
      ++evicted;
    }
    shard.Order.splice(shard.Order.begin(), fresh);
    // The view is taken from the stored node, not from Key, so it lives as long as the entry.
    shard.Index.emplace(shard.Order.front().Key, shard.Order.begin());
    shard.Bytes += cost;
  }
  Evictions_.fetch_add(evicted, std::memory_order_relaxed);
}

void TQuorPageCache::Clear() {
  for (TShard& shard : Shards_) {
    std::list<TItem> dropped;
    std::lock_guard lock(shard.Lock);
    shard.Index.clear();
    dropped.swap(shard.Order);
    shard.Bytes = 0;
  }
}

TQuorPageCache::TStats TQuorPageCache::Stats() const {
  TStats stats;
  stats.Hits = Hits_.load(std::memory_order_relaxed);
  stats.Misses = Misses_.load(std::memory_order_relaxed);
  stats.Evictions = Evictions_.load(std::memory_order_relaxed);
  // Shards are locked one at a time, so Pages and Bytes may mix moments.
  for (const TShard& shard : Shards_) {
    std::lock_guard lock(shard.Lock);
    stats.Pages += shard.Order.size();
    stats.Bytes += shard.Bytes;
  }
  return stats;
}

std::string EntryPageKey(const TQuorHttpRequest& Request) {
  // Any parameter other than these five, compared ignoring ASCII case, makes the page uncacheable.
  for (const std::string& line : Request.Params) {
    const std::string_view name = std::string_view(line).substr(0, line.find('='));
    if (!SameTextAscii(name, "hl") && !SameTextAscii(name, "mailsent") &&
        !SameTextAscii(name, "w") && !SameTextAscii(name, "h") && !SameTextAscii(name, "vid"))
      return {};
  }
  return TQuorPageCache::MakeKey({Request.Document, RequestParam(Request, "hl"),
                                  RequestParam(Request, "mailsent"), RequestParam(Request, "w"),
                                  RequestParam(Request, "h"), RequestParam(Request, "vid")});
}

}  // namespace quor
