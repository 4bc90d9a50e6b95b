/*
 * Converts file timestamps to TDateTime at two-second precision and reads a file's created,
 * accessed and written times. GetFileTimes prefers statx, so a birth time can serve as Created,
 * and falls back to stat only when statx is not implemented. FileDate turns GetFileTimes'
 * not-found exception into the current time, passed through the same conversion so that it is
 * rounded too.
 */
#include "containers/ZZZDate.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace quor {

namespace {

// The double modulo rounds toward minus infinity for times before the epoch: 7 gives 6, and -3
// gives (-1 + 2) % 2 = 1, so -4.
std::int64_t RoundDownToEven(std::int64_t Seconds) { return Seconds - ((Seconds % 2) + 2) % 2; }

TDateTime FromStatx(const struct statx_timestamp& T) {
  struct timespec Ts {};
  Ts.tv_sec = static_cast<time_t>(T.tv_sec);
  Ts.tv_nsec = static_cast<long>(T.tv_nsec);
  return FileTimeToDateTime(Ts);
}

}  // namespace

TDateTime Now() { return std::chrono::system_clock::now(); }

TDateTime FileTimeToDateTime(const struct timespec& FileTime) {
  using Ticks = TDateTime::duration;
  // The two-second margin keeps the duration_cast of a rounded value inside the tick range;
  // anything beyond plus or minus Limit gives the epoch.
  constexpr std::int64_t Limit =
      std::chrono::duration_cast<std::chrono::seconds>(Ticks::max()).count() - 2;
  const auto Seconds = static_cast<std::int64_t>(FileTime.tv_sec);
  if (Seconds > Limit || Seconds < -Limit) return TDateTime{};
  return TDateTime{
      std::chrono::duration_cast<Ticks>(std::chrono::seconds(RoundDownToEven(Seconds)))};
}

void GetFileTimes(const std::string& Path, TDateTime& Created, TDateTime& Accessed,
                  TDateTime& Written) {
  struct statx Sx {};
  if (::statx(AT_FDCWD, Path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &Sx) == 0) {
    Created = FromStatx((Sx.stx_mask & STATX_BTIME) != 0 ? Sx.stx_btime : Sx.stx_ctime);
    Accessed = FromStatx(Sx.stx_atime);
    Written = FromStatx(Sx.stx_mtime);
    return;
  }
  // Kernels or sandboxes without statx: plain stat has no birth time.
  struct stat St {};
  // errno still holds the statx failure, so any other error, such as a missing file, throws
  // without trying stat.
  if (errno != ENOSYS || ::stat(Path.c_str(), &St) != 0) {
    throw std::runtime_error("File " + Path + " not found!");
  }
  Created = FileTimeToDateTime(St.st_ctim);
  Accessed = FileTimeToDateTime(St.st_atim);
  Written = FileTimeToDateTime(St.st_mtim);
}

TDateTime FileDate(const std::string& Path) {
  TDateTime Created;
  TDateTime Accessed;
  TDateTime Written;
  try {
    GetFileTimes(Path, Created, Accessed, Written);
    return Written;
  } catch (const std::runtime_error&) {
    struct timespec Current {};
    // to_time_t drops the sub-second part; the conversion then rounds an odd second down.
    Current.tv_sec = std::chrono::system_clock::to_time_t(Now());
    return FileTimeToDateTime(Current);
  }
}

}  // namespace quor
