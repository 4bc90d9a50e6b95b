/*
 * Each guard saves or knows the old state of one process-wide setting, applies the new one, and
 * restores it in its destructor. The environment, rlimit and signal guards restore what they
 * found; the log and user-message guards restore a fixed default instead.
 */
#include "tests/support/ScopedSetting.h"

#include <cstdlib>
#include <ctime>

#include "text/ZZZLog.h"

namespace quor::test {
namespace {

void SetEnv(const std::string& Name, const std::optional<std::string>& Value) {
  if (Value)
    ::setenv(Name.c_str(), Value->c_str(), 1);
  else
    ::unsetenv(Name.c_str());
  if (Name == "TZ") ::tzset();
}

}  // namespace

TScopedEnv::TScopedEnv(std::string Name, std::optional<std::string> Value)
    : Name_(std::move(Name)) {
  // The value is copied before SetEnv can replace it; an unset variable leaves Old_ empty, so the
  // destructor removes the variable again.
  if (const char* old = std::getenv(Name_.c_str())) Old_ = old;
  SetEnv(Name_, Value);
}

TScopedEnv::~TScopedEnv() { SetEnv(Name_, Old_); }

TScopedLogEcho::TScopedLogEcho(bool Echo) { SetLogEcho(Echo); }
TScopedLogEcho::~TScopedLogEcho() { SetLogEcho(true); }

TScopedLogRepeatLimit::TScopedLogRepeatLimit(bool On) { SetLogRepeatLimit(On); }
TScopedLogRepeatLimit::~TScopedLogRepeatLimit() { SetLogRepeatLimit(false); }

TScopedUserMessages::TScopedUserMessages() {
  // The lambda captures this, so the handler must be cleared, as the destructor does, before the
  // object goes.
  SetUserMessageHandler([this](const std::string& Text) { Messages.push_back(Text); });
}
TScopedUserMessages::~TScopedUserMessages() { SetUserMessageHandler(nullptr); }

TScopedRlimit::TScopedRlimit(int Resource, rlim_t Soft) : Resource_(Resource) {
  if (::getrlimit(Resource_, &Before_) != 0) return;
  rlimit changed = Before_;
  changed.rlim_cur = Soft;
  Ok_ = ::setrlimit(Resource_, &changed) == 0;
}

TScopedRlimit::~TScopedRlimit() {
  if (Ok_) ::setrlimit(Resource_, &Before_);
}

TScopedSignal::TScopedSignal(int Signal, void (*Handler)(int)) : Signal_(Signal) {
  struct sigaction now {};
  now.sa_handler = Handler;
  sigemptyset(&now.sa_mask);
  ::sigaction(Signal_, &now, &Before_);
}

TScopedSignal::~TScopedSignal() { ::sigaction(Signal_, &Before_, nullptr); }

}  // namespace quor::test
