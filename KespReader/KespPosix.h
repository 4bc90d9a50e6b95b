// The launcher's platform layer on POSIX systems: the server child through posix_spawn, the log
// through syslog and stderr, and the desktop's URL opener (xdg-open).
#pragma once

#include <sys/types.h>

#include <string>

#include "KespReader/KespLauncher.h"

namespace kesp {

class TKespPosixPlatform : public TKespPlatform {
 public:
  explicit TKespPosixPlatform(std::string ResourcePath);

  std::string ResourcePath() override { return ResourcePath_; }
  // $HOME when set, else the user's entry in the password database.
  std::string HomeDirectory() override;
  bool Launch(const TLaunchPlan& Plan) override;
  std::optional<int> EndedStatus() override;
  void Interrupt() override;
  void Log(const std::string& Line) override;
  void OpenUrl(const std::string& Url) override;

 private:
  std::string ResourcePath_;
  pid_t Child_ = -1;
  bool Ended_ = false;
  int Status_ = 0;
};

// The resource directory of the bundle that holds the running program: the program lies in
// X.app/Contents/MacOS, its resources in X.app/Contents/Resources. Empty when the program's own
// path cannot be found.
std::string BundleResourcePathOfProgram();

}  // namespace kesp
