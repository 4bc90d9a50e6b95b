// Support of the desktop program's tests: the scratch folder (with the settings store inside it,
// see tests/shell/CMakeLists.txt), captured user messages, a library written with the project's
// writer, plain HTTP requests and dialogs that a test answers while they run modally.
#pragma once

#include <curl/curl.h>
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

#include "builder/QuorLibraryWriter.h"
#include "text/ZZZCharsets.h"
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

// A library file with the given entries (namespace, name in UTF-8, content) beside "-/RootData";
// false when the writer refuses.
struct TFixtureEntry {
  char Namespace;
  std::string NameUtf8;
  std::string Content;
};
inline bool WriteLibrary(const QString& Path, const std::vector<TFixtureEntry>& Entries) {
  TQuorLibraryWriter writer;
  TWriterEntry root;
  root.Namespace = '-';
  root.Name = "RootData";
  if (!writer.AddEntry(root)) return false;
  for (const TFixtureEntry& e : Entries) {
    TWriterEntry entry;
    entry.Namespace = e.Namespace;
    entry.Name = Utf8ToPacked(e.NameUtf8);
    entry.Content = e.Content;
    if (!writer.AddEntry(entry)) return false;
  }
  return writer.WriteToFile(Path.toStdString());
}

struct THttpResult {
  long Status = 0;  // 0 when no answer came
  std::string Body;
};

// GET http://127.0.0.1:Port + Target.
inline THttpResult HttpGet(int Port, const std::string& Target) {
  THttpResult result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return result;
  const std::string url = "http://127.0.0.1:" + std::to_string(Port) + Target;
  using TWrite = std::size_t (*)(char*, std::size_t, std::size_t, void*);
  const TWrite write = [](char* Data, std::size_t Size, std::size_t Count, void* Out) {
    static_cast<std::string*>(Out)->append(Data, Size * Count);
    return Size * Count;
  };
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.Body);
  if (curl_easy_perform(curl) == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.Status);
  curl_easy_cleanup(curl);
  return result;
}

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
