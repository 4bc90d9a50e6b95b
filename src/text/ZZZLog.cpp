/*
 * Keeps the program's log: AddLine blanks control bytes, takes GlobalLock and either writes the
 * line at once or passes it through the optional TLogRepeatFilter, writing each line the filter
 * returns. Write echoes to stderr, appends to a deque capped at LogCapacity and calls the
 * listener, all under the lock. Every piece of shared state sits in one function-local TLogState
 * reached only under GlobalLock; ShowUserMessage copies the handler under the lock and calls it
 * after releasing it.
 */
#include "text/ZZZLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

#include "text/ZZZStrings.h"

namespace quor {
namespace {

// Shared by every function below and touched only under GlobalLock; an empty Repeats means lines
// are not filtered.
struct TLogState {
  std::deque<std::string> Lines;
  bool Echo = true;
  std::function<void(const std::string&)> UserMessage;
  std::function<void(const std::string&)> Listener;
  std::optional<TLogRepeatFilter> Repeats;
};

TLogState& State() {
  static TLogState state;
  return state;
}

// Under GlobalLock.
void Write(TLogState& state, std::string line) {
  if (state.Echo) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
  // Dropping the oldest before appending keeps the deque at LogCapacity lines at most; the
  // listener is handed the stored line.
  if (state.Lines.size() >= LogCapacity) state.Lines.pop_front();
  state.Lines.push_back(std::move(line));
  if (state.Listener) state.Listener(state.Lines.back());
}

// The kind of a line: every run of digits becomes one '0'.
std::string KindOf(std::string_view Line) {
  std::string kind;
  kind.reserve(Line.size());
  bool in_number = false;
  for (const char c : Line) {
    const bool digit = c >= '0' && c <= '9';
    // Only the first digit of a run is emitted as '0', later ones are skipped because in_number is
    // still set: "w=10 h=204" gives "w=0 h=0".
    if (!(digit && in_number)) kind += digit ? '0' : c;
    in_number = digit;
  }
  return kind;
}

}  // namespace

std::vector<std::string> TLogRepeatFilter::Pass(const std::string& Line, TClock::time_point Now) {
  std::vector<std::string> out;
  // At most one sweep per Window, and it runs whatever kind this line is, so ended windows of
  // quiet kinds still get their counts written.
  if (Now >= NextSweep_) Sweep(Now, out);
  std::string kind = KindOf(Line);
  auto it = Kinds_.find(kind);
  // Inside the open window the line is only counted; the caller gets just the sweep output.
  if (it != Kinds_.end() && Now < it->second.End) {
    ++it->second.HeldBack;
    return out;
  }
  // Reached for a new kind or one whose window has ended. A window that held lines back, or whose
  // count a sweep already wrote, doubles when the next line comes within one Length of its end:
  // Length 1 s gives 2 s, then 4 s, up to 64 s.
  TClock::duration length = Window;
  if (it != Kinds_.end()) {
    TKind& old = it->second;
    if (old.HeldBack > 0) out.push_back(Summary(old));
    // A flood that goes on: each window twice the last.
    if ((old.HeldBack > 0 || old.Flooded) && Now < old.End + old.Length)
      length = std::min(2 * old.Length, MaxWindow);
  } else {
    // At MaxKinds every kind is forgotten and its pending count written before the new one is
    // added.
    if (Kinds_.size() >= MaxKinds) {
      for (std::string& line : Flush()) out.push_back(std::move(line));
    }
    it = Kinds_.emplace(std::move(kind), TKind{}).first;
  }
  // The new window starts from this line with a zero count and Flooded cleared.
  it->second = TKind{Line, Now + length, length, 0, false};
  out.push_back(Line);
  return out;
}

std::vector<std::string> TLogRepeatFilter::Flush() {
  std::vector<std::string> out;
  for (const auto& [kind, state] : Kinds_) {
    if (state.HeldBack > 0) out.push_back(Summary(state));
  }
  Kinds_.clear();
  return out;
}

void TLogRepeatFilter::Sweep(TClock::time_point Now, std::vector<std::string>& Out) {
  // A window that ended with lines held back gets its count written here and is marked Flooded, so
  // Pass doubles the next window without writing the count a second time.
  NextSweep_ = Now + Window;
  for (auto it = Kinds_.begin(); it != Kinds_.end();) {
    TKind& state = it->second;
    if (Now >= state.End && state.HeldBack > 0) {
      Out.push_back(Summary(state));
      state.HeldBack = 0;
      state.Flooded = true;
    }
    // Quiet for a whole window after its own: forgotten.
    if (Now >= state.End + state.Length) {
      it = Kinds_.erase(it);
    } else {
      ++it;
    }
  }
}

std::string TLogRepeatFilter::Summary(const TKind& Kind) {
  // The quoted line is cut to 80 bytes plus "..." to keep the summary short.
  constexpr std::size_t Shown = 80;
  const std::string first =
      Kind.First.size() > Shown ? Kind.First.substr(0, Shown) + "..." : Kind.First;
  return "  (" + std::to_string(Kind.HeldBack) + " lines like \"" + first + "\" suppressed)";
}

void AddLine(std::string_view Text) {
  std::string line(Text);
  for (char& c : line) {
    // Blanking bytes below 32, line breaks and tabs included, keeps every entry on one line; bytes
    // from 128 up are kept.
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  std::lock_guard<std::mutex> guard(GlobalLock());
  TLogState& state = State();
  if (!state.Repeats) return Write(state, std::move(line));
  for (std::string& out : state.Repeats->Pass(line, std::chrono::steady_clock::now()))
    Write(state, std::move(out));
}

void LogCurrentException(const char* Where) noexcept {
  // Logging may itself run out of memory; the caller is already recovering, so that is dropped.
  try {
    try {
      // Rethrowing the exception being handled lets the catch clauses find out whether it is a
      // std::exception.
      throw;
    } catch (const std::exception& e) {
      AddFormat("! Exception in %s: %s", Where, e.what());
    } catch (...) {
      AddFormat("! Unknown exception in %s", Where);
    }
  } catch (...) {
  }
}

void AddFormat(const char* Format, ...) {
  // A 512-byte stack buffer serves most lines; vsnprintf returns the length the text needs without
  // its NUL, and a negative result logs nothing.
  char small[512];
  va_list args;
  va_start(args, Format);
  va_list copy;
  // The first vsnprintf consumes args, so a copy is kept for a second pass into a larger buffer.
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, Format, args);
  va_end(args);
  if (needed < 0) {
    va_end(copy);
    return;
  }
  if (static_cast<std::size_t>(needed) < sizeof small) {
    va_end(copy);
    AddLine(std::string_view(small, static_cast<std::size_t>(needed)));
    return;
  }
  // One byte more for the terminator vsnprintf writes, cut off again by the resize.
  std::string big(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), Format, copy);
  va_end(copy);
  big.resize(static_cast<std::size_t>(needed));
  AddLine(big);
}

std::vector<std::string> LogLines() {
  std::lock_guard<std::mutex> guard(GlobalLock());
  const TLogState& state = State();
  return {state.Lines.begin(), state.Lines.end()};
}

std::vector<std::string> SetLogListener(std::function<void(const std::string&)> Listener) {
  std::lock_guard<std::mutex> guard(GlobalLock());
  TLogState& state = State();
  state.Listener = std::move(Listener);
  // Taken under the same lock as the installation, so no line falls between the returned copy and
  // the first listener call.
  return {state.Lines.begin(), state.Lines.end()};
}

void SetLogEcho(bool Echo) {
  std::lock_guard<std::mutex> guard(GlobalLock());
  State().Echo = Echo;
}

void SetLogRepeatLimit(bool On) {
  std::lock_guard<std::mutex> guard(GlobalLock());
  TLogState& state = State();
  if (On) {
    // Switching on twice keeps the existing filter and its counts.
    if (!state.Repeats) state.Repeats.emplace();
    return;
  }
  if (!state.Repeats) return;
  // Pending counts are written directly, not through the filter, before it is dropped.
  for (std::string& out : state.Repeats->Flush()) Write(state, std::move(out));
  state.Repeats.reset();
}

void SetUserMessageHandler(std::function<void(const std::string&)> Handler) {
  std::lock_guard<std::mutex> guard(GlobalLock());
  State().UserMessage = std::move(Handler);
}

void ShowUserMessage(std::string_view Text) {
  // The text is logged first, so it appears in the log even when no handler is set.
  AddLine(Text);
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard<std::mutex> guard(GlobalLock());
    handler = State().UserMessage;
  }
  // Called outside the lock: a handler may log or block on a dialog.
  if (handler) handler(std::string(Text));
}

}  // namespace quor
