#include "text/ZZZUnicodeSort2.h"

#include <string_view>

namespace quor {
namespace {

// Fold values of U+0100..U+035F, sixteen per row. The base letters of Latin Extended Additional
// follow the first part of the spacing modifier letters directly and so occupy U+02C0..U+035F;
// existing library directories and index keys are sorted with exactly this layout.
constexpr std::string_view ExtendedRows[] = {
    "AAAAAACCCCCCCCDD", "DDEEEEEEEEEEGGGG", "GGGGHHHHIIIIIIII", "IIIIJJKKKLLLLLLL",  // U+0100
    "LLLNNNNNNNNNOOOO", "OOOORRRRRRSSSSSS", "SSTTTTTTUUUUUUUU", "UUUUWWYYYZZZZZZS",  // U+0140
    "BBBBBBCCCDDDDDEE", "EFFGGHIIKKLLMNNO", "OOOOPPRSSSSTTTTU", "UUVYYZZZZZZZZZZZ",  // U+0180
    "----DDDLLLNNNAAI", "IOOUUUUUUUUUUEAA", "AAAAGGGGKKOOOOZZ", "JDDDGGHHNNAAAAOO",  // U+01C0
    "AAAAEEEEIIIIOOOO", "RRRRUUUUSSTTZZHH", "----ZZAAEEOOOOOO", "OOYY------------",  // U+0200
    "----------------", "AAABCCDDEEEEEEEF", "GGGGGHHHIIIIIIIM", "MMNNNOOOORRRRRSS",  // U+0240
    "RRSSSSSTTUUUVWYY", "ZZZZ-----BGGHJKL", "D--DDDTTTFLLWU--", "-------WY-------",  // U+0280
    "AABBBBBBCCDDDDDD", "DDDDEEEEEEEEEEFF", "GGHHHHHHHHHHIIII", "KKKKKKLLLLLLLLMM",  // U+02C0
    "MMMMNNNNNNNNOOOO", "OOOOPPPPRRRRRRRR", "SSSSSSSSSSTTTTTT", "TTUUUUUUUUUUVVVV",  // U+0300
    "WWWWWWWWWWXXXXYY", "ZZZZZZHTWYA---SS",                                          // U+0340
};

constexpr std::uint8_t Latin1Fold(unsigned c) {
  if (c < 32) return 31;
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 32);
  if (c < 128) return static_cast<std::uint8_t>(c);
  // 128..159 hold the Windows-1252 characters of those bytes.
  switch (c) {
    case 128:
      return 'E';  // €
    case 131:
      return 'F';  // ƒ
    case 138:
    case 154:
      return 'S';
    case 140:
    case 156:
      return 'O';
    case 142:
    case 158:
      return 'Z';
    case 159:
      return 'Y';
    case 215:
    case 247:
      return static_cast<std::uint8_t>(c);  // × ÷
    case 208:
    case 240:
      return 'D';
    case 209:
    case 241:
      return 'N';
    case 221:
    case 253:
    case 255:
      return 'Y';
    case 222:
    case 254:
      return 'T';
    case 223:
      return 'S';  // ß folds to one letter
    default:
      break;
  }
  if (c < 192) return static_cast<std::uint8_t>(c);
  unsigned u = c >= 224 ? c - 32 : c;  // fold the lower-case half onto the upper-case half
  if (u <= 198) return 'A';
  if (u == 199) return 'C';
  if (u <= 203) return 'E';
  if (u <= 207) return 'I';
  if (u <= 216) return 'O';  // 210..214 and 216 (Ø); 215 is handled above
  return 'U';                // 217..220
}

constexpr std::array<std::uint8_t, 65536> BuildFoldTable() {
  std::array<std::uint8_t, 65536> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = Latin1Fold(c);
  unsigned c = 0x100;
  for (std::string_view Row : ExtendedRows)
    for (char f : Row) t[c++] = static_cast<std::uint8_t>(f);
  for (; c < 0xFFFF; ++c) t[c] = '-';
  t[0xFFFF] = 0;
  return t;
}

static_assert(std::size(ExtendedRows) * 16 == 0x360 - 0x100);

}  // namespace

constinit const std::array<std::uint8_t, 65536> FoldTable = BuildFoldTable();

}  // namespace quor
