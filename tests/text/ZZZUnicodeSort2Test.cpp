/*
 * Checks the fold table entry by entry. It checks the whole Latin-1 row against a range table,
 * then spot values above it, then two sweeps: 0x100..0x35F folds only to capital letters or "-",
 * and 0x360..0xFFFE folds only to "-". The first test reads the table before main, so the table
 * must be usable before any dynamic initialiser has run.
 */
#include "text/ZZZUnicodeSort2.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quor {
namespace {

// Read by a dynamic initialiser of this file; correct only because the table is
// constant-initialised and so never waits for the initialisers of another file.
const std::uint8_t FoldOfSmallAUmlautAtStart = FoldTable[0xE4];

// If the table were filled by a dynamic initialiser of another file, this read could see a zero
// byte and the check against 'A' would fail.
TEST(FoldTable, IsReadyBeforeDynamicInitialisation) { EXPECT_EQ(FoldOfSmallAUmlautAtStart, 'A'); }

// Latin-1 part as ranges; Self stands for "the code itself", Upper for "the code - 32".
constexpr int Self = -1;
// Both markers are negative, so they cannot clash with a literal fold, which is always 0..255.
constexpr int Upper = -2;
struct TFoldRange {
  unsigned First, Last;
  int Fold;
};
// The ranges must be ascending and contiguous from 0 to 255. For example {97, 122, Upper} expects
// 'a' (97) to fold to 65 ('A'), and {0, 31, 31} expects every control code to fold to 31.
constexpr TFoldRange Latin1Ranges[] = {
    {0, 31, 31},      {32, 96, Self},   {97, 122, Upper}, {123, 127, Self}, {128, 128, 'E'},
    {129, 130, Self}, {131, 131, 'F'},  {132, 137, Self}, {138, 138, 'S'},  {139, 139, Self},
    {140, 140, 'O'},  {141, 141, Self}, {142, 142, 'Z'},  {143, 153, Self}, {154, 154, 'S'},
    {155, 155, Self}, {156, 156, 'O'},  {157, 157, Self}, {158, 158, 'Z'},  {159, 159, 'Y'},
    {160, 191, Self}, {192, 198, 'A'},  {199, 199, 'C'},  {200, 203, 'E'},  {204, 207, 'I'},
    {208, 208, 'D'},  {209, 209, 'N'},  {210, 214, 'O'},  {215, 215, Self}, {216, 216, 'O'},
    {217, 220, 'U'},  {221, 221, 'Y'},  {222, 222, 'T'},  {223, 223, 'S'},  {224, 230, 'A'},
    {231, 231, 'C'},  {232, 235, 'E'},  {236, 239, 'I'},  {240, 240, 'D'},  {241, 241, 'N'},
    {242, 246, 'O'},  {247, 247, Self}, {248, 248, 'O'},  {249, 252, 'U'},  {253, 253, 'Y'},
    {254, 254, 'T'},  {255, 255, 'Y'},
};

TEST(FoldTable, Latin1AndWindows1252Bytes) {
  unsigned Next = 0;
  for (const TFoldRange& r : Latin1Ranges) {
    // Each range has to begin one past the end of the previous one, so a gap or an overlap fails
    // here before any of its codes are compared.
    ASSERT_EQ(r.First, Next) << "ranges must cover 0..255 without gaps";
    for (unsigned c = r.First; c <= r.Last; ++c) {
      const int Want = r.Fold == Self    ? static_cast<int>(c)
                       : r.Fold == Upper ? static_cast<int>(c) - 32
                                         : r.Fold;
      EXPECT_EQ(FoldTable[c], Want) << "code " << c;
    }
    Next = r.Last + 1;
  }
  // After the last range, Next is 256 only if the ranges reach exactly 255.
  EXPECT_EQ(Next, 256u);
}

// These cases reach past Latin-1: some extended code units fold to a letter and others to "-",
// 0xFFFF alone folds to 0, and so the table has at least 0x10000 entries.
TEST(FoldTable, SelectedCodeUnits) {
  struct {
    unsigned Code;
    int Fold;
  } const Cases[] = {
      {'a', 'A'},   {'A', 'A'},    {0xE0, 'A'},   {0xC1, 'A'},   {0x100, 'A'},  {0xDF, 'S'},
      {0xE6, 'A'},  {140, 'O'},    {'0', '0'},    {'-', '-'},    {0xD7, 0xD7},  {0xA0, 0xA0},
      {'\t', 31},   {0x3B1, '-'},  {0x10F, 'D'},  {0x11F, 'G'},  {0x130, 'I'},  {0x141, 'L'},
      {0x152, 'O'}, {0x160, 'S'},  {0x161, 'S'},  {0x17D, 'Z'},  {0x17F, 'S'},  {0x178, 'Y'},
      {0x1C0, '-'}, {0x1C4, 'D'},  {0x1CD, 'A'},  {0x1F0, 'J'},  {0x218, 'S'},  {0x21A, 'T'},
      {0x220, '-'}, {0x232, 'Y'},  {0x234, '-'},  {0x24F, '-'},  {0x250, 'A'},  {0x26F, 'M'},
      {0x29F, 'L'}, {0x2A1, '-'},  {0x2B7, 'W'},  {0x2BF, '-'},  {0x2C0, 'A'},  {0x300, 'M'},
      {0x34A, 'X'}, {0x35A, 'A'},  {0x35B, '-'},  {0x35D, '-'},  {0x35E, 'S'},  {0x35F, 'S'},
      {0x360, '-'}, {0x1E00, '-'}, {0x1E9E, '-'}, {0x1EA0, '-'}, {0x20AC, '-'}, {0xFFFE, '-'},
      {0xFFFF, 0},
  };
  for (const auto& c : Cases) EXPECT_EQ(FoldTable[c.Code], c.Fold) << std::hex << "U+" << c.Code;
}

TEST(FoldTable, EverythingAboveTheLatinRowsFoldsToDash) {
  // The loop stops before 0xFFFF because that last code folds to 0, not "-". ASSERT ends the test
  // at the first wrong code instead of reporting tens of thousands.
  for (unsigned c = 0x360; c < 0xFFFF; ++c) ASSERT_EQ(FoldTable[c], '-') << std::hex << "U+" << c;
}

TEST(FoldTable, ExtendedRowsHoldOnlyLettersAndDashes) {
  for (unsigned c = 0x100; c < 0x360; ++c) {
    const int f = FoldTable[c];
    EXPECT_TRUE(f == '-' || (f >= 'A' && f <= 'Z')) << std::hex << "U+" << c;
  }
}

}  // namespace
}  // namespace quor
