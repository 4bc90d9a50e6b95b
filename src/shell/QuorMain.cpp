/*
 * Runs the settings window that starts and stops the server. The constructor builds the controls
 * and fills them from the "Server" section of Registry_. Checkbox toggles and leaving the folder
 * or port fields write settings back. A zero-delay timer then calls AppIdle, which starts the
 * server when autostart is checked. StartServer makes a new TQuorServerSingleton each time and
 * calls Open, then Listen; on failure it drops it and unlocks controls by the kind of failure. An
 * event filter on every child routes Escape and F5 and notices when a field loses focus.
 */
#include "shell/QuorMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>
#include <type_traits>

#include "containers/ZZZUtilFile.h"
#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "server/QuorServerSingleton.h"
#include "shell/QuorGUIInstallImages.h"
#include "shell/ZZZLogForm.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

#ifndef QUOR_VERSION
#error "QUOR_VERSION comes from the build (src/shell/CMakeLists.txt)"
#endif

namespace quor {
namespace {

// Shown at first, and used whenever the port field holds no number.
constexpr int DefaultPort = 8080;
const char* const NoLibrariesMessage =
    "Es wurden keine gültigen .quor-Dateien im Datenverzeichnis gefunden.";
const char* const StartFailedMessage = "Der Server konnte nicht gestartet werden.";

// The hourglass for the length of a scope.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The port a field's text asks for; DefaultPort when it is no number.
int PortOfText(const QString& Text) {
  // Trimmed first, so " 9000 " gives 9000; "" or "abc" give 8080.
  return ParseInt32(Trim(Text.toStdString())).value_or(DefaultPort);
}

// The program's directory in the system's spelling, ending in its separator.
QString ProgramDirectory() { return QDir::toNativeSeparators(QString::fromStdString(ExeDir())); }

// A control of the window, named so that findChild finds it.
template <typename T>
T* NewControl(const char* Name, const QString& Text, const QString& Hint = {}) {
  // T must be constructible from a QString; the control has no parent until a layout or group
  // takes it.
  auto* control = new T(Text);
  control->setObjectName(Name);
  control->setToolTip(Hint);
  return control;
}

// Shows Text in a message box over the active window. Called on another thread, the box comes up
// on the window thread later.
void ShowMessageBox(const std::string& Text) {
  // Converted before the lambda, so the queued copy holds its own QString once Text is gone.
  const QString text = QString::fromStdString(Text);
  auto show = [text] {
    QMessageBox::information(QApplication::activeWindow(), "QuorReader", text);
  };
  // A message box must run on the GUI thread; from any other thread it is posted to the
  // application and this returns without waiting.
  if (QThread::currentThread() == qApp->thread()) {
    show();
  } else {
    QMetaObject::invokeMethod(qApp, show, Qt::QueuedConnection);
  }
}

}  // namespace

TMainForm::TMainForm(const QStringList& Arguments, QWidget* Parent) : QMainWindow(Parent) {
  setObjectName("MainForm");
  setWindowTitle(QString("QuorReader %1").arg(QUOR_VERSION));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // Only "/f" as the first argument turns the windowed directory off; no arguments or any other
  // first argument keep it on.
  WindowedDirectory_ = !(Arguments.size() > 1 && Arguments[1] == "/f");
  BuildControls();
  // LoadSettings runs after BuildControls because it fills the controls made there.
  ShowReady();
  LoadSettings();
  // From here on, user messages from anywhere, worker threads too, come up as message boxes.
  SetUserMessageHandler(ShowMessageBox);
  LogForm_ = new TLogForm(this);
  // A zero-delay single shot runs once the event loop is running, after the constructor has
  // returned, so an automatic start comes after construction.
  QTimer::singleShot(0, this, &TMainForm::AppIdle);
}

TMainForm::~TMainForm() {
  // Cleared before the server is freed, so no message raised while it shuts down reaches
  // ShowMessageBox.
  SetUserMessageHandler(nullptr);
  Server_.reset();
}

void TMainForm::BuildControls() {
  // The folders shown when the settings store cannot be opened.
#if defined(_WIN32)
  const QString design_dir = "c:\\Quor\\";
#else
  const QString design_dir = ProgramDirectory();
#endif
  ServerDirEdit_ =
      NewControl<QLineEdit>("ServerDirEdit", design_dir, "Verzeichnis der .quor-Dateien");
  ServerSelectDirButton_ =
      NewControl<QPushButton>("ServerSelectDirButton", "...", "Verzeichnis auswählen");
  ServerImageDirEdit_ =
      NewControl<QLineEdit>("ServerImageDirEdit", design_dir,
                            "Verzeichnis der Bilddateien falls Bild-DVDs vorhanden sind");
  ServerSelectImageDirButton_ =
      NewControl<QPushButton>("ServerSelectImageDirButton", "...", "Verzeichnis auswählen");
  ServerPortEdit_ = NewControl<QLineEdit>("ServerPortEdit", QString::number(DefaultPort),
                                          "Nummer des Ports, auf den der Server reagieren soll");
  InstallImagesButton_ =
      NewControl<QPushButton>("InstallImagesButton", "Bilddateien installieren", "");
  ServerLocalHostOnlyCB_ = NewControl<QCheckBox>(
      "ServerLocalHostOnlyCB", "Nur auf Anforderungen von diesem Rechner antworten",
      "Falls keine Firewall den Verkehr unterbindet, können auch andere Rechner auf den Server "
      "zugreifen");
  ServerAutoStartCB_ = NewControl<QCheckBox>("ServerAutoStartCB", "Server automatisch starten",
                                             "Server beim Programmstart automatisch starten");
  ServerAutoMinimizeCB_ =
      NewControl<QCheckBox>("ServerAutoMinimizeCB", "QuorReader automatisch minimieren",
                            "Dieses Programm minimieren nachdem der Server gestartet wurde");
  ServerBrowserAutoStartCB_ =
      NewControl<QCheckBox>("ServerBrowserAutoStartCB", "Webbrowser automatisch starten",
                            "Den Standardwebbrowser starten nachdem der Server gestartet wurde");
  ServerStartButton_ = NewControl<QPushButton>("ServerStartButton", "Server st&arten",
                                               "Zugriff über den Webbrowser ermöglichen");
  ServerStopButton_ = NewControl<QPushButton>("ServerStopButton", "Server be&enden",
                                              "Zugriff über den Webbrowser nicht mehr ermöglichen");
  // Stays off until a start succeeds; StartServer turns it on.
  ServerStopButton_->setEnabled(false);
  ServerBrowserStart_ = NewControl<QPushButton>("ServerBrowserStart", "&Webbrowser starten", "");
  ServerPortEdit_->setMaximumWidth(80);
  for (QPushButton* button : {ServerSelectDirButton_, ServerSelectImageDirButton_})
    button->setMaximumWidth(32);

  auto* group = new QGroupBox("Einstellungen");
  group->setObjectName("GroupBox1");
  auto* grid = new QGridLayout(group);
  grid->addWidget(NewControl<QLabel>("Label3", "Datenverzeichnis"), 0, 0);
  grid->addWidget(ServerDirEdit_, 0, 1, 1, 2);
  grid->addWidget(ServerSelectDirButton_, 0, 3);
  grid->addWidget(NewControl<QLabel>("Label1", "Bilderverzeichnis"), 1, 0);
  grid->addWidget(ServerImageDirEdit_, 1, 1, 1, 2);
  grid->addWidget(ServerSelectImageDirButton_, 1, 3);
  grid->addWidget(NewControl<QLabel>("Label2", "Portnummer"), 2, 0);
  grid->addWidget(ServerPortEdit_, 2, 1);
  grid->addWidget(InstallImagesButton_, 2, 2, 1, 2, Qt::AlignRight);
  int row = 3;
  for (QCheckBox* box : {ServerLocalHostOnlyCB_, ServerAutoStartCB_, ServerAutoMinimizeCB_,
                         ServerBrowserAutoStartCB_})
    grid->addWidget(box, row++, 0, 1, 4);
  grid->setColumnStretch(2, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ServerStartButton_);
  buttons->addWidget(ServerStopButton_);
  buttons->addStretch();
  buttons->addWidget(ServerBrowserStart_);
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(group);
  layout->addStretch();
  layout->addLayout(buttons);
  setCentralWidget(central);
  statusBar()->setObjectName("StatusBar");
  statusBar()->setSizeGripEnabled(false);

  connect(ServerStartButton_, &QPushButton::clicked, this, [this] { StartServer(); });
  connect(ServerStopButton_, &QPushButton::clicked, this, &TMainForm::StopServer);
  connect(ServerBrowserStart_, &QPushButton::clicked, this, &TMainForm::OpenBrowser);
  connect(ServerSelectDirButton_, &QPushButton::clicked, this,
          [this] { SelectFolder(ServerDirEdit_); });
  connect(ServerSelectImageDirButton_, &QPushButton::clicked, this,
          [this] { SelectFolder(ServerImageDirEdit_); });
  connect(InstallImagesButton_, &QPushButton::clicked, this,
          [this] { InstallImages(ServerImageDirEdit_->text(), this); });
  // setChecked in LoadSettings fires toggled too; Loading_ keeps it from writing back the value
  // just read. A running server takes the change at once through its atomic.
  connect(ServerLocalHostOnlyCB_, &QCheckBox::toggled, this, [this](bool Checked) {
    if (Loading_) return;
    if (Server_) Server_->LocalHostOnly = Checked;
    WriteSetting("LocalHostOnly", Checked);
  });
  const std::pair<QCheckBox*, const char*> switches[] = {
      {ServerAutoStartCB_, "Autostart"},
      {ServerAutoMinimizeCB_, "Autominimize"},
      {ServerBrowserAutoStartCB_, "BrowserAutostart"}};
  for (const auto& [box, name] : switches) {
    // Each box writes its own key, guarded by Loading_ like the box above.
    connect(box, &QCheckBox::toggled, this, [this, name = QString(name)](bool Checked) {
      if (!Loading_) WriteSetting(name, Checked);
    });
  }

  // Keys reach the window before the focused control, and leaving a field is seen here too.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

  resize(463, 324);
  // Fixed at 463 by 324, or larger when the layout needs more.
  setFixedSize(size().expandedTo(sizeHint()));
  // Centred in the available area of the primary screen, when there is one.
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TMainForm::LoadSettings() {
  Loading_ = true;
  // When the section cannot be opened, the fields keep the defaults from BuildControls.
  if (Registry_.OpenSection("Server", true)) {
    const QString program_dir = ProgramDirectory();
    ServerDirEdit_->setText(Registry_.ReadStringDef("Directory", program_dir));
    ServerImageDirEdit_->setText(Registry_.ReadStringDef("ImageDirectory", program_dir));
    // A stored port the server could never use would fail every start, the automatic one too.
    int port = Registry_.ReadIntegerDef("Port", DefaultPort);
    // A stored 70000 or -5 becomes 8080 in the field.
    if (port < 0 || port > 65535) port = DefaultPort;
    ServerPortEdit_->setText(QString::number(port));
    ServerLocalHostOnlyCB_->setChecked(Registry_.ReadBoolDef("LocalHostOnly", true));
    ServerAutoStartCB_->setChecked(Registry_.ReadBoolDef("Autostart", false));
    ServerAutoMinimizeCB_->setChecked(Registry_.ReadBoolDef("Autominimize", false));
    ServerBrowserAutoStartCB_->setChecked(Registry_.ReadBoolDef("BrowserAutostart", false));
    Registry_.CloseSection();
  }
  Loading_ = false;
}

void TMainForm::AppIdle() {
  // Autostart is taken from the checkbox, which LoadSettings has just set from the stored setting.
  if (ServerAutoStartCB_->isChecked()) StartServer();
}

void TMainForm::SetStatus(const QString& Text) { statusBar()->showMessage(Text); }

void TMainForm::ShowReady() { SetStatus("Bereit"); }

void TMainForm::EnableControls(std::initializer_list<QWidget*> Controls, bool Enabled) {
  for (QWidget* control : Controls) control->setEnabled(Enabled);
}

void TMainForm::EnableFields(bool Enabled) {
  // The stop button is not among these: StartServer and StopServer switch it themselves.
  EnableControls({ServerStartButton_, ServerDirEdit_, ServerPortEdit_, ServerImageDirEdit_,
                  ServerSelectImageDirButton_, InstallImagesButton_, ServerSelectDirButton_},
                 Enabled);
}

bool TMainForm::StartServer() {
  TWaitCursor wait;
  SetStatus("Server wird gestartet...");
  EnableFields(false);
  // Port, loopback rule and directory mode are set before Open and Listen, where they take effect.
  Server_ = std::make_unique<TQuorServerSingleton>();
  Server_->SetPort(PortOfText(ServerPortEdit_->text()));
  Server_->LocalHostOnly = ServerLocalHostOnlyCB_->isChecked();
  Server_->WindowedDirectory = WindowedDirectory_;
  std::string error;
  bool opened = false;
  bool listening = false;
  bool raised = false;
  // Open throws on a malformed library tree; that exception is caught here.
  try {
    opened = Server_->Open(ServerDirEdit_->text().toStdString(),
                           ServerImageDirEdit_->text().toStdString(), error);
    // Listen is tried only after a successful Open.
    listening = opened && Server_->Listen(error);
  } catch (const std::exception& e) {
    // A malformed library ends the start like a port in use.
    raised = true;
    error = e.what();
  }
  if (!listening) {
    // Read before the reset, which frees the server that holds it.
    const TStartFailure failure = Server_->Failure();
    Server_.reset();
    // The message box says it already.
    if (failure != TStartFailure::NoLibraries) AddLine("! " + error);
    // Open returned false without throwing, so the data folder or its libraries are at fault; the
    // no-libraries message is shown for a missing data folder as well.
    if (!opened && !raised) {
      ShowUserMessage(NoLibrariesMessage);
      // Only what leads to another start comes back; the image controls stay locked.
      EnableControls({ServerStartButton_, ServerDirEdit_, ServerPortEdit_, ServerSelectDirButton_},
                     true);
    } else {
      // Open threw, or Listen failed: every field is unlocked again.
      ShowUserMessage(StartFailedMessage);
      EnableFields(true);
    }
    ShowReady();
    return false;
  }
  // The start button and fields stay locked while the server runs; only stop is unlocked.
  ServerStopButton_->setEnabled(true);
  // The browser is opened before the window is minimized.
  if (ServerBrowserAutoStartCB_->isChecked()) OpenBrowser();
  if (ServerAutoMinimizeCB_->isChecked()) showMinimized();
  ShowReady();
  return true;
}

void TMainForm::StopServer() {
  // Also called from closeEvent when no server runs; it then only unlocks the fields.
  TWaitCursor wait;
  SetStatus("Server wird gestoppt...");
  ServerStopButton_->setEnabled(false);
  if (Server_) {
    Server_->Stop();
    Server_.reset();
  }
  EnableFields(true);
  ShowReady();
}

void TMainForm::OpenBrowser() {
  // While the server runs the field is locked, so its port is the field's; it differs only where
  // the field held no number (8080 was taken) or 0 (a free port was).
  const int port = Server_ ? Server_->BoundPort() : PortOfText(ServerPortEdit_->text());
  // Always localhost, whatever LocalHostOnly says.
  const QUrl url(QString("http://localhost:%1/").arg(port));
  if (!QDesktopServices::openUrl(url))
    AddLine("! The web browser could not be started for " + url.toString().toStdString());
}

template <typename T>
void TMainForm::WriteSetting(const QString& Name, const T& Value) {
  // Only these three types have a writer; any other fails to compile.
  static_assert(std::is_same_v<T, QString> || std::is_same_v<T, bool> || std::is_same_v<T, int>);
  // When the section cannot be opened, the setting is not written and nothing is reported.
  if (!Registry_.OpenSection("Server", true)) return;
  if constexpr (std::is_same_v<T, bool>) {
    Registry_.WriteBool(Name, Value);
  } else if constexpr (std::is_same_v<T, int>) {
    Registry_.WriteInteger(Name, Value);
  } else {
    Registry_.WriteString(Name, Value);
  }
  Registry_.CloseSection();
}

void TMainForm::ServerDirEditExit() {
  // Only an existing folder is stored; other text stays in the field without being saved.
  if (DirectoryExistsSafe(ServerDirEdit_->text().toStdString()))
    WriteSetting("Directory", ServerDirEdit_->text());
}

void TMainForm::ServerImageDirEditExit() {
  if (DirectoryExistsSafe(ServerImageDirEdit_->text().toStdString()))
    WriteSetting("ImageDirectory", ServerImageDirEdit_->text());
}

void TMainForm::ServerPortEditExit() {
  // Loading_ guards this like the checkbox handlers.
  if (Loading_) return;
  // -1 stands in for text that is no number, so it gets the range message too, while PortOfText
  // would take 8080.
  const int port = ParseInt32(Trim(ServerPortEdit_->text().toStdString())).value_or(-1);
  if (port < 0 || port > 65535) {
    ShowUserMessage("Die Portnummer muss zwischen 0 und 65535 liegen.");
    // Focus goes back to the field, and leaving it again repeats the check.
    ServerPortEdit_->setFocus();
    return;
  }
  WriteSetting("Port", port);
}

void TMainForm::SelectFolder(QLineEdit* Edit) {
  // Opens at the folder part of the field's text; when that is no existing folder, the dialog
  // starts at its default.
  QString start = QFileInfo(QDir::fromNativeSeparators(Edit->text())).path();
  if (!QFileInfo(start).isDir()) start.clear();
  const QString chosen =
      QFileDialog::getExistingDirectory(this, "Datenverzeichnis auswählen", start);
  if (chosen.isEmpty()) return;
  QString folder = QDir::toNativeSeparators(chosen);
  // The separator is appended, matching the ending in which folders are stored.
  if (!folder.endsWith(QDir::separator())) folder += QDir::separator();
  Edit->setText(folder);
  // Saved at once, since focus need not leave the field after a choice.
  if (Edit == ServerDirEdit_) {
    ServerDirEditExit();
  } else {
    ServerImageDirEditExit();
  }
}

bool TMainForm::FormKeyDown(int Key) {
  // Closing the window goes through closeEvent, which stops the server.
  if (Key == Qt::Key_Escape) {
    close();
    return true;
  }
  if (Key == Qt::Key_F5) {
    LogForm_->ToggleVisible();
    return true;
  }
  return false;
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  // True consumes the key, so the focused control never gets Escape or F5.
  if (Event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(Event)->key()))
    return true;
  if (Event->type() == QEvent::FocusOut) {
    // Leaving a field, not switching to another window or opening a menu.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(Event)->reason();
    // Focus lost to another window or to a menu is not leaving the field, so nothing is saved
    // then.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      if (Watched == ServerDirEdit_) ServerDirEditExit();
      if (Watched == ServerImageDirEdit_) ServerImageDirEditExit();
      if (Watched == ServerPortEdit_) ServerPortEditExit();
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TMainForm::keyPressEvent(QKeyEvent* Event) {
  // Keys reach here when the window itself has focus; others go on to QMainWindow.
  if (!FormKeyDown(Event->key())) QMainWindow::keyPressEvent(Event);
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  // The server is stopped before the window closes, whether or not one runs.
  StopServer();
  // The program ends with this window, not with the last one left open.
  LogForm_->hide();
  Event->accept();
}

}  // namespace quor
