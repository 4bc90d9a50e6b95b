// The allocator settings of the programs that run the server.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quor {

// Every page takes a few buffers of its size. By default the allocator maps large ones anew and
// gives freed memory back at once, so each request paid page faults and zeroing for all of them;
// kept buffers are reused. Few arenas keep what is retained small. Call at start, before threads.
// Other C libraries keep their defaults.
inline void TuneAllocatorForServer() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_ARENA_MAX, 4);
#endif
}

}  // namespace quor
