// Files written by the project's writer, read back and compared with a std::map model: every
// lookup, insertion position, content, property and the reading order, in both directory modes.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "builder/QuorLibraryWriter.h"
#include "library/QuorLibrary.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/Seed.h"
#include "tests/support/TempDir.h"
#include "text/ZZZCharsets.h"

namespace quor::test {
namespace {

struct Key {
  char Namespace;
  std::string Name;
};

// Orders by the namespace's unsigned byte and then by ComparePacked. The reader's directory must
// use the same order, because the tests take the n-th model key to be directory index n.
struct KeyLess {
  bool operator()(const Key& a, const Key& b) const {
    if (a.Namespace != b.Namespace)
      return static_cast<unsigned char>(a.Namespace) < static_cast<unsigned char>(b.Namespace);
    return ComparePacked(a.Name, b.Name) < 0;
  }
};

struct Model {
  std::map<Key, TWriterEntry, KeyLess> Entries;
  std::vector<TWriterTreeItem> Tree;
};

// Random packed names over letters, digits, blanks, Latin-1 letters and a few characters above
// U+00FF (including one whose low byte is 0), so the collation's both passes decide.
std::string RandomName(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {"a",
                                                  "A",
                                                  "b",
                                                  "e",
                                                  "E",
                                                  "n",
                                                  "s",
                                                  "t",
                                                  "z",
                                                  " ",
                                                  "1",
                                                  "9",
                                                  "\xE4",
                                                  "\xC4",
                                                  "\xDF",
                                                  "\xE9",
                                                  "\xF6",
                                                  "\xDC",
                                                  Utf8ToPacked("š"),
                                                  Utf8ToPacked("Ā"),
                                                  Utf8ToPacked("€"),
                                                  "-",
                                                  "("};
  std::string name;
  // Names run 1 to 24 pieces long and can repeat; the caller's emplace drops repeats.
  const int length = 1 + static_cast<int>(rng() % 24);
  for (int i = 0; i < length; ++i) name += pieces[rng() % pieces.size()];
  return name;
}

Model RandomModel(std::mt19937& rng, int Count) {
  Model model;
  // Repeated letters weight the draw: A is picked 3 times in 10 and M 2 times. A random '-' name
  // equal to RootData is dropped by emplace, which keeps the root entry.
  const char letters[] = {'-', 'A', 'A', 'A', 'B', 'I', 'K', 'M', 'M', 'Q'};
  Key root{'-', "RootData"};
  TWriterEntry root_entry;
  root_entry.Namespace = '-';
  root_entry.Name = "RootData";
  root_entry.Properties = {{"titel", "Zufall"}};
  model.Entries.emplace(root, root_entry);
  // The loop runs until Count distinct keys exist, the root included.
  while (static_cast<int>(model.Entries.size()) < Count) {
    TWriterEntry e;
    e.Namespace = letters[rng() % std::size(letters)];
    e.Name = RandomName(rng);
    // A quarter of the entries are empty; the others get 0 to 2999 bytes of a pattern that depends
    // on the size.
    const int size = static_cast<int>(rng() % 4) == 0 ? 0 : static_cast<int>(rng() % 3000);
    for (int i = 0; i < size; ++i)
      e.Content.push_back(static_cast<char>('a' + (i * 7 + size) % 26));
    e.Compression = rng() % 2 ? TEntryCompression::Zlib : TEntryCompression::Stored;
    e.MimeType = static_cast<std::uint8_t>(rng() % 11);
    e.MemberCount = static_cast<std::int32_t>(rng() % 1000);
    if (rng() % 3 == 0) e.Properties = {{"i", "K/" + std::to_string(rng() % 100)}, {"n", "5"}};
    model.Entries.emplace(Key{e.Namespace, e.Name}, e);
  }
  // A reading order over the "M" entries in a random valid shape.
  int level = 0;
  for (const auto& [key, entry] : model.Entries) {
    if (key.Namespace != 'M') continue;
    // Each level after the first lies between 1 and min(previous + 1, 4): after level 2 it can be
    // 1, 2 or 3. This means the order never deepens by more than one step.
    level = level == 0 ? 1 : 1 + static_cast<int>(rng() % std::min(level + 1, 4));
    model.Tree.push_back({std::string("M/") + key.Name, level});
  }
  return model;
}

class RoundTripTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(RoundTripTest, ReaderAgreesWithTheModel) {
  const auto [windowed, namespace_table] = GetParam();
  const test::TTestSeed seed;
  std::mt19937 rng(seed);
  const Model model = RandomModel(rng, 3000);

  TWriterOptions options;
  options.WriteNamespaceTable = namespace_table;
  TQuorLibraryWriter writer(options);
  // Entries are added in the model's sorted order.
  for (const auto& [key, entry] : model.Entries)
    ASSERT_TRUE(writer.AddEntry(entry)) << writer.Error();
  ASSERT_TRUE(writer.SetTree(model.Tree)) << writer.Error();
  TTempDir dir;
  ASSERT_TRUE(writer.WriteToFile(dir / "Zufall.quor")) << writer.Error();

  TQuorLibrary lib;
  ASSERT_TRUE(lib.Open(dir / "Zufall.quor", false, ModeOptions(windowed)));
  ASSERT_EQ(lib.Count(), static_cast<int>(model.Entries.size()));

  std::map<std::string, int> index_of;  // full name -> directory index
  int i = 0;
  // Model iteration order stands in for directory order: the i-th key must be at directory index
  // i.
  for (const auto& [key, entry] : model.Entries) {
    const std::string full = std::string(1, key.Namespace) + "/" + key.Name;
    index_of[full] = i;
    ASSERT_EQ(lib.EntryFullName(i), full);
    int found = -1;
    EXPECT_TRUE(lib.FindEntry(full, found));
    EXPECT_EQ(found, i);
    EXPECT_EQ(lib.EntryMimeType(i), entry.MimeType);
    EXPECT_EQ(lib.MemberCount(i), entry.MemberCount);
    std::vector<std::pair<std::string, std::string>> props = entry.Properties;
    EXPECT_EQ(lib.EntryProperties(i), props);
    std::string content;
    TDateTime date;
    EXPECT_TRUE(lib.ReadEntryString(i, content, date));
    EXPECT_EQ(content, entry.Content);
    ++i;
  }
  // Missing names: not found, and the insertion position is the model's lower bound.
  for (int k = 0; k < 500; ++k) {
    const Key key{"-AIMQ"[rng() % 5], RandomName(rng)};
    if (model.Entries.count(key)) continue;
    // On a miss, FindEntry must report the insertion position, which equals the number of model
    // keys that sort before the missing key.
    const int expected =
        static_cast<int>(std::distance(model.Entries.begin(), model.Entries.lower_bound(key)));
    int found = -1;
    EXPECT_FALSE(lib.FindEntry(std::string(1, key.Namespace) + "/" + key.Name, found));
    EXPECT_EQ(found, expected);
  }
  // Namespaces with no entries must report count 0 and first 0; first starts at Count() only so
  // that min works.
  for (char c = '-'; c <= 'Z'; ++c) {
    int count = 0, first = lib.Count();
    for (const auto& [full, index] : index_of) {
      if (full[0] != c) continue;
      ++count;
      first = std::min(first, index);
    }
    EXPECT_EQ(lib.NamespaceCount(c), count) << c;
    EXPECT_EQ(lib.NamespaceFirst(c), count > 0 ? first : 0) << c;
  }
  // Reading order: each tree item's previous and next item, and its parent (the nearest earlier
  // item of the level above).
  for (std::size_t k = 0; k < model.Tree.size(); ++k) {
    const int index = index_of.at(model.Tree[k].FullName);
    const int prev = k == 0 ? -1 : index_of.at(model.Tree[k - 1].FullName);
    const int next = k + 1 == model.Tree.size() ? -1 : index_of.at(model.Tree[k + 1].FullName);
    int parent = -1;
    // p counts down from k - 1 to 0. Level-1 items find no parent and keep -1, and because levels
    // deepen by at most one, every deeper item finds one.
    for (std::size_t p = k; p-- > 0;) {
      if (model.Tree[p].Level == model.Tree[k].Level - 1) {
        parent = index_of.at(model.Tree[p].FullName);
        break;
      }
    }
    EXPECT_EQ(lib.PrevEntry(index), prev) << k;
    EXPECT_EQ(lib.NextEntry(index), next) << k;
    EXPECT_EQ(lib.ParentEntry(index), parent) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTripTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Windowed" : "Full") +
                                  (std::get<1>(info.param) ? "WithTable" : "NoTable");
                         });

TEST(RoundTrip, IndexEntriesKeepTheirTablesOutOfTheProperties) {
  // The fixed and compressed index forms are written by the same writer; only the option differs.
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "fixed");
    TWriterOptions options;
    options.CompressedIndex = compressed;
    TQuorLibraryWriter writer(options);
    TWriterEntry root;
    root.Namespace = '-';
    root.Name = "RootData";
    root.Properties = {{"libs", "0"}};
    ASSERT_TRUE(writer.AddEntry(root));
    TWriterEntry word;
    word.Namespace = 'V';
    word.Name = "HAUS";
    word.Compression = TEntryCompression::Stored;
    word.Content = std::string(8, '\x01');
    TPostingStreamTable table;
    table.Streams[0].Present = true;
    table.Streams[0].First = {7, 0, 7, 0};
    table.Streams[0].Count = 3;
    table.Streams[0].ByteLength = 8;
    word.Streams = table;
    // Only the fixed form carries a real property; the compressed form must report none at all.
    if (!compressed) word.Properties = {{"f", "1"}};
    ASSERT_TRUE(writer.AddEntry(word)) << writer.Error();
    TTempDir dir;
    ASSERT_TRUE(writer.WriteToFile(dir / "quor.index.quor")) << writer.Error();
    TQuorLibrary lib;
    ASSERT_TRUE(lib.Open(dir / "quor.index.quor", false));
    EXPECT_EQ(lib.CompressedIndex(), compressed);
    int index = -1;
    ASSERT_TRUE(lib.FindEntry("V/HAUS", index));
    const std::vector<std::pair<std::string, std::string>> expected =
        compressed ? std::vector<std::pair<std::string, std::string>>{}
                   : std::vector<std::pair<std::string, std::string>>{{"f", "1"}};
    EXPECT_EQ(lib.EntryProperties(index), expected);
    const std::string record = lib.EntryRecord(index);
    // The 26-byte fixed part and the 5 bytes of "HAUS" with its terminator come first. The stream
    // table then adds a tail whose size depends on the form, yet it never shows up in
    // EntryProperties.
    EXPECT_EQ(record.size(), 26 + 5 + (compressed ? 1 + 3 : 4 + 96u));
  }
}

}  // namespace
}  // namespace quor::test
