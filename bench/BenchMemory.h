// TMemorySnapshot: what the process holds at one moment, for the memory figures of the open
// benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quor::bench {

struct TMemorySnapshot {
  // mallinfo2: bytes in chunks in use from the arenas (uordblks) and in chunks malloc placed in
  // their own mappings (hblkhd, every block of 128 KiB and more until malloc raises its threshold).
  std::size_t ArenaInUse = 0;
  std::size_t MappedInUse = 0;
  // Resident set size from /proc/self/statm.
  std::size_t Resident = 0;

  std::size_t HeapInUse() const { return ArenaInUse + MappedInUse; }

  // Hands free heap pages back first (malloc_trim), so a later resident-size difference shows
  // pages that were touched in between rather than pages malloc happened to keep.
  static TMemorySnapshot TakeTrimmed();
  static TMemorySnapshot Take();
};

// Signed difference of two byte counts.
inline std::int64_t Delta(std::size_t After, std::size_t Before) {
  return static_cast<std::int64_t>(After) - static_cast<std::int64_t>(Before);
}

}  // namespace quor::bench
