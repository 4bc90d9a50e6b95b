// Constants of the ".quor" file layout, shared by the reader (QuorLibrary) and the writer
// (builder/QuorLibraryWriter), which each describe the whole layout in their opening comment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quor {

inline constexpr std::uint32_t QuorMagic = 0x55D2A0A3;
inline constexpr std::size_t QuorHeaderSize = 320;

// A directory record: 26 fixed bytes, then VarLength bytes of name, properties or stream table.
inline constexpr std::size_t QuorRecordFixedSize = 26;
inline constexpr std::size_t QuorVarLengthOffset = 24;  // u16 VarLength inside the record
inline constexpr std::size_t QuorMaxVarLength = 65535;
inline constexpr std::size_t QuorMaxNameLength = 4096;
// The longest record a windowed reader maps; the writer refuses longer ones unless asked.
inline constexpr std::size_t QuorWindowedRecordLimit = 1024;

// Index entries in the fixed form end with four stream descriptors of six int32 each.
inline constexpr std::size_t QuorStreamDescriptorSize = 24;
inline constexpr std::size_t QuorStreamTableSize = 4 * QuorStreamDescriptorSize;

// Namespaces are the bytes "-" to "Z"; the optional table holds First and Count (int32) for each.
inline constexpr char QuorFirstNamespace = '-';
inline constexpr char QuorLastNamespace = 'Z';
inline constexpr int QuorNamespaceCount = QuorLastNamespace - QuorFirstNamespace + 1;
inline constexpr std::size_t QuorNamespaceTableSize = QuorNamespaceCount * 8;

// Reading-order tree items: int32 EntryIndex, u8 Level.
inline constexpr std::size_t QuorTreeItemSize = 5;

// Entry type codes 0..10 (TLibMimeType).
inline constexpr std::uint8_t QuorMaxMimeType = 10;

}  // namespace quor
