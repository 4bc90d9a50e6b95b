// The program's log: lines kept in memory for the log window and echoed to stderr.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// Appends one line; every byte 0..31 becomes a blank. Thread-safe (under GlobalLock).
void AddLine(std::string_view Text);

// printf-style formatting, then AddLine.
void AddFormat(const char* Format, ...) __attribute__((format(printf, 1, 2)));

// Logs the exception being handled (call it inside a catch block): "! Exception in <Where>: "
// and its what(), or "! Unknown exception in <Where>". Never throws.
void LogCurrentException(const char* Where) noexcept;

// A copy of the lines logged so far, oldest first. The log keeps at most LogCapacity lines.
std::vector<std::string> LogLines();
inline constexpr std::size_t LogCapacity = 10000;

// Installs the one listener, called with each line appended from then on, on the appending thread
// while the log's lock is held: it must return quickly and must neither log nor take GlobalLock.
// Returns the lines logged before, taken in the same step, so a viewer misses and doubles none.
// An empty function removes the listener; once that returns, the old one is not called again.
std::vector<std::string> SetLogListener(std::function<void(const std::string&)> Listener);

// Whether lines are also written to stderr (default true).
void SetLogEcho(bool Echo);

// A message meant for the user (a desktop program shows it in a box). It is logged, and handed to
// the handler installed with SetUserMessageHandler, if any.
void ShowUserMessage(std::string_view Text);
void SetUserMessageHandler(std::function<void(const std::string&)> Handler);

}  // namespace quor
