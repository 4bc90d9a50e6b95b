// Whole-file helpers shared by the server and the desktop program. All report failure by their
// result and never throw. A "stream" here is a std::string used as a memory stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// Content := the whole file. True if as many bytes were read as the file has (an empty file gives
// True); on any failure False with Content empty.
bool ReadFileToString(const std::string& FileName, std::string& Content);

// Creates or truncates FileName and writes Content. True if the file then has exactly Content's
// size (empty Content gives True and an empty file).
bool WriteStringToFile(const std::string& FileName, std::string_view Content);

// Appends the whole file to Stream. On failure False, and Stream is as it was before the call.
bool CopyFileToStream(const std::string& FileName, std::string& Stream);

// Appends the file Path to Stream, but only a regular file that really lies inside Folder: a
// symbolic link whose target leaves Folder, a named pipe, a device or a directory is refused
// (without blocking: a pipe without writer would otherwise hold the caller forever). On failure
// False, and Stream is as it was before the call.
bool CopyFileInsideToStream(const std::string& Folder, const std::string& Path,
                            std::string& Stream);

// Size of the regular file Path (symbolic links followed); 0 if missing or not a regular file.
std::int64_t FileSize64(const std::string& Path);

// Whether Path names an existing regular file, or directory (links followed). Any error gives
// False; on Windows a drive without medium gives False without the system's error dialog.
bool FileExistsSafe(const std::string& Path);
bool DirectoryExistsSafe(const std::string& Path);

// The roots of the optical drives, each ending in the path separator, for looking for files on
// discs. Windows: D:\ and so on for each drive letter of type CD-ROM, A to Z, with or without a
// medium. Linux: the mount points of discs now mounted (OpticalMountPoints of /proc/self/mounts).
// macOS: the mounted volumes whose file system is one of discs. Empty when there are none.
std::vector<std::string> OpticalDrives();

// From the text of /proc/self/mounts, the mount points (ending in "/") whose device is an optical
// drive (/dev/sr*, /dev/scd*, /dev/cdrom*) or whose file system is one of discs (iso9660, udf), in
// the order listed; the escapes of the file (\040 for a blank) are decoded.
std::vector<std::string> OpticalMountPoints(std::string_view Mounts);

// The bytes an unprivileged user may still write on the file system that holds Path; -1 when it
// cannot be found out.
std::int64_t FreeDiskBytes(const std::string& Path);

// Raises the process's soft limit of open files to its hard limit (on macOS an unlimited hard
// limit to OPEN_MAX), so that a server can hold as many connections as the system lets it; the
// usual soft default of 1024 is soon used up. Returns the soft limit afterwards, the old one if
// it could not be raised, -1 where there is no such limit (Windows). Call at start.
std::int64_t RaiseOpenFileLimit();

}  // namespace quor
