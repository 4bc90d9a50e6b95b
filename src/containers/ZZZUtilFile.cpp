#include "containers/ZZZUtilFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif
#if defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#include <sys/syslimits.h>
#endif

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

#if defined(_WIN32)
// No "insert a disk" dialog while a drive without medium is probed; the old mode comes back.
class TNoDriveDialogs {
 public:
  TNoDriveDialogs() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &Old_); }
  ~TNoDriveDialogs() { ::SetThreadErrorMode(Old_, nullptr); }
  TNoDriveDialogs(const TNoDriveDialogs&) = delete;
  TNoDriveDialogs& operator=(const TNoDriveDialogs&) = delete;

 private:
  DWORD Old_ = 0;
};

std::filesystem::path FsPath(const std::string& Utf8) {
  return std::filesystem::path(std::u8string(Utf8.begin(), Utf8.end()));
}
#else
class TNoDriveDialogs {};

std::filesystem::path FsPath(const std::string& Path) { return std::filesystem::path(Path); }
#endif

// The next blank-separated field of a line of the mounts file, its escapes (a backslash and three
// octal digits) decoded.
std::string MountsField(std::string_view& Line) {
  std::size_t At = Line.find_first_not_of(' ');
  if (At == std::string_view::npos) At = Line.size();
  Line.remove_prefix(At);
  std::string Field;
  while (!Line.empty() && Line.front() != ' ') {
    if (Line.size() >= 4 && Line[0] == '\\' && Line[1] >= '0' && Line[1] <= '3' && Line[2] >= '0' &&
        Line[2] <= '7' && Line[3] >= '0' && Line[3] <= '7') {
      Field += static_cast<char>((Line[1] - '0') * 64 + (Line[2] - '0') * 8 + (Line[3] - '0'));
      Line.remove_prefix(4);
    } else {
      Field += Line.front();
      Line.remove_prefix(1);
    }
  }
  return Field;
}

bool IsDiscFileSystem(std::string_view Type) {
  return Type == "iso9660" || Type == "udf" || Type == "cd9660" || Type == "cddafs";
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

bool FileExistsSafe(const std::string& Path) {
  [[maybe_unused]] TNoDriveDialogs Quiet;
  std::error_code Ec;
  return !Path.empty() && std::filesystem::is_regular_file(FsPath(Path), Ec);
}

bool DirectoryExistsSafe(const std::string& Path) {
  [[maybe_unused]] TNoDriveDialogs Quiet;
  std::error_code Ec;
  return !Path.empty() && std::filesystem::is_directory(FsPath(Path), Ec);
}

std::vector<std::string> OpticalMountPoints(std::string_view Mounts) {
  std::vector<std::string> Points;
  while (!Mounts.empty()) {
    const std::size_t End = Mounts.find('\n');
    std::string_view Line = Mounts.substr(0, End);
    Mounts.remove_prefix(End == std::string_view::npos ? Mounts.size() : End + 1);
    const std::string Device = MountsField(Line);
    std::string Point = MountsField(Line);
    const std::string Type = MountsField(Line);
    if (Point.empty()) continue;
    const bool Drive = Device.starts_with("/dev/sr") || Device.starts_with("/dev/scd") ||
                       Device.starts_with("/dev/cdrom");
    if (!Drive && !IsDiscFileSystem(Type)) continue;
    if (Point.back() != '/') Point += '/';
    Points.push_back(std::move(Point));
  }
  return Points;
}

std::vector<std::string> OpticalDrives() {
  std::vector<std::string> Roots;
#if defined(_WIN32)
  const DWORD Letters = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((Letters & (DWORD{1} << i)) == 0) continue;
    const std::string Root = std::string(1, static_cast<char>('A' + i)) + ":\\";
    if (::GetDriveTypeA(Root.c_str()) == DRIVE_CDROM) Roots.push_back(Root);
  }
#elif defined(__APPLE__)
  struct statfs* Mounted = nullptr;
  const int Count = ::getmntinfo(&Mounted, MNT_NOWAIT);
  for (int i = 0; i < Count; ++i) {
    if (!IsDiscFileSystem(Mounted[i].f_fstypename)) continue;
    std::string Root = Mounted[i].f_mntonname;
    if (Root.empty() || Root.back() != '/') Root += '/';
    Roots.push_back(std::move(Root));
  }
#else
  // The file's size reads as 0, so it is read to its end rather than by its size.
  TFd File(::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC));
  if (File.Get() < 0) return Roots;
  std::string Text;
  char Chunk[4096];
  for (;;) {
    const ssize_t Got = ::read(File.Get(), Chunk, sizeof Chunk);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) break;
    Text.append(Chunk, static_cast<std::size_t>(Got));
  }
  Roots = OpticalMountPoints(Text);
#endif
  return Roots;
}

std::int64_t FreeDiskBytes(const std::string& Path) {
  [[maybe_unused]] TNoDriveDialogs Quiet;
  std::error_code Ec;
  const std::filesystem::space_info Space = std::filesystem::space(FsPath(Path), Ec);
  if (Ec || Space.available == static_cast<std::uintmax_t>(-1)) return -1;
  return static_cast<std::int64_t>(std::min<std::uintmax_t>(Space.available, INT64_MAX));
}

std::int64_t RaiseOpenFileLimit() {
#if defined(_WIN32)
  return -1;
#else
  rlimit Limit{};
  if (::getrlimit(RLIMIT_NOFILE, &Limit) != 0) return -1;
  rlim_t Target = Limit.rlim_max;
#if defined(__APPLE__)
  // The hard limit is often "unlimited", which the kernel refuses as a soft one. (Linux never
  // has an unlimited hard limit of open files.)
  if (Target == RLIM_INFINITY) Target = OPEN_MAX;
#endif
  if (Limit.rlim_cur == RLIM_INFINITY || Limit.rlim_cur >= Target) {
    Target = Limit.rlim_cur;
  } else {
    rlimit Raised = Limit;
    Raised.rlim_cur = Target;
    if (::setrlimit(RLIMIT_NOFILE, &Raised) != 0) Target = Limit.rlim_cur;
  }
  return Target == RLIM_INFINITY ? INT64_MAX
                                 : static_cast<std::int64_t>(std::min<rlim_t>(Target, INT64_MAX));
#endif
}

}  // namespace quor
