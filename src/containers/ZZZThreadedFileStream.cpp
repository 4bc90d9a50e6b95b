/*
 * Opens a file read-only or read-write and refuses directories and files whose flock in the chosen
 * mode would block. Reads go through pread at explicit offsets, so the shared descriptor's file
 * position is never used and concurrent ReadAt calls need no lock. Size calls fstat each time, so
 * it reports the file's current size.
 */
#include "containers/ZZZThreadedFileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace quor {

namespace {

[[noreturn]] void ThrowOpenError(const std::string& FileName, const char* Reason) {
  throw EFileError("Cannot open file " + FileName + ": " + Reason);
}

}  // namespace

TThreadedFileStream::TThreadedFileStream(const std::string& FileName, TFileOpenMode Mode)
    : FileName_(FileName) {
  const bool Exclusive = Mode == TFileOpenMode::fmReadWriteExclusive;
  Fd_ = ::open(FileName.c_str(), (Exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (Fd_ < 0) ThrowOpenError(FileName, std::strerror(errno));

  struct stat St {};
  const char* Refusal = nullptr;
  if (::fstat(Fd_, &St) != 0) {
    Refusal = std::strerror(errno);
  } else if (S_ISDIR(St.st_mode)) {
    Refusal = "is a directory";
  } else if (::flock(Fd_, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    // Any other flock failure means the file system has no locks: open without the sharing check.
    Refusal = "in use by another opener";
  }
  // The descriptor is closed here because a constructor that throws never runs the destructor.
  if (Refusal != nullptr) {
    ::close(Fd_);
    Fd_ = -1;
    ThrowOpenError(FileName, Refusal);
  }
}

TThreadedFileStream::~TThreadedFileStream() {
  if (Fd_ >= 0) ::close(Fd_);
}

bool TThreadedFileStream::ReadAt(std::size_t Count, void* Buffer, std::int64_t Position) const {
  constexpr auto MaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  // Checks the end of the range against off_t's maximum: Position 10 with Count near that maximum
  // returns False here instead of overflowing the offset sum.
  if (Position < 0 || Count > MaxOffset - static_cast<std::uint64_t>(Position)) return false;
  auto* Out = static_cast<unsigned char*>(Buffer);
  std::size_t Done = 0;
  while (Done < Count) {
    // pread takes at most SSIZE_MAX bytes per call.
    const std::size_t Chunk =
        std::min<std::size_t>(Count - Done, std::numeric_limits<ssize_t>::max());
    const ssize_t Got =
        ::pread(Fd_, Out + Done, Chunk, static_cast<off_t>(Position) + static_cast<off_t>(Done));
    // A short read loops for the rest; EINTR retries the same chunk, and any other error returns
    // False.
    if (Got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (Got == 0) return false;  // end of file before Count bytes
    Done += static_cast<std::size_t>(Got);
  }
  return true;
}

std::int64_t TThreadedFileStream::Size() const {
  struct stat St {};
  if (::fstat(Fd_, &St) != 0) return -1;
  return static_cast<std::int64_t>(St.st_size);
}

}  // namespace quor
