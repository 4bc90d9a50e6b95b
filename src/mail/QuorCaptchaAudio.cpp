/*
 * Turns a captcha code into German speech by running espeak-ng as a child process, with its
 * standard output on a pipe, and reading back the WAV file it writes. The result is returned only
 * when the child exits with status 0 and the output looks like a WAV file; otherwise there is no
 * value and a log line.
 */
#include "mail/QuorCaptchaAudio.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "text/ZZZLog.h"

extern char** environ;

namespace quor {
namespace {

// Five spoken digits take about 80 KB; anything far beyond is no answer of the program's.
constexpr std::size_t MaxWavBytes = 4 * 1024 * 1024;

}  // namespace

std::optional<std::string> SpeakCaptcha(int Code) {
  if (Code < 0 || Code > 99999) return std::nullopt;
  // Digits apart, so that each is spoken on its own ("1 2 3", not "hundertdreiundzwanzig").
  std::string digits;
  // Adding 100000 and dropping the first character keeps leading zeros: 42 gives "100042", then
  // "00042", spoken as "0 0 0 4 2".
  const std::string code = std::to_string(100000 + Code).substr(1);
  for (const char c : code) {
    if (!digits.empty()) digits += ' ';
    digits += c;
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::array<std::string, 7> args = {"espeak-ng", "-v", "de", "-s", "130", "--stdout", digits};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "espeak-ng", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    AddLine("! The spoken captcha needs the program espeak-ng");
    return std::nullopt;
  }
  std::string wav;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    wav.append(buffer, static_cast<std::size_t>(n));
    // Closing the read end afterwards ends the child's writes on a broken pipe instead of leaving
    // it blocked.
    if (wav.size() > MaxWavBytes) break;
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A WAV file must have more than 44 header bytes, with "RIFF" at offset 0 and "WAVE" at offset
  // 8.
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && wav.size() <= MaxWavBytes &&
                  wav.size() > 44 && wav.compare(0, 4, "RIFF") == 0 &&
                  wav.compare(8, 4, "WAVE") == 0;
  if (!ok) {
    AddLine("! espeak-ng did not speak the captcha");
    return std::nullopt;
  }
  return wav;
}

}  // namespace quor
