// Guards for settings of the whole process that a test changes: each one sets its setting and puts
// the old value back when it goes out of scope, so a failed assertion, which leaves the test early,
// cannot leave the setting changed for the tests after it.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quor::test {

// An environment variable set to Value, or removed when Value is empty (std::nullopt). TZ is
// applied at once (tzset), both ways.
class TScopedEnv {
 public:
  TScopedEnv(std::string Name, std::optional<std::string> Value);
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string Name_;
  std::optional<std::string> Old_;
};

// Whether log lines are echoed to stderr; echoing is on by default and is switched back on.
class TScopedLogEcho {
 public:
  explicit TScopedLogEcho(bool Echo);
  ~TScopedLogEcho();
  TScopedLogEcho(const TScopedLogEcho&) = delete;
  TScopedLogEcho& operator=(const TScopedLogEcho&) = delete;
};

// The log's repeat limit, off by default and switched off again.
class TScopedLogRepeatLimit {
 public:
  explicit TScopedLogRepeatLimit(bool On);
  ~TScopedLogRepeatLimit();
  TScopedLogRepeatLimit(const TScopedLogRepeatLimit&) = delete;
  TScopedLogRepeatLimit& operator=(const TScopedLogRepeatLimit&) = delete;
};

// Messages meant for the user, collected in Messages instead of handed to a handler.
class TScopedUserMessages {
 public:
  TScopedUserMessages();
  ~TScopedUserMessages();
  TScopedUserMessages(const TScopedUserMessages&) = delete;
  TScopedUserMessages& operator=(const TScopedUserMessages&) = delete;

  std::vector<std::string> Messages;
};

// The soft limit of a resource (setrlimit). Ok() tells whether it was set.
class TScopedRlimit {
 public:
  TScopedRlimit(int Resource, rlim_t Soft);
  ~TScopedRlimit();
  TScopedRlimit(const TScopedRlimit&) = delete;
  TScopedRlimit& operator=(const TScopedRlimit&) = delete;
  bool Ok() const { return Ok_; }
  const rlimit& Before() const { return Before_; }

 private:
  int Resource_;
  rlimit Before_{};
  bool Ok_ = false;
};

// The disposition of a signal (SIG_IGN, SIG_DFL or a handler).
class TScopedSignal {
 public:
  TScopedSignal(int Signal, void (*Handler)(int));
  ~TScopedSignal();
  TScopedSignal(const TScopedSignal&) = delete;
  TScopedSignal& operator=(const TScopedSignal&) = delete;

 private:
  int Signal_;
  struct sigaction Before_ {};
};

}  // namespace quor::test
