/*
 * Tests TQuorLibraryWriter by reading what it writes back through the separate viewer from
 * LibraryFileView.h. Each test compares the header fields, record order, region layout, stored and
 * zlib contents, fixed and compressed posting tables, tree items and the namespace table. Small
 * helpers build TWriterEntry values and the expected bytes without using the writer. The later
 * tests push records to their size limits and check that each refused AddEntry or SetTree call
 * leaves the written bytes unchanged. They also check that a file the writer cannot describe makes
 * WriteToString and WriteToFile fail and leaves no file behind.
 */
#include "builder/QuorLibraryWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "LibraryFileView.h"
#include "containers/ZZZUtilFile.h"
#include "tests/support/TempDir.h"
#include "text/ZZZCharsets.h"

namespace quor {
namespace {

using test::Inflate;
using test::StoredBytes;
using test::TLibraryView;
using test::ViewLibrary;

// Builds one entry for AddEntry. By default the content is empty and stored, and the type code is
// 0, so a call with two arguments gives an empty stored record.
TWriterEntry Entry(char Namespace, std::string Name, std::string Content = "",
                   TEntryCompression Compression = TEntryCompression::Stored,
                   std::uint8_t MimeType = 0) {
  TWriterEntry e;
  e.Namespace = Namespace;
  e.Name = std::move(Name);
  e.Content = std::move(Content);
  e.Compression = Compression;
  e.MimeType = MimeType;
  return e;
}

// Builds an entry that carries a posting-stream table. The writer refuses such a table outside
// namespaces V..Z, and it requires one on every entry inside them.
TWriterEntry IndexEntry(char Namespace, std::string Name, std::string Content,
                        TPostingStreamTable Streams) {
  TWriterEntry e = Entry(Namespace, std::move(Name), std::move(Content));
  e.Streams = Streams;
  return e;
}

TWriterStream Stream(TWriterPosting First, std::int32_t Count, std::uint32_t ByteLength) {
  // The leading true marks the stream as present. The Ghost row later leaves this flag at its
  // default and only sets ByteLength, which the writer refuses as "absent but has data".
  return TWriterStream{true, First, Count, ByteLength};
}

// Only stream 0 is present; the three other slots keep their default, absent state.
TPostingStreamTable OnlyStream0(TWriterStream s) {
  TPostingStreamTable t;
  t.Streams[0] = s;
  return t;
}

// Little-endian int32 words, written independently of the writer.
std::string Ints(std::initializer_list<std::int32_t> Values) {
  // Each value goes out low byte first, after a cast to uint32 so negative numbers keep their bit
  // pattern. For example, Ints({5, -1}) gives 05 00 00 00 FF FF FF FF.
  std::string s;
  for (std::int32_t v : Values)
    for (int i = 0; i < 4; ++i)
      s.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
  return s;
}

// Each int becomes exactly one byte, so values from 128 to 255 pass through the char conversion
// unchanged as bytes.
std::string Raw(std::initializer_list<int> Values) {
  std::string s;
  for (int v : Values) s.push_back(static_cast<char>(v));
  return s;
}

std::string Written(TQuorLibraryWriter& w) {
  // When WriteToString fails, the failure is recorded together with the writer's Error and an
  // empty string is returned, so the test still reaches its later checks.
  std::optional<std::string> f = w.WriteToString();
  EXPECT_TRUE(f.has_value()) << w.Error();
  return f.value_or(std::string());
}

// Does a linear search over the viewer's records by "Namespace/Name". A missing name fails the
// test and returns -1.
std::int32_t IndexOf(const TLibraryView& v, const std::string& FullName) {
  for (std::size_t i = 0; i < v.Records.size(); ++i)
    if (v.Records[i].FullName() == FullName) return static_cast<std::int32_t>(i);
  ADD_FAILURE() << "no record " << FullName;
  return -1;
}

const std::string Aepfel =
    "\xC4"
    "pfel";  // Äpfel in packed text
const std::string Strasse =
    "Stra\xDF"
    "e";  // Straße
const std::string AeBend =
    "\xC4"
    "bend";                              // Äbend
const std::string Zhe = "\x01\x16\x04";  // U+0416, a three-byte character

TEST(QuorLibraryWriter, WritesHeaderDirectoryContentsAndNamespaceTable) {
  // The NUL and 0xFF bytes check that stored content is copied byte for byte and not treated as
  // text.
  std::string Binary = Raw({0x89, 'P', 'N', 'G', 0, 0, 0, 13, 0, 0xFF});
  std::string LongText;
  // 300 repetitions of one sentence compress far below a quarter of their size, which the check on
  // A/Aber relies on.
  for (int i = 0; i < 300; ++i) LongText += "Der Marktplatz von Quorbach. ";
  // The input is deliberately out of order. It mixes stored and zlib entries, empty contents, type
  // codes 0, 1 and 3, and names whose order depends on the collation.
  std::vector<TWriterEntry> Inputs = {
      Entry('A', "Zebra", "<p>Z</p>", TEntryCompression::Zlib),
      Entry('A', "Aber", LongText, TEntryCompression::Zlib),
      Entry('-', "Meta", "NAMESPACENAME_ns_A=Artikel\n", TEntryCompression::Stored, 1),
      Entry('A', AeBend, "a-umlaut"),
      Entry('I', "Bild.png", Binary, TEntryCompression::Stored, 3),
      Entry('A', Strasse, "ss", TEntryCompression::Zlib),
      Entry('A', "abend", ""),
      Entry('M', "Buch", "", TEntryCompression::Zlib),
      Entry('A', Aepfel, "obst", TEntryCompression::Zlib),
      Entry('A', "Abend", "gross"),
      Entry('-', "RootData", ""),
      Entry('A', Zhe, "zhe"),
  };
  // Inputs[10] is -/RootData. Its properties appear after the name as key=value pairs, each ending
  // in NUL, in the order they were given.
  Inputs[10].Properties = {{"libs", "0"}, {"Titel", "Quorbach"}};
  // MemberCount is copied into the record as given, including a negative value and one larger than
  // 16 bits.
  Inputs[1].MemberCount = -7;
  Inputs[4].MemberCount = 123456;

  TQuorLibraryWriter w;
  std::map<std::string, TWriterEntry> ByName;
  for (const TWriterEntry& e : Inputs) {
    ASSERT_TRUE(w.AddEntry(e)) << w.Error();
    ByName[std::string(1, e.Namespace) + "/" + e.Name] = e;
  }
  const std::string File = Written(w);
  const TLibraryView v = ViewLibrary(File);

  EXPECT_EQ(v.Magic, 0x55D2A0A3u);
  EXPECT_EQ(v.Version, 3);
  EXPECT_EQ(v.EntryCount, 12);
  EXPECT_EQ(v.CompressedIndex, 0);
  // Within the 320-byte header, these byte ranges must be all zero. Contents begin at byte 320.
  for (auto [From, To] : {std::pair{12, 16}, {28, 32}, {44, 48}, {60, 64}, {65, 72}, {80, 320}})
    for (int i = From; i < To; ++i) EXPECT_EQ(File.at(i), '\0') << "header byte " << i;

  // Namespace byte first, then the collation: case and accents only break ties, and a Cyrillic
  // letter folds to "-", before all Latin letters.
  const std::vector<std::string> Order = {
      "-/Meta", "-/RootData",  "A/" + Zhe,     "A/Abend", "A/abend",    "A/" + AeBend,
      "A/Aber", "A/" + Aepfel, "A/" + Strasse, "A/Zebra", "I/Bild.png", "M/Buch"};
  ASSERT_EQ(v.Records.size(), Order.size());
  for (std::size_t i = 0; i < Order.size(); ++i) {
    EXPECT_EQ(v.Records[i].FullName(), Order[i]) << i;
    // A strict "less than" between neighbours also proves that no two names in a namespace collate
    // equal.
    if (i > 0 && v.Records[i].Namespace == v.Records[i - 1].Namespace) {
      EXPECT_LT(ComparePacked(v.Records[i - 1].Name, v.Records[i].Name), 0) << i;
    }
  }

  // Regions follow one another: contents, directory, offset table, (empty) tree, namespace table.
  EXPECT_EQ(v.OffsetTablePos, v.DirectoryPos + v.DirectorySize);
  // The offset table holds one int32 per entry: 12 entries give 48 bytes.
  EXPECT_EQ(v.OffsetTableSize, 4 * v.EntryCount);
  EXPECT_EQ(v.TreePos, v.OffsetTablePos + v.OffsetTableSize);
  // No tree was set, so the tree region is empty and the namespace table starts where the tree
  // would be.
  EXPECT_EQ(v.TreeSize, 0);
  EXPECT_EQ(v.NamespaceTablePos, v.TreePos);
  // The namespace table holds two int32 values for each of the 46 letters from "-" to "Z": 46 × 8
  // = 368 bytes, and nothing follows it.
  EXPECT_EQ(static_cast<std::int64_t>(File.size()), v.NamespaceTablePos + 368);

  // Contents are packed back to back from byte 320 in directory order, so each record starts where
  // the previous one ended.
  std::int64_t Position = 320;
  for (std::size_t i = 0; i < v.Records.size(); ++i) {
    const test::TViewRecord& r = v.Records[i];
    const TWriterEntry& e = ByName.at(r.FullName());
    SCOPED_TRACE(r.FullName());
    EXPECT_EQ(v.Offsets.at(i), static_cast<std::int32_t>(r.Offset));
    EXPECT_EQ(r.Position, Position);
    Position += r.Size;
    EXPECT_EQ(r.Compression, static_cast<std::uint8_t>(e.Compression));
    EXPECT_EQ(r.MimeType, e.MimeType);
    EXPECT_EQ(r.Unused, 0);
    EXPECT_EQ(r.MemberCount, e.MemberCount);
    // Without a tree, every record's TreeNode is 0.
    EXPECT_EQ(r.TreeNode, 0);
    const std::string Stored = StoredBytes(File, r);
    // Empty content takes no bytes even when zlib was asked for, as with M/Buch.
    if (e.Content.empty()) {
      EXPECT_EQ(r.Size, 0u);
    } else if (e.Compression == TEntryCompression::Zlib) {
      ASSERT_GE(Stored.size(), 2u);
      const auto Cmf = static_cast<unsigned char>(Stored[0]);
      const auto Flg = static_cast<unsigned char>(Stored[1]);
      EXPECT_EQ(Cmf & 0x0F, 8) << "deflate";
      EXPECT_EQ((Cmf * 256 + Flg) % 31, 0) << "RFC 1950 header check";
      EXPECT_EQ(Inflate(Stored), e.Content);
    } else {
      EXPECT_EQ(Stored, e.Content);
    }
  }
  // The directory starts right after the last content byte.
  EXPECT_EQ(Position, v.DirectoryPos);
  EXPECT_LT(v.Records[IndexOf(v, "A/Aber")].Size, LongText.size() / 4) << "compressed";
  EXPECT_EQ(v.Records[IndexOf(v, "-/RootData")].AfterName,
            std::string("libs=0\0Titel=Quorbach\0", 22));
  // An entry without properties has nothing after its name.
  EXPECT_EQ(v.Records[IndexOf(v, "A/Zebra")].AfterName, "");

  ASSERT_TRUE(v.Namespaces.has_value());
  // Each pair is the first directory index and the entry count for one letter. "-" holds indices
  // 0..1, "A" holds 2..9 (eight entries), "I" holds 10 and "M" holds 11. Every letter without
  // entries gets {0, 0}.
  for (int l = 0; l < 46; ++l) {
    const char Letter = static_cast<char>('-' + l);
    std::pair<std::int32_t, std::int32_t> Expected{0, 0};
    if (Letter == '-') Expected = {0, 2};
    if (Letter == 'A') Expected = {2, 8};
    if (Letter == 'I') Expected = {10, 1};
    if (Letter == 'M') Expected = {11, 1};
    EXPECT_EQ((*v.Namespaces)[l], Expected) << Letter;
  }
}

TEST(QuorLibraryWriter, OptionsShowInTheHeader) {
  // Version 2 without a namespace table: the header's table position is 0 and the file ends right
  // after the tree.
  TWriterOptions o;
  o.Version = 2;
  o.WriteNamespaceTable = false;
  TQuorLibraryWriter w(o);
  ASSERT_TRUE(w.AddEntry(Entry('-', "RootData")));
  const std::string File = Written(w);
  const TLibraryView v = ViewLibrary(File);
  EXPECT_EQ(v.Version, 2);
  EXPECT_EQ(v.NamespaceTablePos, 0);
  EXPECT_FALSE(v.Namespaces.has_value());
  EXPECT_EQ(static_cast<std::int64_t>(File.size()), v.TreePos + v.TreeSize);
}

TEST(QuorLibraryWriter, TreeItemsFollowTheReadingOrderAndSetTreeNodes) {
  TQuorLibraryWriter w;
  for (const char* Name : {"Buch/Kapitel 2/Abschnitt", "Buch", "Vorwort", "Buch/Kapitel 1",
                           "Buch/Kapitel 2", "Anhang"})
    ASSERT_TRUE(w.AddEntry(Entry('M', Name, "x")));
  ASSERT_TRUE(w.AddEntry(Entry('-', "RootData")));
  ASSERT_TRUE(w.AddEntry(Entry('A', "Goethe")));
  // This first tree is replaced by the second SetTree call, so M/Anhang ends up outside the tree.
  ASSERT_TRUE(w.SetTree({{"M/Anhang", 1}})) << w.Error();
  // The reading order differs from the directory order on purpose; the second call replaces the
  // first tree.
  const std::vector<TWriterTreeItem> Reading = {
      {"M/Vorwort", 1},        {"M/Buch", 1},
      {"M/Buch/Kapitel 2", 2}, {"M/Buch/Kapitel 2/Abschnitt", 3},
      {"M/Buch/Kapitel 1", 2}, {"A/Goethe", 1}};
  ASSERT_TRUE(w.SetTree(Reading)) << w.Error();
  const TLibraryView v = ViewLibrary(Written(w));

  ASSERT_EQ(v.Tree.size(), Reading.size());
  // Each tree item takes 5 bytes: six items give 30.
  EXPECT_EQ(v.TreeSize, 5 * static_cast<std::int32_t>(Reading.size()));
  EXPECT_EQ(v.NamespaceTablePos, v.TreePos + v.TreeSize);
  for (std::size_t k = 0; k < Reading.size(); ++k) {
    const std::int32_t Index = IndexOf(v, Reading[k].FullName);
    EXPECT_EQ(v.Tree[k].first, Index) << k;
    EXPECT_EQ(v.Tree[k].second, Reading[k].Level) << k;
    // A record's TreeNode is its position in the reading order plus 2, so M/Vorwort (position 0)
    // gets 2 and A/Goethe (position 5) gets 7. Records outside the tree keep 0.
    EXPECT_EQ(v.Records.at(Index).TreeNode, static_cast<std::int32_t>(k + 2)) << k;
  }
  EXPECT_EQ(v.Records[IndexOf(v, "M/Anhang")].TreeNode, 0);
  EXPECT_EQ(v.Records[IndexOf(v, "-/RootData")].TreeNode, 0);
}

TEST(QuorLibraryWriter, FixedPostingTableEndsTheVariablePart) {
  TQuorLibraryWriter w;
  ASSERT_TRUE(w.AddEntry(Entry('-', "RootData")));
  // Counts 3, 1, 2, 0: stream 0 has 16 bytes of data, stream 1 none, stream 2 8 bytes.
  TPostingStreamTable X;
  X.Streams[0] = Stream({5, 1, 5, 1}, 3, 16);
  X.Streams[1] = Stream({6, 2, 6, 2}, 1, 0);
  X.Streams[2] = Stream({7, 3, 7, 3}, 2, 8);
  // Six int32 values are 24 bytes, which matches the byte lengths 16 + 0 + 8 of the three streams.
  const std::string XData = Ints({5, 9, 6, 4, 8, 8});
  ASSERT_TRUE(w.AddEntry(IndexEntry('X', "haus", XData, X))) << w.Error();
  TWriterEntry Cat =
      IndexEntry('W', "kategorie", Ints({12, 40}), OnlyStream0(Stream({3, 0, 3, 0}, 3, 8)));
  Cat.Properties = {{"n", "3"}};
  Cat.MemberCount = 3;
  ASSERT_TRUE(w.AddEntry(Cat)) << w.Error();
  ASSERT_TRUE(w.AddEntry(
      IndexEntry('Z', "klasse", Ints({4, 1, 2}), OnlyStream0(Stream({2, 5, 2, 9}, 2, 12)))))
      << w.Error();
  const std::string File = Written(w);
  const TLibraryView v = ViewLibrary(File);

  const test::TViewRecord& Haus = v.Records[IndexOf(v, "X/haus")];
  // The fixed table has four slots of six int32 values each: the first posting, the count, then a
  // 0. Streams 0..2 fill 72 bytes and the absent stream 3 is 24 zero bytes, which makes 96. Note
  // that the count, not the byte length, is written.
  EXPECT_EQ(Haus.AfterName,
            Ints({5, 1, 5, 1, 3, 0, 6, 2, 6, 2, 1, 0, 7, 3, 7, 3, 2, 0}) + std::string(24, '\0'));
  // 5 is "haus" plus its NUL, and 96 is the fixed table.
  EXPECT_EQ(Haus.VarLength, 5 + 96);
  // Index entries are stored, and the stored code is 1.
  EXPECT_EQ(Haus.Compression, 1);
  EXPECT_EQ(StoredBytes(File, Haus), XData);

  const test::TViewRecord& Kat = v.Records[IndexOf(v, "W/kategorie")];
  // Properties come first, and the table follows them; the three absent streams give the 72 zero
  // bytes.
  EXPECT_EQ(Kat.AfterName,
            std::string("n=3\0", 4) + Ints({3, 0, 3, 0, 3, 0}) + std::string(72, '\0'));
  EXPECT_EQ(Kat.MemberCount, 3);
  EXPECT_EQ(v.Records[IndexOf(v, "Z/klasse")].AfterName,
            Ints({2, 5, 2, 9, 2, 0}) + std::string(72, '\0'));
}

TEST(QuorLibraryWriter, CompressedPostingTableFollowsTheName) {
  TWriterOptions o;
  o.CompressedIndex = true;
  // In the compressed form the posting table follows the name in a variable-length encoding, and
  // ordinary entries keep their properties.
  TQuorLibraryWriter w(o);
  TWriterEntry Root = Entry('-', "RootData");
  Root.Properties = {{"libs", "1"}};
  ASSERT_TRUE(w.AddEntry(Root));
  TPostingStreamTable X;
  X.Streams[0] = Stream({7, 3, 7, 3}, 0, 100);
  X.Streams[2] = Stream({20000, 5, 20000, 5}, 0, 0);
  ASSERT_TRUE(w.AddEntry(IndexEntry('X', "haus", std::string(100, 'x'), X))) << w.Error();
  ASSERT_TRUE(w.AddEntry(IndexEntry('V', "kat", std::string(63, 'v'),
                                    OnlyStream0(Stream({5000000, 0, 5000000, 0}, 0, 63)))))
      << w.Error();
  ASSERT_TRUE(w.AddEntry(
      IndexEntry('Y', "link", std::string(64, 'y'), OnlyStream0(Stream({9, 9, 9, 9}, 0, 64)))))
      << w.Error();
  ASSERT_TRUE(w.AddEntry(IndexEntry('W', "leer", "", TPostingStreamTable{}))) << w.Error();
  TPostingStreamTable Max;
  // 1077952575 is the upper limit that the refusal messages name. Here it fills all four fields of
  // stream 3 at once.
  Max.Streams[3] = Stream({1077952575, 1077952575, 1077952575, 1077952575}, 0, 0);
  ASSERT_TRUE(w.AddEntry(IndexEntry('X', "max", "", Max))) << w.Error();
  const std::string File = Written(w);
  const TLibraryView v = ViewLibrary(File);

  EXPECT_EQ(v.CompressedIndex, 1);
  // Mask 5, length 100, first posting 7 3; length 0, first posting 20000 5.
  EXPECT_EQ(v.Records[IndexOf(v, "X/haus")].AfterName,
            Raw({10, 0x14, 0x91, 0x00, 0x1C, 0x0C, 0x00, 0x82, 0x37, 0x00, 0x14}));
  // 5 is "haus" plus its NUL, and 11 is the length of the compressed table shown above.
  EXPECT_EQ(v.Records[IndexOf(v, "X/haus")].VarLength, 5 + 11);
  EXPECT_EQ(StoredBytes(File, v.Records[IndexOf(v, "X/haus")]), std::string(100, 'x'));
  EXPECT_EQ(v.Records[IndexOf(v, "V/kat")].AfterName, Raw({6, 0x04, 0xFC, 0x03, 0x2C, 0x30, 0x00}));
  EXPECT_EQ(v.Records[IndexOf(v, "Y/link")].AfterName, Raw({3, 0x04, 0x01, 0x00}));
  // An entry with no stream present still gets a table, two bytes long.
  EXPECT_EQ(v.Records[IndexOf(v, "W/leer")].AfterName, Raw({1, 0x00}));
  EXPECT_EQ(v.Records[IndexOf(v, "X/max")].AfterName,
            Raw({10, 0x20, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Other entries keep their properties in a compressed index.
  EXPECT_EQ(v.Records[IndexOf(v, "-/RootData")].AfterName, std::string("libs=1\0", 7));
}

TEST(QuorLibraryWriter, AcceptsRecordsUpToTheLimits) {
  TQuorLibraryWriter Short;
  // 26 fixed bytes + 997 name bytes + NUL: exactly 1024.
  ASSERT_TRUE(Short.AddEntry(Entry('A', std::string(997, 'n')))) << Short.Error();
  ASSERT_TRUE(Short.AddEntry(Entry('-', "RootData")));
  const TLibraryView v = ViewLibrary(Written(Short));
  // The variable part is the 997 name bytes plus the NUL.
  EXPECT_EQ(v.Records[IndexOf(v, "A/" + std::string(997, 'n'))].VarLength, 998);

  TWriterOptions o;
  o.AllowLongRecords = true;
  TQuorLibraryWriter Long(o);
  // AllowLongRecords raises the name limit to 4096 bytes; the refusal table shows 4097 failing.
  ASSERT_TRUE(Long.AddEntry(Entry('A', std::string(4096, 'n')))) << Long.Error();
  TWriterEntry Props = Entry('A', "p");
  Props.Properties = {{"k", std::string(65535 - 2 - 3, 'v')}};  // "p\0" + "k=" + value + NUL
  ASSERT_TRUE(Long.AddEntry(Props)) << Long.Error();
  ASSERT_TRUE(Long.AddEntry(Entry('-', "RootData")));
  const TLibraryView l = ViewLibrary(Written(Long));
  EXPECT_EQ(l.Records[IndexOf(l, "A/" + std::string(4096, 'n'))].VarLength, 4097);
  // The properties fill the variable part to exactly 65535 bytes. One more value byte is refused
  // in the table below.
  EXPECT_EQ(l.Records[IndexOf(l, "A/p")].VarLength, 65535);
}

// Every refused call leaves the writer as it was: the file written afterwards is unchanged.
TEST(QuorLibraryWriter, RefusesWhatAReaderCouldNotReadBack) {
  TWriterOptions Long;
  Long.AllowLongRecords = true;
  TWriterOptions Compressed;
  Compressed.CompressedIndex = true;
  const TWriterOptions Default;
  using TAct = std::function<bool(TQuorLibraryWriter&)>;
  // Each action captures its argument by copy, so one row's action can run against a freshly built
  // writer.
  auto Add = [](TWriterEntry e) -> TAct {
    return [e](TQuorLibraryWriter& w) { return w.AddEntry(e); };
  };
  auto Tree = [](std::vector<TWriterTreeItem> t) -> TAct {
    return [t](TQuorLibraryWriter& w) { return w.SetTree(t); };
  };
  auto WithProps = [](std::vector<std::pair<std::string, std::string>> p) {
    TWriterEntry e = Entry('A', "p");
    e.Properties = std::move(p);
    return e;
  };
  auto Index = [](char Ns, std::string Content, TPostingStreamTable t) {
    return IndexEntry(Ns, "k", std::move(Content), t);
  };
  // A V entry may use only stream 0; streams past 0 are refused with a message naming "X".
  TPostingStreamTable Stream1;
  Stream1.Streams[1] = Stream({1, 0, 1, 0}, 1, 0);
  // Stream 2 stays marked absent but claims 4 bytes of data.
  TPostingStreamTable Ghost;
  Ghost.Streams[2].ByteLength = 4;
  TWriterEntry Zipped = Index('V', "abcd", OnlyStream0(Stream({1, 0, 1, 0}, 2, 4)));
  Zipped.Compression = TEntryCompression::Zlib;
  TWriterEntry IndexProps = Index('V', "", OnlyStream0(Stream({1, 0, 1, 0}, 1, 0)));
  IndexProps.Properties = {{"n", "1"}};
  TWriterEntry NotIndex = Entry('A', "k");
  NotIndex.Streams = OnlyStream0(Stream({1, 0, 1, 0}, 1, 0));
  TWriterEntry BadCompression = Entry('A', "k", "x");
  BadCompression.Compression = static_cast<TEntryCompression>(3);

  struct TRow {
    const char* What;
    TWriterOptions Options;
    TAct Act;
    const char* Error;
  };
  // Each row pairs an action with a text that must appear in Error(). The "1025 bytes" row is 26
  // fixed bytes, a 998-byte name and a NUL. The "over 65535" row is "p\0", "k=", 65531 value bytes
  // and a NUL, which makes 65536.
  const std::vector<TRow> Rows = {
      {"namespace below -", Default, Add(Entry(',', "x")), "outside \"-\"..\"Z\""},
      {"namespace above Z", Default, Add(Entry('[', "x")), "outside \"-\"..\"Z\""},
      {"lower-case namespace", Default, Add(Entry('a', "x")), "outside \"-\"..\"Z\""},
      {"NUL in name", Default, Add(Entry('A', std::string("a\0b", 3))), "NUL"},
      {"name of 4097 bytes", Long, Add(Entry('A', std::string(4097, 'n'))), "4096"},
      {"truncated packed character", Default,
       Add(Entry('A',
                 "ab\x01"
                 "c")),
       "packed"},
      {"byte 2 without its placeholder", Default, Add(Entry('A', "\x02\x05\x20")), "packed"},
      {"same name twice", Default, Add(Entry('M', "Buch")), "twice"},
      {"type code 11", Default, Add(Entry('A', "x", "", TEntryCompression::Stored, 11)),
       "type code"},
      {"compression 3", Default, Add(BadCompression), "compression"},
      {"empty property key", Default, Add(WithProps({{"", "v"}})), "empty key"},
      {"\"=\" in a key", Default, Add(WithProps({{"a=b", "v"}})), "contains \"=\""},
      {"NUL in a key", Default, Add(WithProps({{std::string("a\0", 2), "v"}})), "NUL"},
      {"NUL in a value", Default, Add(WithProps({{"a", std::string("v\0", 2)}})), "NUL"},
      {"key twice", Default, Add(WithProps({{"a", "1"}, {"b", "2"}, {"a", "3"}})), "twice"},
      {"record of 1025 bytes", Default, Add(Entry('A', std::string(998, 'n'))), "1024"},
      {"record over 65535 bytes", Long, Add(WithProps({{"k", std::string(65531, 'v')}})), "65535"},
      {"index entry without table", Default, Add(Entry('V', "k")), "posting-stream table"},
      {"table outside V..Z", Default, Add(NotIndex), "outside namespaces V..Z"},
      {"zlib index entry", Default, Add(Zipped), "must be stored"},
      {"properties in a compressed index", Compressed, Add(IndexProps), "cannot carry properties"},
      {"stream 1 of a V entry", Default, Add(Index('V', "", Stream1)), "only \"X\""},
      {"absent stream with data", Default, Add(Index('X', "abcd", Ghost)), "absent but has data"},
      {"lengths and content differ", Default,
       Add(Index('V', "abcdefgh", OnlyStream0(Stream({1, 0, 1, 0}, 2, 4)))), "add up to"},
      {"fixed form, no postings", Default,
       Add(Index('V', "", OnlyStream0(Stream({1, 0, 1, 0}, 0, 0)))), "no postings"},
      {"fixed form, count and length differ", Default,
       Add(Index('X', std::string(8, 'x'), OnlyStream0(Stream({1, 1, 1, 1}, 3, 8)))),
       "do not take"},
      {"compressed V with a position", Compressed,
       Add(Index('V', "", OnlyStream0(Stream({5, 1, 5, 0}, 1, 0)))), "(d, 0, d, 0)"},
      {"compressed X with an end position", Compressed,
       Add(Index('X', "", OnlyStream0(Stream({5, 1, 5, 2}, 1, 0)))), "(a, b, a, b)"},
      {"compressed negative document", Compressed,
       Add(Index('W', "", OnlyStream0(Stream({-1, 0, -1, 0}, 1, 0)))), "outside 0..1077952575"},
      {"compressed document too large", Compressed,
       Add(Index('W', "", OnlyStream0(Stream({1077952576, 0, 1077952576, 0}, 1, 0)))),
       "outside 0..1077952575"},
      {"compressed length too large", Compressed,
       Add(Index('Y', "", OnlyStream0(Stream({0, 0, 0, 0}, 1, 1077952576)))),
       "outside 0..1077952575"},
      {"tree starts at level 2", Default, Tree({{"M/Buch", 2}}), "first level must be 1"},
      {"tree level jumps by two", Default, Tree({{"M/Buch", 1}, {"M/Buch/Kapitel 1", 3}}),
       "level 3 follows level 1"},
      {"tree level 0", Default, Tree({{"M/Buch", 1}, {"M/Buch/Kapitel 1", 0}}), "1..255"},
      {"tree level 256", Default, Tree({{"M/Buch", 1}, {"M/Buch/Kapitel 1", 256}}), "1..255"},
      {"tree name not in the directory", Default, Tree({{"M/Fehlt", 1}}), "no such entry"},
      {"tree name without letter", Default, Tree({{"Buch", 1}}), "not a full entry name"},
      {"tree name twice", Default, Tree({{"M/Buch", 1}, {"M/Buch", 1}}), "already in the tree"},
      {"tree name that only collates equal", Default, Tree({{"M/Buch\x01", 1}}), "no such entry"},
  };
  // Every row gets a new writer with three entries and a two-level tree. Its bytes are captured
  // before the refused call and compared with the bytes written after it.
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.What);
    TQuorLibraryWriter w(Row.Options);
    ASSERT_TRUE(w.AddEntry(Entry('-', "RootData")));
    ASSERT_TRUE(w.AddEntry(Entry('M', "Buch", "b", TEntryCompression::Zlib)));
    ASSERT_TRUE(w.AddEntry(Entry('M', "Buch/Kapitel 1", "k")));
    ASSERT_TRUE(w.SetTree({{"M/Buch", 1}, {"M/Buch/Kapitel 1", 2}}));
    const std::string Before = Written(w);
    EXPECT_FALSE(Row.Act(w));
    EXPECT_NE(w.Error().find(Row.Error), std::string::npos) << w.Error();
    EXPECT_EQ(w.EntryCount(), 3u);
    EXPECT_EQ(Written(w), Before);
  }
}

TEST(QuorLibraryWriter, RefusesFilesItCannotDescribe) {
  TQuorLibraryWriter NoRoot;
  // With RequireRootData left on, writing fails when -/RootData is missing, and the error names
  // it.
  ASSERT_TRUE(NoRoot.AddEntry(Entry('A', "Goethe", "g")));
  EXPECT_FALSE(NoRoot.WriteToString().has_value());
  EXPECT_NE(NoRoot.Error().find("-/RootData"), std::string::npos) << NoRoot.Error();

  TWriterOptions Lenient;
  Lenient.RequireRootData = false;
  TQuorLibraryWriter Test(Lenient);
  ASSERT_TRUE(Test.AddEntry(Entry('A', "Goethe", "g")));
  const std::optional<std::string> File = Test.WriteToString();
  ASSERT_TRUE(File.has_value()) << Test.Error();
  EXPECT_EQ(ViewLibrary(*File).EntryCount, 1);

  // The directory size must fit the int32 field; the limit is lowered to test it at both sides.
  auto Build = [](std::int64_t Limit) {
    TWriterOptions o;
    o.Int32FieldLimit = Limit;
    TQuorLibraryWriter w(o);
    EXPECT_TRUE(w.AddEntry(Entry('-', "RootData")));
    EXPECT_TRUE(w.AddEntry(Entry('A', "Goethe", "g")));
    return w;
  };
  // Each directory record is 26 fixed bytes plus the name and its NUL: "RootData" gives 35 and
  // "Goethe" gives 33, so 68 in all. A limit of 68 passes and 67 fails.
  const std::int32_t Size = (26 + 9) + (26 + 7);
  TQuorLibraryWriter AtLimit = Build(Size);
  const std::optional<std::string> Fits = AtLimit.WriteToString();
  ASSERT_TRUE(Fits.has_value()) << AtLimit.Error();
  EXPECT_EQ(ViewLibrary(*Fits).DirectorySize, Size);
  TQuorLibraryWriter OverLimit = Build(Size - 1);
  EXPECT_FALSE(OverLimit.WriteToString().has_value());
  EXPECT_NE(OverLimit.Error().find("int32"), std::string::npos) << OverLimit.Error();
  const test::TTempDir Dir("writer-over-limit");
  const std::filesystem::path Path = Dir.Path() / "Test.quor";
  // The failing WriteToFile must leave neither the target nor a file of that name with ".tmp"
  // appended.
  EXPECT_FALSE(OverLimit.WriteToFile(Path.string()));
  EXPECT_FALSE(std::filesystem::exists(Path));
  EXPECT_FALSE(std::filesystem::exists(Path.string() + ".tmp"));
}

TEST(QuorLibraryWriter, WriteToFileWritesTheSameBytesAndLeavesNoTemporaryFile) {
  const test::TTempDir Temp("writer-file");
  const std::filesystem::path Dir = Temp.Path();
  const std::string Path = (Dir / "Test.quor").string();
  // Writing over existing content must replace it completely, so the file read back equals
  // WriteToString's bytes.
  ASSERT_TRUE(WriteStringToFile(Path, "old content"));

  TQuorLibraryWriter w;
  ASSERT_TRUE(w.AddEntry(Entry('-', "RootData")));
  ASSERT_TRUE(w.AddEntry(Entry('A', "Goethe", "Ein Dichter.", TEntryCompression::Zlib)));
  ASSERT_TRUE(w.WriteToFile(Path)) << w.Error();
  std::string OnDisk;
  ASSERT_TRUE(ReadFileToString(Path, OnDisk));
  EXPECT_EQ(OnDisk, Written(w));
  EXPECT_FALSE(std::filesystem::exists(Path + ".tmp"));

  const std::string Missing = (Dir / "fehlt" / "Test.quor").string();
  // A path whose parent directory does not exist fails with "cannot create" and leaves no file.
  EXPECT_FALSE(w.WriteToFile(Missing));
  EXPECT_NE(w.Error().find("cannot create"), std::string::npos) << w.Error();
  EXPECT_FALSE(std::filesystem::exists(Missing));
}

}  // namespace
}  // namespace quor
