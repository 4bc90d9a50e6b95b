#include "containers/ZZZUtilFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace quor {

namespace {

// Closes the descriptor on every path out of a helper.
class TFd {
 public:
  explicit TFd(int Fd) : Fd_(Fd) {}
  ~TFd() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return Fd_; }
  // Closes now so that a failing close (a delayed write error) can be reported.
  bool Close() {
    const int Fd = Fd_;
    Fd_ = -1;
    return ::close(Fd) == 0;
  }

 private:
  int Fd_;
};

// The canonical absolute path of Path (links resolved), or empty.
std::string RealPath(const std::string& Path) {
  char* Resolved = ::realpath(Path.c_str(), nullptr);
  if (!Resolved) return {};
  std::string Result(Resolved);
  std::free(Resolved);
  return Result;
}

// Whether the open file File is the one Path names once links are resolved, and that place lies
// below Folder. Comparing device and inode closes the gap between open and the path check.
bool OpenedInside(int File, const std::string& Folder, const std::string& Path) {
  const std::string Base = RealPath(Folder);
  const std::string Target = RealPath(Path);
  if (Base.empty() || Target.empty()) return false;
  const std::string Prefix = Base == "/" ? Base : Base + "/";
  if (!Target.starts_with(Prefix) || Target.size() == Prefix.size()) return false;
  struct stat Opened {
  }, Named{};
  return ::fstat(File, &Opened) == 0 && ::stat(Target.c_str(), &Named) == 0 &&
         Opened.st_dev == Named.st_dev && Opened.st_ino == Named.st_ino;
}

// Appends the whole regular file to Out; on failure Out keeps whatever was appended. With a
// Folder, the file must lie inside it (see CopyFileInsideToStream).
bool AppendFile(const std::string& FileName, std::string& Out,
                const std::string* Folder = nullptr) {
  // Non-blocking, so that opening a named pipe returns at once; the type check below refuses it.
  TFd File(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (File.Get() < 0) return false;
  struct stat St {};
  if (::fstat(File.Get(), &St) != 0 || !S_ISREG(St.st_mode) || St.st_size < 0) return false;
  if (Folder && !OpenedInside(File.Get(), *Folder, FileName)) return false;
  const auto Size = static_cast<std::uint64_t>(St.st_size);
  if (Size > Out.max_size() - Out.size()) return false;
  const std::size_t Start = Out.size();
  try {
    Out.resize(Start + static_cast<std::size_t>(Size));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  std::size_t Done = 0;
  while (Done < Size) {
    const ssize_t Got = ::read(File.Get(), Out.data() + Start + Done, Size - Done);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) return false;  // error, or the file shrank under us
    Done += static_cast<std::size_t>(Got);
  }
  return true;
}

}  // namespace

bool ReadFileToString(const std::string& FileName, std::string& Content) {
  Content.clear();
  if (AppendFile(FileName, Content)) return true;
  Content.clear();
  return false;
}

bool WriteStringToFile(const std::string& FileName, std::string_view Content) {
  TFd File(::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (File.Get() < 0) return false;
  std::size_t Done = 0;
  while (Done < Content.size()) {
    const ssize_t Put = ::write(File.Get(), Content.data() + Done, Content.size() - Done);
    if (Put < 0 && errno == EINTR) continue;
    if (Put <= 0) return false;
    Done += static_cast<std::size_t>(Put);
  }
  struct stat St {};
  if (::fstat(File.Get(), &St) != 0) return false;
  const bool SizeMatches = static_cast<std::uint64_t>(St.st_size) == Content.size();
  return File.Close() && SizeMatches;
}

bool CopyFileToStream(const std::string& FileName, std::string& Stream) {
  const std::size_t Before = Stream.size();
  if (AppendFile(FileName, Stream)) return true;
  Stream.resize(Before);
  return false;
}

bool CopyFileInsideToStream(const std::string& Folder, const std::string& Path,
                            std::string& Stream) {
  const std::size_t Before = Stream.size();
  if (AppendFile(Path, Stream, &Folder)) return true;
  Stream.resize(Before);
  return false;
}

std::int64_t FileSize64(const std::string& Path) {
  struct stat St {};
  if (::stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return 0;
  return static_cast<std::int64_t>(St.st_size);
}

}  // namespace quor
