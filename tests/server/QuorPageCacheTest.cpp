#include "server/QuorPageCache.h"
#include "tests/support/Seed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace quor::test {
namespace {

TCachedPage PageOf(std::string Body) {
  TCachedPage page;
  page.Body = std::make_shared<const std::string>(std::move(Body));
  return page;
}

std::string BodyOf(TQuorPageCache& Cache, const std::string& Key) {
  const std::optional<TCachedPage> page = Cache.Find(Key);
  return page ? *page->Body : "-";
}

// One shard, room for three pages of 1,000 bytes: the least recently used one goes first.
TEST(PageCache, EvictsTheLeastRecentlyUsedPage) {
  TQuorPageCache cache(3 * 1200, 1);
  const std::string body(1000, 'x');
  for (const char* key : {"A", "B", "C"}) cache.Store(key, PageOf(body + key));
  EXPECT_EQ(BodyOf(cache, "A"), body + "A");  // A is now the most recent
  cache.Store("D", PageOf(body + "D"));       // B goes
  EXPECT_EQ(BodyOf(cache, "B"), "-");
  for (const char* key : {"A", "C", "D"}) EXPECT_EQ(BodyOf(cache, key), body + key);
  // A key stored again replaces its page and evicts nothing.
  cache.Store("C", PageOf("neu"));
  EXPECT_EQ(BodyOf(cache, "C"), "neu");
  TQuorPageCache::TStats stats = cache.Stats();
  EXPECT_EQ(stats.Hits, 5u);
  EXPECT_EQ(stats.Misses, 1u);
  EXPECT_EQ(stats.Evictions, 1u);
  EXPECT_EQ(stats.Pages, 3u);
  EXPECT_LE(stats.Bytes, 3u * 1200);
  // A page larger than the bound is not kept and pushes nothing out.
  cache.Store("E", PageOf(std::string(4000, 'y')));
  EXPECT_EQ(BodyOf(cache, "E"), "-");
  EXPECT_EQ(cache.Stats().Pages, 3u);
  cache.Clear();
  stats = cache.Stats();
  EXPECT_EQ(stats.Pages, 0u);
  EXPECT_EQ(stats.Bytes, 0u);
  EXPECT_EQ(BodyOf(cache, "A"), "-");
}

TEST(PageCache, BoundZeroKeepsNothing) {
  TQuorPageCache cache(0);
  EXPECT_FALSE(cache.Enabled());
  cache.Store("A", PageOf("a"));
  EXPECT_EQ(BodyOf(cache, "A"), "-");
  EXPECT_EQ(cache.Stats().Pages, 0u);
}

TEST(PageCache, KeysOfDifferentPartsDiffer) {
  using P = std::initializer_list<std::string_view>;
  const std::string keys[] = {
      TQuorPageCache::MakeKey(P{"1", "/A/x", "", ""}),
      TQuorPageCache::MakeKey(P{"1", "/A/x", "haus", ""}),
      TQuorPageCache::MakeKey(P{"1", "/A/xhaus", "", ""}),
      TQuorPageCache::MakeKey(P{"1", "/A/x", "", "haus"}),
      TQuorPageCache::MakeKey(P{"1", std::string_view("/A/x\0", 5), "", ""}),
      TQuorPageCache::MakeKey(P{"1", "/A/x", std::string_view("\0", 1), ""}),
      TQuorPageCache::MakeKey(P{"11", "/A/x", "", ""}),
  };
  for (std::size_t i = 0; i < std::size(keys); ++i)
    for (std::size_t j = i + 1; j < std::size(keys); ++j) EXPECT_NE(keys[i], keys[j]) << i << j;
}

TEST(PageCache, KeyOfAnEntryRequest) {
  auto request = [](std::vector<std::string> Params, std::string Document = "/Literatur/A/Text") {
    TQuorHttpRequest r;
    r.Document = std::move(Document);
    r.Params = std::move(Params);
    return r;
  };
  const std::string plain = EntryPageKey(request({}));
  EXPECT_FALSE(plain.empty());
  EXPECT_NE(EntryPageKey(request({}, "/Wikipedia/A/Text")), plain);
  EXPECT_NE(EntryPageKey(request({"hl=haus"})), plain);
  EXPECT_EQ(EntryPageKey(request({"HL=haus"})), EntryPageKey(request({"hl=haus"})));
  EXPECT_NE(EntryPageKey(request({"mailsent=1"})), plain);
  // A picture's size and check value: each one its own key.
  const std::string sized = EntryPageKey(request({"w=100", "h=50", "vid=7"}));
  EXPECT_EQ(EntryPageKey(request({"W=100", "H=50", "VID=7"})), sized);
  for (const auto& other : {std::vector<std::string>{"w=100", "h=50"},
                            std::vector<std::string>{"w=50", "h=100", "vid=7"},
                            std::vector<std::string>{"w=100", "h=50", "vid=8"}})
    EXPECT_NE(EntryPageKey(request(other)), sized);
  // Any other parameter, known to change the page or not, is made anew.
  EXPECT_EQ(EntryPageKey(request({"action=edit"})), "");
  EXPECT_EQ(EntryPageKey(request({"hl=haus", "x=100"})), "");
}

// Workers on every core store and read at once; every page found is the one stored under its key
// and the bound holds throughout.
TEST(PageCache, ParallelReadersAndWriters) {
  const test::TTestSeed seed;
  constexpr std::size_t bound = 64 * 1024;
  TQuorPageCache cache(bound);
  auto body_of = [](int Key) { return std::string(200 + Key * 7 % 3000, static_cast<char>(Key)); };
  std::vector<std::thread> workers;
  std::vector<int> wrong(4, 0);
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 random(seed + w);
      for (int i = 0; i < 20000; ++i) {
        const int key = static_cast<int>(random() % 300);
        const std::string name = "K" + std::to_string(key);
        const std::optional<TCachedPage> page = cache.Find(name);
        if (!page) {
          cache.Store(name, PageOf(body_of(key)));
        } else if (*page->Body != body_of(key)) {
          ++wrong[w];
        }
      }
    });
  }
  for (std::thread& t : workers) t.join();
  for (int w = 0; w < 4; ++w) EXPECT_EQ(wrong[w], 0);
  const TQuorPageCache::TStats stats = cache.Stats();
  EXPECT_LE(stats.Bytes, bound);
  EXPECT_EQ(stats.Hits + stats.Misses, 80000u);
  EXPECT_GT(stats.Evictions, 0u);
}

}  // namespace
}  // namespace quor::test
