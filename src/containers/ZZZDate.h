// File dates. Dates are absolute times; pages format them in GMT. Like the dates the program has
// always kept, they have a precision of two seconds: odd seconds are rounded down.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace quor {

using TDateTime = std::chrono::system_clock::time_point;

// The current time, full precision.
TDateTime Now();

// A file time rounded down to even seconds (10:00:07 gives 10:00:06). A time outside the range of
// TDateTime gives the zero TDateTime (the epoch).
TDateTime FileTimeToDateTime(const struct timespec& FileTime);

// The creation, last-access and last-write dates of the file or directory Path (symbolic links are
// followed). Created is the birth time where the file system records one, else the status-change
// time. Throws std::runtime_error("File " + Path + " not found!") when Path cannot be queried.
void GetFileTimes(const std::string& Path, TDateTime& Created, TDateTime& Accessed,
                  TDateTime& Written);

// The last-write date of Path; the current time (rounded the same way) when Path is missing.
TDateTime FileDate(const std::string& Path);

}  // namespace quor
