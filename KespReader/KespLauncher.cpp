/*
 * Turns the bundle's resource path into a launch plan and drives the platform through the
 * application's life: Awake launches the server and opens the browser, and ShouldTerminate
 * interrupts a server that was launched.
 */
#include "KespReader/KespLauncher.h"

namespace kesp {

// Trailing slashes are stripped before and after the cut, so "a//b" is cut to "a/" and then gives
// "a"; "" holds no slash and gives "".
std::string DeleteLastPathComponent(const std::string& Path) {
  std::string p = Path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  p.resize(slash);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

TLaunchPlan MakeLaunchPlan(const std::string& ResourcePath, const std::string& HomeDirectory) {
  TLaunchPlan plan;
  plan.Environment = {{"DYLD_LIBRARY_PATH", ResourcePath + LibraryFolder}, {"HOME", HomeDirectory}};
  plan.LaunchPath = ResourcePath + ServerProgram;
  // …/X.app/Contents/Resources → the folder that holds X.app.
  plan.WorkingDirectory =
      DeleteLastPathComponent(DeleteLastPathComponent(DeleteLastPathComponent(ResourcePath)));
  return plan;
}

void TKespController::Awake() {
  const TLaunchPlan plan = MakeLaunchPlan(Platform_.ResourcePath(), Platform_.HomeDirectory());
  Platform_.Log(plan.WorkingDirectory);
  Launched_ = Platform_.Launch(plan);
  if (Launched_) {
    // EndedStatus does not wait, so a status is logged only when the server already ended right
    // after its launch.
    if (const std::optional<int> status = Platform_.EndedStatus()) {
      Platform_.Log(*status == 0 ? TaskSucceeded : TaskFailed);
    }
  }
  Platform_.OpenUrl(SiteUrl);
}

bool TKespController::ShouldTerminate() {
  if (Launched_) Platform_.Interrupt();
  // Cleared so that a second call sends no second interrupt.
  Launched_ = false;
  return true;
}

}  // namespace kesp
