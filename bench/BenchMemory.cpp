#include "BenchMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>

namespace quor::bench {

TMemorySnapshot TMemorySnapshot::Take() {
  TMemorySnapshot s;
  const struct mallinfo2 info = mallinfo2();
  s.ArenaInUse = info.uordblks;
  s.MappedInUse = info.hblkhd;
  // statm: size resident shared text lib data dt, in pages.
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  if (statm >> size >> resident)
    s.Resident = resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return s;
}

TMemorySnapshot TMemorySnapshot::TakeTrimmed() {
  malloc_trim(0);
  return Take();
}

}  // namespace quor::bench
