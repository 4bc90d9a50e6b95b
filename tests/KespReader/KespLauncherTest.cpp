// The launcher: its paths and plan, its controller, and the kespreader program in a bundle folder
// starting a recording child and a real quorserver.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "KespReader/KespLauncher.h"
#include "containers/ZZZUtilFile.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/Process.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace kesp {
namespace {

namespace fs = std::filesystem;
using quor::ReadFileToString;
using quor::WriteStringToFile;

TEST(KespLauncher, PathsAndPlan) {
  const struct {
    const char* Path;
    const char* Expected;
  } cases[] = {
      {"/a/b/c", "/a/b"}, {"/a/b/c/", "/a/b"}, {"/a//b", "/a"}, {"/a", "/"},
      {"/", "/"},         {"name", ""},        {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DeleteLastPathComponent(c.Path), c.Expected) << c.Path;

  const TLaunchPlan plan =
      MakeLaunchPlan("/Users/ana/Apps/Kesp.app/Contents/Resources", "/Users/ana");
  EXPECT_EQ(plan.LaunchPath, "/Users/ana/Apps/Kesp.app/Contents/Resources/quorlibs/KespReader");
  // The folder holding the bundle, not the bundle and not its resources.
  EXPECT_EQ(plan.WorkingDirectory, "/Users/ana/Apps");
  const decltype(plan.Environment) expected = {
      {"DYLD_LIBRARY_PATH", "/Users/ana/Apps/Kesp.app/Contents/Resources/quorlibs"},
      {"HOME", "/Users/ana"}};
  EXPECT_EQ(plan.Environment, expected);
}

// Records what the controller asks of the platform; the child's fate is set by the test.
class TRecordingPlatform : public TKespPlatform {
 public:
  bool LaunchWorks = true;
  std::optional<int> Status;
  std::vector<std::string> Calls;

  std::string ResourcePath() override { return "/Apps/K.app/Contents/Resources"; }
  std::string HomeDirectory() override { return "/home/k"; }
  bool Launch(const TLaunchPlan& Plan) override {
    Calls.push_back("launch " + Plan.LaunchPath);
    return LaunchWorks;
  }
  std::optional<int> EndedStatus() override { return Status; }
  void Interrupt() override { Calls.push_back("interrupt"); }
  void Log(const std::string& Line) override { Calls.push_back("log " + Line); }
  void OpenUrl(const std::string& Url) override { Calls.push_back("open " + Url); }
};

TEST(KespLauncher, ControllerLogsTheChildsEndAndAlwaysOpensTheBrowser) {
  const std::string launch = "launch /Apps/K.app/Contents/Resources/quorlibs/KespReader";
  const struct {
    bool LaunchWorks;
    std::optional<int> Status;
    std::vector<std::string> Calls;
  } cases[] = {
      {true, std::nullopt, {"log /Apps", launch, "open http://localhost:8080", "interrupt"}},
      {true,
       0,
       {"log /Apps", launch, "log Task succeeded.", "open http://localhost:8080", "interrupt"}},
      {true,
       3,
       {"log /Apps", launch, "log Task failed.", "open http://localhost:8080", "interrupt"}},
      // Nothing was started, so there is nothing to interrupt.
      {false, std::nullopt, {"log /Apps", launch, "open http://localhost:8080"}},
  };
  for (const auto& c : cases) {
    TRecordingPlatform platform;
    platform.LaunchWorks = c.LaunchWorks;
    platform.Status = c.Status;
    TKespController controller(platform);
    controller.Awake();
    EXPECT_TRUE(controller.ShouldTerminate());
    EXPECT_EQ(platform.Calls, c.Calls);
  }
}

// A bundle folder Root/Kesp.app with the launcher program in Contents/MacOS and the given child
// as Contents/Resources/quorlibs/KespReader; a fake URL opener in Root/bin records its argument.
class TBundle {
 public:
  explicit TBundle(const std::string& Name) : Temp_("kesp-" + Name) {
    Root_ = Temp_.Path();
    fs::create_directories(MacOs());
    fs::create_directories(Libs());
    fs::create_directories(Root_ / "bin");
    fs::create_directories(Root_ / "home");
    Root_ = fs::canonical(Root_);
    fs::copy_file(KESPREADER_PATH, MacOs() / "kespreader");
    Script(Root_ / "bin" / "xdg-open",
           "printf '%s\\n' \"$*\" > '" + (Root_ / "opened").string() + "'\n");
  }
  ~TBundle() {
    Quit();
    // A child that the launcher failed to stop must not outlive the test.
    std::string pid;
    if (ReadFileToString((Root_ / "child-pid").string(), pid) && std::atoi(pid.c_str()) > 0) {
      ::kill(std::atoi(pid.c_str()), SIGKILL);
    }
  }

  fs::path Root() const { return Root_; }
  fs::path MacOs() const { return Root_ / "Kesp.app" / "Contents" / "MacOS"; }
  fs::path Resources() const { return Root_ / "Kesp.app" / "Contents" / "Resources"; }
  fs::path Libs() const { return Resources() / "quorlibs"; }

  static void Script(const fs::path& Path, const std::string& Body,
                     const std::string& Interpreter = "/bin/sh") {
    ASSERT_TRUE(WriteStringToFile(Path.string(), "#!" + Interpreter + "\n" + Body));
    fs::permissions(Path, fs::perms::owner_all);
  }

  // Starts the launcher with a HOME of the bundle's folder and the fake opener first in PATH; its
  // log goes to Root/launcher.log.
  void Start() {
    const std::string home = (Root_ / "home").string();
    const std::string path = (Root_ / "bin").string() + ":/usr/bin:/bin";
    const std::string log = (Root_ / "launcher.log").string();
    const std::string program = (MacOs() / "kespreader").string();
    quor::test::TProcessOptions options;
    options.OutputPath = options.ErrorPath = log;
    options.Environment = {
        {"HOME", home}, {"PATH", path}, {"KESP_TEST_NOISE", "not for the child"}};
    Launcher_ = std::make_unique<quor::test::TProcess>(std::vector<std::string>{program}, options);
    ASSERT_TRUE(Launcher_->Started());
  }

  // Quits the launcher as a user does; its exit status, or -1.
  int Quit() {
    if (!Launcher_) return -1;
    const int code = Launcher_->Stop(SIGTERM);
    Launcher_.reset();
    return code;
  }

  // The content of Root/Name once it exists (waiting up to 30 s), else empty.
  std::string WaitForFile(const std::string& Name) const {
    std::string content;
    for (int i = 0; i < 300; ++i) {
      if (fs::exists(Root_ / Name) && ReadFileToString((Root_ / Name).string(), content)) {
        return content;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

 private:
  quor::test::TTempDir Temp_;
  fs::path Root_;
  std::unique_ptr<quor::test::TProcess> Launcher_;
};

TEST(KespLauncher, StartsTheBundlesChildWithOnlyItsEnvironmentAndInterruptsItOnQuit) {
  TBundle bundle("record");
  // The child writes its exact environment and working directory (relative paths land there),
  // and notes the interrupt. It is Perl (Debian's essential perl-base) rather than a shell,
  // because a shell clears the signal mask it inherits, and an inherited blocked SIGINT is what
  // would keep a server from ever being interrupted.
  TBundle::Script(
      bundle.Libs() / "KespReader",
      "use Cwd;\n"
      "open(my $pid, '>', 'child-pid'); print $pid $$; close($pid);\n"
      "$SIG{INT} = sub { open(my $f, '>', 'child-interrupted'); print $f \"interrupted\\n\";"
      " close($f); exit 0; };\n"
      "local $/;\n"
      "open(my $in, '<', '/proc/self/environ'); my $env = <$in>; close($in);\n"
      "open(my $cwd, '>', 'child-cwd'); print $cwd getcwd(), \"\\n\"; close($cwd);\n"
      "open(my $out, '>', 'child-env.tmp'); print $out $env; close($out);\n"
      "rename('child-env.tmp', 'child-env');\n"
      "sleep 1 while 1;\n",
      "/usr/bin/perl");
  bundle.Start();

  std::string env = bundle.WaitForFile("child-env");
  std::replace(env.begin(), env.end(), '\0', '\n');
  EXPECT_EQ(env, "DYLD_LIBRARY_PATH=" + bundle.Libs().string() +
                     "\nHOME=" + (bundle.Root() / "home").string() + "\n");
  EXPECT_EQ(bundle.WaitForFile("child-cwd"), bundle.Root().string() + "\n");
  EXPECT_EQ(bundle.WaitForFile("opened"), "http://localhost:8080\n");

  EXPECT_EQ(bundle.Quit(), 0);
  EXPECT_EQ(bundle.WaitForFile("child-interrupted"), "interrupted\n");
  std::string log;
  ReadFileToString((bundle.Root() / "launcher.log").string(), log);
  EXPECT_EQ(log.substr(0, log.find('\n')), bundle.Root().string()) << log;
}

TEST(KespLauncher, AMissingServerIsLoggedAndTheBrowserStillOpens) {
  TBundle bundle("missing");
  bundle.Start();
  EXPECT_EQ(bundle.WaitForFile("opened"), "http://localhost:8080\n");
  EXPECT_EQ(bundle.Quit(), 0);
  std::string log;
  ReadFileToString((bundle.Root() / "launcher.log").string(), log);
  EXPECT_NE(log.find("Launch of " + (bundle.Libs() / "KespReader").string() + " failed"),
            std::string::npos)
      << log;
}

// The launcher gives no port, so the server answers on 8080, the port the browser is sent to;
// ctest runs this test alone on it. A server already there (the demo, say) leaves no way to tell
// whose answers come back, so the test steps aside.
TEST(KespLauncher, StartsARealServerFromTheBundle) {
  if (quor::test::THttpClient(8080).Connected())
    GTEST_SKIP() << "port 8080 is in use (a demo server?); the launcher's server needs it";
  TBundle bundle("server");
  fs::copy_file(QUORSERVER_PATH, bundle.Libs() / "KespReader");
  quor::test::WriteLibrary((bundle.Libs() / "Wikipedia.quor").string(),
                           {{'A', "Kesp", "<p>Vom Starter gestartet.</p>"}});
  bundle.Start();

  quor::test::THttpReply reply;
  for (int i = 0; i < 300 && !reply.Complete; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reply = quor::test::Fetch(8080, "/Wikipedia/A/Kesp");
  }
  EXPECT_EQ(reply.Status, 200);
  EXPECT_NE(reply.Body.find("Vom Starter gestartet."), std::string::npos);
  EXPECT_EQ(bundle.WaitForFile("opened"), "http://localhost:8080\n");

  // Quitting the launcher interrupts the server, which stops listening.
  EXPECT_EQ(bundle.Quit(), 0);
  bool closed = false;
  for (int i = 0; i < 300 && !closed; ++i) {
    closed = !quor::test::THttpClient(8080).Connected();
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(closed);
  std::string log;
  ReadFileToString((bundle.Root() / "launcher.log").string(), log);
  EXPECT_NE(log.find("Stopping"), std::string::npos) << log;
}

}  // namespace
}  // namespace kesp
