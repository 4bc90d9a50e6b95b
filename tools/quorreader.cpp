// quorreader: the desktop program. A settings window that starts and stops the server in this
// process, opens the browser on it and installs the image discs; F5 shows the log window.
#include <signal.h>

#include <QApplication>
#include <cstring>
#include <iostream>

#include "containers/ZZZUtilFile.h"
#include "library/QuorUtil.h"
#include "shell/QuorMain.h"
#include "text/ZZZLog.h"
#include "tools/QuorServerAllocator.h"
#include "tools/QuorToolVersion.h"

int main(int argc, char** argv) {
  if (quor::PrintVersion(argc, argv, "quorreader")) return 0;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << "usage: quorreader [/f]\n"
                 "  /f         load library directories whole (default: windowed)\n"
                 "  --help     this text\n"
                 "  --version  the version\n"
                 "The settings window starts the server on the data directory and port it keeps\n"
                 "in the user's settings; F5 shows the log window, Esc ends the program.\n";
    return 0;
  }
  quor::InitExePaths(argv[0]);
#if defined(SIGPIPE)
  signal(SIGPIPE, SIG_IGN);
#endif
  quor::TuneAllocatorForServer();
  // A flood of alike lines (a refused picture per request) must not fill the log.
  quor::SetLogRepeatLimit(true);
  // Every connection of the server started from the window holds a descriptor.
  if (const long long Files = quor::RaiseOpenFileLimit(); Files >= 0)
    quor::AddFormat("  Open files: %lld", Files);
  QApplication app(argc, argv);
  QApplication::setApplicationName("QuorReader");
  quor::TMainForm form(QApplication::arguments());
  form.show();
  return app.exec();
}
