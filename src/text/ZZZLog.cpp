#include "text/ZZZLog.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

#include "text/ZZZStrings.h"

namespace quor {
namespace {

struct TLogState {
  std::deque<std::string> Lines;
  bool Echo = true;
  std::function<void(const std::string&)> UserMessage;
  std::function<void(const std::string&)> Listener;
};

TLogState& State() {
  static TLogState state;
  return state;
}

}  // namespace

void AddLine(std::string_view Text) {
  std::string line(Text);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  std::lock_guard<std::mutex> guard(GlobalLock());
  TLogState& state = State();
  if (state.Echo) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
  if (state.Lines.size() >= LogCapacity) state.Lines.pop_front();
  state.Lines.push_back(std::move(line));
  if (state.Listener) state.Listener(state.Lines.back());
}

void LogCurrentException(const char* Where) noexcept {
  // Logging may itself run out of memory; the caller is already recovering, so that is dropped.
  try {
    try {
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
  char small[512];
  va_list args;
  va_start(args, Format);
  va_list copy;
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
  return {state.Lines.begin(), state.Lines.end()};
}

void SetLogEcho(bool Echo) {
  std::lock_guard<std::mutex> guard(GlobalLock());
  State().Echo = Echo;
}

void SetUserMessageHandler(std::function<void(const std::string&)> Handler) {
  std::lock_guard<std::mutex> guard(GlobalLock());
  State().UserMessage = std::move(Handler);
}

void ShowUserMessage(std::string_view Text) {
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
