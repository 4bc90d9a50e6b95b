/*
 * Buffered scratch and output files over POSIX descriptors, plus a fixed table of temporary names
 * that a signal handler can remove. Both classes send appends through BufferedAppend, which
 * gathers small writes in a string and writes large data at once, and each flushes that string
 * before any positioned read or write so the file holds every appended byte. TOutputFile registers
 * its ".tmp" name on Open and unregisters it on Commit or Discard, so the handler installed by
 * RemoveOutputFilesOnSignal unlinks only files still being written.
 */
#include "builder/QuorBuilderFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace quor {

namespace {

// Appends are gathered into writes of about this size.
constexpr std::size_t BufferSize = 1 << 20;

// write may take fewer bytes than asked, so this loops; EINTR is retried, and a zero result counts
// as failure so the loop cannot spin forever.
bool WriteAll(int Fd, std::string_view Data) {
  while (!Data.empty()) {
    const ssize_t n = ::write(Fd, Data.data(), Data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Same loop as WriteAll, but moving the file offset along with the data, since pwrite does not
// move the descriptor's position.
bool WriteAllAt(int Fd, std::uint64_t At, std::string_view Data) {
  while (!Data.empty()) {
    const ssize_t n = ::pwrite(Fd, Data.data(), Data.size(), static_cast<off_t>(At));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Data.remove_prefix(static_cast<std::size_t>(n));
    At += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Appends Data to Buffer, writing the buffer out first when it would grow past BufferSize; data of
// that size or more is written at once.
bool BufferedAppend(int Fd, std::string& Buffer, std::string_view Data) {
  if (Fd < 0) return false;
  // With 900 KiB buffered and 200 KiB coming, 1.1 MiB exceeds 1 MiB, so the 900 KiB are written
  // and the 200 KiB start a new buffer. The buffer is cleared even when the write fails.
  if (Buffer.size() + Data.size() > BufferSize) {
    const bool Ok = WriteAll(Fd, Buffer);
    Buffer.clear();
    if (!Ok) return false;
  }
  // The buffer is empty here whenever Data is this large, so writing Data directly keeps the bytes
  // in order.
  if (Data.size() >= BufferSize) return WriteAll(Fd, Data);
  Buffer.append(Data);
  return true;
}

bool FlushBuffer(int Fd, std::string& Buffer) {
  if (Buffer.empty()) return true;
  const bool Ok = WriteAll(Fd, Buffer);
  Buffer.clear();
  return Ok;
}

// The temporary names of the open output files, for the signal handler, which may only read them.
// A slot is claimed by storing 1 in its state, filled, then published by storing 2.
constexpr std::size_t MaxRegistered = 16;
// Fixed, statically allocated slots let the handler read names without allocating.
constexpr std::size_t MaxRegisteredPath = 4096;
struct TRegisteredPath {
  std::atomic<int> State{0};
  std::array<char, MaxRegisteredPath> Path{};
};
std::array<TRegisteredPath, MaxRegistered> Registered;

int Register(const std::string& Path) {
  if (Path.size() >= MaxRegisteredPath) return -1;
  for (std::size_t i = 0; i < MaxRegistered; ++i) {
    int Free = 0;
    // The exchange claims only a free slot, so two registrations never share one.
    if (!Registered[i].State.compare_exchange_strong(Free, 1)) continue;
    // Copies the terminating NUL too; the size check above guarantees it fits.
    std::memcpy(Registered[i].Path.data(), Path.c_str(), Path.size() + 1);
    // Published only after the copy, so the handler, which reads state 2 only, never sees a
    // half-written path.
    Registered[i].State.store(2);
    return static_cast<int>(i);
  }
  // The table is full; the file is then simply not removed on a signal, and Unregister ignores -1.
  return -1;
}

void Unregister(int Slot) {
  if (Slot >= 0) Registered[static_cast<std::size_t>(Slot)].State.store(0);
}

// Restoring the default action and raising again ends the process with the signal's own status.
extern "C" void RemoveRegisteredAndDie(int Signal) {
  for (TRegisteredPath& r : Registered)
    if (r.State.load() == 2) ::unlink(r.Path.data());
  std::signal(Signal, SIG_DFL);
  std::raise(Signal);
}

}  // namespace

std::string DefaultScratchDirectory() {
  const char* Dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return Dir && *Dir ? Dir : "/tmp";
}

void RemoveOutputFilesOnSignal() {
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(Signal, RemoveRegisteredAndDie);
}

// --- TScratchFile

TScratchFile::~TScratchFile() {
  if (Fd_ >= 0) ::close(Fd_);
}

TScratchFile::TScratchFile(TScratchFile&& Other) noexcept
    : Fd_(std::exchange(Other.Fd_, -1)),
      Buffer_(std::move(Other.Buffer_)),
      Size_(std::exchange(Other.Size_, 0)) {}

TScratchFile& TScratchFile::operator=(TScratchFile&& Other) noexcept {
  if (this != &Other) {
    if (Fd_ >= 0) ::close(Fd_);
    Fd_ = std::exchange(Other.Fd_, -1);
    Buffer_ = std::move(Other.Buffer_);
    Size_ = std::exchange(Other.Size_, 0);
  }
  return *this;
}

bool TScratchFile::Create(const std::string& Directory, std::string& Error) {
  const std::string Dir = Directory.empty() ? DefaultScratchDirectory() : Directory;
  // A file opened without a name; where the file system cannot do that, one named and removed at
  // once.
  int Fd = ::open(Dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (Fd < 0) {
    std::string Template = Dir + "/quor-scratch-XXXXXX";
    Fd = ::mkostemp(Template.data(), O_CLOEXEC);
    if (Fd >= 0) ::unlink(Template.c_str());
  }
  if (Fd < 0) {
    Error = "cannot create a temporary file in " + Dir + ": " + std::strerror(errno);
    return false;
  }
  // The old descriptor is closed only once the new file exists, so a failed Create leaves the
  // previous file usable.
  if (Fd_ >= 0) ::close(Fd_);
  Fd_ = Fd;
  Buffer_.clear();
  Size_ = 0;
  return true;
}

bool TScratchFile::Flush() { return FlushBuffer(Fd_, Buffer_); }

bool TScratchFile::Append(std::string_view Data) {
  Size_ += Data.size();
  return BufferedAppend(Fd_, Buffer_, Data);
}

bool TScratchFile::ReadAt(std::uint64_t At, std::size_t Length, char* Out) {
  // At is checked first so Size_ - At cannot wrap; with Size_ 100, At 90 and Length 20, 20 > 10
  // fails. Flushing first puts buffered bytes into the file for pread.
  if (Fd_ < 0 || At > Size_ || Length > Size_ - At || !Flush()) return false;
  while (Length > 0) {
    const ssize_t n = ::pread(Fd_, Out, Length, static_cast<off_t>(At));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Out += n;
    Length -= static_cast<std::size_t>(n);
    At += static_cast<std::uint64_t>(n);
  }
  return true;
}

// --- TOutputFile

TOutputFile::~TOutputFile() { Discard(); }

bool TOutputFile::Open(const std::string& Path, std::string& Error) {
  // Removes any temporary file of an earlier Open.
  Discard();
  Path_ = Path;
  Temp_ = Path + ".tmp";
  Fd_ = ::open(Temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd_ < 0) {
    Error = "cannot create " + Temp_ + ": " + std::strerror(errno);
    return false;
  }
  Slot_ = Register(Temp_);
  Written_ = 0;
  Buffer_.clear();
  return true;
}

bool TOutputFile::Flush() { return FlushBuffer(Fd_, Buffer_); }

bool TOutputFile::Append(std::string_view Data) {
  Written_ += Data.size();
  return BufferedAppend(Fd_, Buffer_, Data);
}

bool TOutputFile::WriteAt(std::uint64_t At, std::string_view Data) {
  // Only bytes already appended may be overwritten, so WriteAt never extends the file.
  if (Fd_ < 0 || At > Written_ || Data.size() > Written_ - At) return false;
  return Flush() && WriteAllAt(Fd_, At, Data);
}

bool TOutputFile::Commit(std::string& Error) {
  if (Fd_ < 0) {
    Error = "no file is open";
    return false;
  }
  const bool Written = Flush();
  // The descriptor is closed even after a failed flush, so it is never leaked.
  const bool Closed = ::close(Fd_) == 0;
  Fd_ = -1;
  if (!Written || !Closed) {
    Error = "cannot write " + Temp_ + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  if (::rename(Temp_.c_str(), Path_.c_str()) != 0) {
    Error = "cannot rename " + Temp_ + " to " + Path_ + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  // Clearing Temp_ keeps the destructor's Discard from unlinking anything, since the file now
  // lives under Path.
  Unregister(std::exchange(Slot_, -1));
  Temp_.clear();
  return true;
}

void TOutputFile::Discard() {
  if (Fd_ >= 0) ::close(Fd_);
  Fd_ = -1;
  Buffer_.clear();
  if (!Temp_.empty()) ::unlink(Temp_.c_str());
  Temp_.clear();
  Unregister(std::exchange(Slot_, -1));
}

}  // namespace quor
