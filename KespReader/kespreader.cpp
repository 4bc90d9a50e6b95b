// kespreader: the launcher on systems without the macOS application frame. It lies in a bundle
// folder X.app/Contents/MacOS, starts the server X.app/Contents/Resources/quorlibs/KespReader and
// opens the site in the browser; SIGINT, SIGTERM or SIGHUP quit it and interrupt the server.
#include <signal.h>

#include <iostream>

#include "KespReader/KespLauncher.h"
#include "KespReader/KespPosix.h"
#include "tools/QuorToolVersion.h"

int main(int argc, char** argv) {
  if (quor::PrintVersion(argc, argv, "kespreader")) return 0;
  if (argc != 1) {
    std::cerr << "usage: kespreader (inside X.app/Contents/MacOS; takes no arguments)\n";
    return 64;
  }
  // The quit signals are waited for below; blocked before the child and the opener start.
  sigset_t quit;
  sigemptyset(&quit);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&quit, s);
  pthread_sigmask(SIG_BLOCK, &quit, nullptr);

  kesp::TKespPosixPlatform platform(kesp::BundleResourcePathOfProgram());
  kesp::TKespController controller(platform);
  controller.Awake();
  int received = 0;
  sigwait(&quit, &received);
  return controller.ShouldTerminate() ? 0 : 1;
}
