// Support of the desktop program's tests: the scratch folder (with the settings store inside it,
// see tests/shell/CMakeLists.txt), captured user messages and dialogs that a test answers while
// they run modally.
#pragma once

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/HttpClient.h"
#include "tests/support/LibraryFixture.h"
#include "text/ZZZLog.h"

namespace quor::test {

// The test's scratch folder (QUOR_TEST_TMP, set by ctest), ending in "/", made with the folders
// the environment names: the settings store's and the runtime folder, which Qt wants private.
inline QString ScratchRoot() {
  const char* root = std::getenv("QUOR_TEST_TMP");
  QString dir = QString::fromLocal8Bit(root != nullptr && *root != '\0' ? root : "/tmp/quor-shell");
  if (!dir.endsWith('/')) dir += '/';
  QDir().mkpath(dir);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    if (const char* path = std::getenv(name)) {
      QDir().mkpath(QString::fromLocal8Bit(path));
      ::chmod(path, 0700);
    }
  }
  return dir;
}

// A fresh empty folder below the scratch folder, ending in "/".
inline QString FreshDir(const QString& Name) {
  const QString dir = ScratchRoot() + Name + "/";
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

// The settings file of the desktop program, in the folder XDG_CONFIG_HOME names.
inline QString SettingsFile() {
  return QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME")) + "/Vandrel/QuorReader1.conf";
}

// Messages meant for the user, caught instead of shown in boxes while the object lives.
class TCapturedMessages {
 public:
  TCapturedMessages() {
    SetUserMessageHandler(
        [this](const std::string& Text) { Messages << QString::fromStdString(Text); });
  }
  ~TCapturedMessages() { SetUserMessageHandler(nullptr); }
  TCapturedMessages(const TCapturedMessages&) = delete;
  TCapturedMessages& operator=(const TCapturedMessages&) = delete;
  QStringList Messages;
};

// Calls Answer with the modal dialog as soon as one is up (within 10 s); a test arms it right
// before the click that opens the dialog. Answer must close the dialog.
inline void WhenModal(std::function<void(QWidget*)> Answer) {
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, Answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && clock->elapsed() < 10000) return;
    timer->stop();
    timer->deleteLater();
    delete clock;
    if (modal != nullptr) Answer(modal);
  });
  timer->start(10);
}

}  // namespace quor::test
