// The settings window of the desktop program: data and image directories, port and four switches,
// kept in the settings store. It starts and stops the server in this process, opens the browser on
// it and runs the image-disc installer; F5 shows the log window.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <initializer_list>
#include <memory>

#include "shell/QuorRegistry.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace quor {

class TLogForm;
class TQuorServerSingleton;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Arguments as the program got them, its name first: "/f" right after it loads library
  // directories whole instead of windowed. Makes the log window (hidden) and shows user messages
  // in message boxes from then on.
  explicit TMainForm(const QStringList& Arguments, QWidget* Parent = nullptr);
  ~TMainForm() override;

  // Opens the libraries of the data and image directories and listens on the port of the field.
  // The controls follow the outcome; a failure is shown as a message. True when the server runs.
  bool StartServer();
  // Stops and frees the server, if any; the window is back to stopped.
  void StopServer();
  // The default browser on this machine's address of the server.
  void OpenBrowser();
  void SetStatus(const QString& Text);
  void ShowReady();

  // Leaving a field: an existing folder, or a port from 0 to 65535, is stored; a port outside
  // that is refused with a message and the focus goes back.
  void ServerDirEditExit();
  void ServerImageDirEditExit();
  void ServerPortEditExit();

  TLogForm* LogForm() const { return LogForm_; }
  // The server while it runs, else nullptr.
  TQuorServerSingleton* Server() const { return Server_.get(); }
  // Whether the server keeps only a window of each library directory in memory: yes unless the
  // program was started with "/f".
  bool WindowedDirectory() const { return WindowedDirectory_; }

 protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void BuildControls();
  void LoadSettings();
  void AppIdle();
  // Esc and F5, whichever control has the focus; true when the key was one of them.
  bool FormKeyDown(int Key);
  // The folder dialog for Edit; a chosen folder goes into the field and is stored like a typed one.
  void SelectFolder(QLineEdit* Edit);
  // Each write opens the section, writes the one value (text, switch or number) and closes it;
  // nothing when it won't open.
  template <typename T>
  void WriteSetting(const QString& Name, const T& Value);
  // The seven controls a running server locks.
  void EnableFields(bool Enabled);
  static void EnableControls(std::initializer_list<QWidget*> Controls, bool Enabled);

  TQuorRegistry Registry_;
  std::unique_ptr<TQuorServerSingleton> Server_;
  TLogForm* LogForm_ = nullptr;
  bool Loading_ = false;  // the change handlers store nothing while the settings are loaded
  bool WindowedDirectory_ = true;

  QLineEdit* ServerDirEdit_ = nullptr;
  QPushButton* ServerSelectDirButton_ = nullptr;
  QLineEdit* ServerImageDirEdit_ = nullptr;
  QPushButton* ServerSelectImageDirButton_ = nullptr;
  QLineEdit* ServerPortEdit_ = nullptr;
  QPushButton* InstallImagesButton_ = nullptr;
  QCheckBox* ServerLocalHostOnlyCB_ = nullptr;
  QCheckBox* ServerAutoStartCB_ = nullptr;
  QCheckBox* ServerAutoMinimizeCB_ = nullptr;
  QCheckBox* ServerBrowserAutoStartCB_ = nullptr;
  QPushButton* ServerStartButton_ = nullptr;
  QPushButton* ServerStopButton_ = nullptr;
  QPushButton* ServerBrowserStart_ = nullptr;
};

}  // namespace quor
