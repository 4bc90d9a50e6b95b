/*
 * Runs the launcher's server child with POSIX process calls. Launch spawns the plan's program with
 * only the plan's environment, its working directory and a reset signal state, and keeps the
 * process number in Child_. EndedStatus polls that child without blocking and caches its status
 * once it is reaped. Interrupt relies on that so a collected number is never signalled, then
 * forgets the child. OpenUrl spawns xdg-open from PATH with the launcher's own environment and
 * reaps it on a detached thread.
 */
#include "KespReader/KespPosix.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace kesp {
namespace {

// Spawn attributes that give the child a clean signal state: the launcher blocks the quit signals
// to wait for them, and a child must not inherit that mask, or it could never be interrupted.
class TCleanSignals {
 public:
  TCleanSignals() {
    posix_spawnattr_init(&Attr_);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // exec already resets handled signals; listing these five in the default set also undoes an
    // ignored disposition the child would otherwise inherit.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&Attr_, &none);
    posix_spawnattr_setsigdefault(&Attr_, &defaults);
    posix_spawnattr_setflags(&Attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~TCleanSignals() { posix_spawnattr_destroy(&Attr_); }
  TCleanSignals(const TCleanSignals&) = delete;
  TCleanSignals& operator=(const TCleanSignals&) = delete;
  const posix_spawnattr_t* Get() const { return &Attr_; }

 private:
  posix_spawnattr_t Attr_;
};

}  // namespace

TKespPosixPlatform::TKespPosixPlatform(std::string ResourcePath)
    : ResourcePath_(std::move(ResourcePath)) {}

std::string TKespPosixPlatform::HomeDirectory() {
  // An empty HOME counts as unset; when neither source gives a directory, "/" is returned.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return user->pw_dir;
  return "/";
}

bool TKespPosixPlatform::Launch(const TLaunchPlan& Plan) {
  std::vector<std::string> env;
  for (const auto& [name, value] : Plan.Environment) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  // envp points into env's strings, so env must outlive posix_spawn; the nullptr added next ends
  // the array.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = Plan.LaunchPath;
  char* argv[] = {path.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, Plan.WorkingDirectory.c_str());
  TCleanSignals attributes;
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, hence strerror(error) below.
  const int error =
      ::posix_spawn(&pid, path.c_str(), &actions, attributes.Get(), argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    Log("Launch of " + Plan.LaunchPath + " failed: " + std::strerror(error));
    return false;
  }
  Child_ = pid;
  // Reset so that a status cached for an earlier child is not reported for this one.
  Ended_ = false;
  return true;
}

std::optional<int> TKespPosixPlatform::EndedStatus() {
  if (Child_ < 0) return std::nullopt;
  if (!Ended_) {
    int status = 0;
    pid_t done;
    do {
      done = ::waitpid(Child_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    // waitpid returns 0 while the child still runs; any result other than its number leaves the
    // status unknown.
    if (done != Child_) return std::nullopt;
    Ended_ = true;
    // A child killed by a signal gets 128 plus its number: SIGINT (2) gives 130, while a normal
    // exit with 0 gives 0.
    Status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return Status_;
}

void TKespPosixPlatform::Interrupt() {
  // A child that has ended and been collected may have given its number to another process.
  if (Child_ >= 0 && !EndedStatus()) ::kill(Child_, SIGINT);
  // With Child_ at -1, EndedStatus returns nothing until the next Launch.
  Child_ = -1;
}

void TKespPosixPlatform::Log(const std::string& Line) {
  ::syslog(LOG_NOTICE, "%s", Line.c_str());
  std::fprintf(stderr, "%s\n", Line.c_str());
  std::fflush(stderr);
}

void TKespPosixPlatform::OpenUrl(const std::string& Url) {
  std::string opener = "xdg-open", url = Url;
  char* argv[] = {opener.data(), url.data(), nullptr};
  TCleanSignals attributes;
  pid_t pid = -1;
  // posix_spawnp searches PATH for the opener, and environ hands it the launcher's own
  // environment, unlike the server child.
  const int error = ::posix_spawnp(&pid, opener.c_str(), nullptr, attributes.Get(), argv, environ);
  if (error != 0) {
    Log("Opening " + Url + " failed: " + opener + ": " + std::strerror(error));
    return;
  }
  // An opener may stay until the browser ends; it is collected without waiting for it here.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

std::string BundleResourcePathOfProgram() {
  std::error_code error;
  // On failure the result is empty, and MakeLaunchPlan then gets an empty resource path: launch
  // path "/quorlibs/KespReader" and working directory "".
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return {};
  // X.app/Contents/MacOS/program → X.app/Contents/Resources
  return (self.parent_path().parent_path() / "Resources").string();
}

}  // namespace kesp
