// TThreadedFileStream: one open file shared by many request threads. Positioned reads (ReadAt) need
// no lock at all; StreamLock serialises callers that need several operations to happen as one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

namespace quor {

// Raised when a file cannot be opened.
class EFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TFileOpenMode {
  fmReadShared,  // read-only; other readers welcome, refused while an exclusive holder exists
  fmReadWriteExclusive,  // read-write; refused while any other holder has the file open
};

// The sharing rules are advisory flock() locks between the openers that use this class; on file
// systems without flock support the file opens without them.
class TThreadedFileStream {
 public:
  // Throws EFileError when the file is missing, is a directory, or the sharing rule refuses it.
  TThreadedFileStream(const std::string& FileName, TFileOpenMode Mode);
  ~TThreadedFileStream();
  TThreadedFileStream(const TThreadedFileStream&) = delete;
  TThreadedFileStream& operator=(const TThreadedFileStream&) = delete;

  // StreamLock is the innermost lock: take it after a library's directory lock, never before, and
  // take no other lock while holding it. lock/unlock let std::lock_guard hold it.
  void Lock() { StreamLock_.lock(); }
  void Unlock() { StreamLock_.unlock(); }
  void lock() { Lock(); }
  void unlock() { Unlock(); }

  // Reads Count bytes at Position into Buffer with positioned reads, without taking StreamLock, so
  // any number of threads may read at once. True only when exactly Count bytes were read; a
  // negative Position, a range past the int64 limit or past the end of the file gives False.
  bool ReadAt(std::size_t Count, void* Buffer, std::int64_t Position) const;

  // Current file size in bytes, -1 if it cannot be queried.
  std::int64_t Size() const;
  const std::string& FileName() const { return FileName_; }

 private:
  std::string FileName_;
  int Fd_ = -1;
  std::mutex StreamLock_;
};

}  // namespace quor
