// The launcher's logic, apart from the platform: it starts the server shipped in the application
// bundle with a fixed environment and working directory, opens the site in the browser, and
// interrupts the server when the application quits.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kesp {

// Library directory and server program, relative to the bundle's resource directory.
inline constexpr const char* LibraryFolder = "/quorlibs";
inline constexpr const char* ServerProgram = "/quorlibs/KespReader";
// The launcher passes no port; the server answers on its default.
inline constexpr const char* SiteUrl = "http://localhost:8080";
inline constexpr const char* TaskSucceeded = "Task succeeded.";
inline constexpr const char* TaskFailed = "Task failed.";

// Path without its last component, as the platform's path strings do it: "/a/b/c" and "/a/b/c/"
// give "/a/b", "/a" gives "/", "/" stays "/", and a single relative name gives "".
std::string DeleteLastPathComponent(const std::string& Path);

// What the server child is started with.
struct TLaunchPlan {
  std::string LaunchPath;
  std::string WorkingDirectory;
  // The child's whole environment: nothing of the launcher's own is passed on.
  std::vector<std::pair<std::string, std::string>> Environment;
};

// The plan for a bundle whose resource directory is ResourcePath (…/X.app/Contents/Resources):
// the server in its library folder, the library folder as DYLD_LIBRARY_PATH, HOME, and the folder
// that holds X.app as the working directory, so the server finds its files beside the bundle.
TLaunchPlan MakeLaunchPlan(const std::string& ResourcePath, const std::string& HomeDirectory);

// What the launcher needs from the platform.
class TKespPlatform {
 public:
  virtual ~TKespPlatform() = default;
  virtual std::string ResourcePath() = 0;
  // The user's home directory ("~" expanded).
  virtual std::string HomeDirectory() = 0;
  // Starts the child; false (with the reason logged) when it could not be started.
  virtual bool Launch(const TLaunchPlan& Plan) = 0;
  // The child's exit status when it has already ended, nothing while it runs.
  virtual std::optional<int> EndedStatus() = 0;
  // Sends the child the interrupt signal and lets it go.
  virtual void Interrupt() = 0;
  virtual void Log(const std::string& Line) = 0;
  virtual void OpenUrl(const std::string& Url) = 0;
};

// The application's controller: Awake when the application has started, ShouldTerminate when it is
// asked to quit.
class TKespController {
 public:
  explicit TKespController(TKespPlatform& Platform) : Platform_(Platform) {}

  // Starts the server and opens the browser (also when the server has already ended).
  void Awake();
  // Interrupts the server; the application may always terminate (true).
  bool ShouldTerminate();

 private:
  TKespPlatform& Platform_;
  bool Launched_ = false;
};

}  // namespace kesp
