// Files of the builders: scratch files for data that is read back before the output is complete,
// and the output file, written under a temporary name and renamed once it is whole. Both report
// failure by their results; neither throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quor {

// The folder for scratch files when none is given: $TMPDIR, else /tmp.
std::string DefaultScratchDirectory();

// A file without a name in the file system: it is gone when the object is, and also when the
// process ends in any other way (a crash, a kill). Appends are buffered; reads see all appended
// bytes. Not thread-safe.
class TScratchFile {
 public:
  TScratchFile() = default;
  ~TScratchFile();
  TScratchFile(TScratchFile&& Other) noexcept;
  TScratchFile& operator=(TScratchFile&& Other) noexcept;
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  // Creates the file in Directory (empty: DefaultScratchDirectory()).
  [[nodiscard]] bool Create(const std::string& Directory, std::string& Error);
  bool IsOpen() const { return Fd_ >= 0; }
  [[nodiscard]] bool Append(std::string_view Data);
  // Reads Length bytes at At (which must lie within Size()) into Out.
  [[nodiscard]] bool ReadAt(std::uint64_t At, std::size_t Length, char* Out);
  std::uint64_t Size() const { return Size_; }

 private:
  bool Flush();

  int Fd_ = -1;
  std::string Buffer_;
  std::uint64_t Size_ = 0;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of the open TOutputFiles before
// the process ends as the signal would end it. For the command-line tools; call once at start.
void RemoveOutputFilesOnSignal();

// The library or index being written: Path + ".tmp" until Commit renames it to Path, so Path is
// never left half-written; removed if the object goes away before.
class TOutputFile {
 public:
  TOutputFile() = default;
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  [[nodiscard]] bool Open(const std::string& Path, std::string& Error);
  bool IsOpen() const { return Fd_ >= 0; }
  const std::string& Path() const { return Path_; }
  // Appends at the end (buffered); Written() counts the bytes appended so far.
  [[nodiscard]] bool Append(std::string_view Data);
  std::uint64_t Written() const { return Written_; }
  // Overwrites bytes already appended, such as a header written as a placeholder first.
  [[nodiscard]] bool WriteAt(std::uint64_t At, std::string_view Data);
  // Writes out what is buffered, closes the file and renames it to Path.
  [[nodiscard]] bool Commit(std::string& Error);
  // Closes and removes the temporary file.
  void Discard();

 private:
  bool Flush();

  int Fd_ = -1;
  int Slot_ = -1;  // of the temporary name, for RemoveOutputFilesOnSignal
  std::string Path_;
  std::string Temp_;
  std::string Buffer_;
  std::uint64_t Written_ = 0;
};

}  // namespace quor
