#pragma once

#include <array>
#include <cstdint>

namespace quor {

// Fold value of every UTF-16 code unit: the upper-case ASCII base letter for letters, the digit for
// digits, the character itself for ASCII punctuation and most Latin-1 symbols, 31 for control
// characters, '-' for everything else and 0 for U+FFFF. Collation, highlighting and index keys all
// depend on these exact values. Constant-initialised, so it is valid inside any static initialiser
// and may be read from any thread without locking.
extern const std::array<std::uint8_t, 65536> FoldTable;

}  // namespace quor
