// The settings window and the log window: settings store, port check, a real server started and
// stopped from the window, the window after failed starts, keys, folder dialog and installer
// button.
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QUrl>
#include <memory>
#include <thread>
#include <vector>

#include "ShellTestSupport.h"
#include "containers/ZZZUtilFile.h"
#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "server/QuorServerSingleton.h"
#include "shell/QuorMain.h"
#include "shell/ZZZLogForm.h"
#include "tests/support/HandLibrary.h"

namespace quor::test {

const QString NoLibraries = "Es wurden keine gültigen .quor-Dateien im Datenverzeichnis gefunden.";
const QString StartFailed = "Der Server konnte nicht gestartet werden.";
const QString PortRange = "Die Portnummer muss zwischen 0 und 65535 liegen.";

template <typename T>
T* Control(QWidget* Form, const char* Name) {
  return Form->findChild<T*>(Name);
}
QLineEdit* Edit(QWidget* Form, const char* Name) { return Control<QLineEdit>(Form, Name); }
QCheckBox* Box(QWidget* Form, const char* Name) { return Control<QCheckBox>(Form, Name); }
QPushButton* Button(QWidget* Form, const char* Name) { return Control<QPushButton>(Form, Name); }

// Leaving a field as the Tab key does.
void Leave(QWidget* Field) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(Field, &out);
}

// Clears the field and types Text into it, then leaves it.
void TypeAndLeave(QLineEdit* Field, const QString& Text) {
  Field->clear();
  QTest::keyClicks(Field, Text);
  Leave(Field);
}

// Whether the seven controls that a running server locks are enabled, in this order: start
// button, data folder, port, image folder, its button, installer, data folder's button.
QList<bool> FieldsEnabled(QWidget* Form) {
  QList<bool> enabled;
  for (const char* name :
       {"ServerStartButton", "ServerDirEdit", "ServerPortEdit", "ServerImageDirEdit",
        "ServerSelectImageDirButton", "InstallImagesButton", "ServerSelectDirButton"})
    enabled << Form->findChild<QWidget*>(name)->isEnabled();
  return enabled;
}

QStringList LogWindowLines(TMainForm& Form) {
  return Form.LogForm()->findChild<QPlainTextEdit*>("LogRE")->toPlainText().split('\n');
}

// The stored settings, read as the file they are kept in.
QVariant Stored(const QString& Name) {
  return QSettings(SettingsFile(), QSettings::IniFormat).value("Server/" + Name);
}

void StoreSettings(const std::vector<std::pair<QString, QVariant>>& Values) {
  QFile::remove(SettingsFile());
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  for (const auto& [name, value] : Values) settings.setValue("Server/" + name, value);
}

class TestMainForm : public QObject {
  Q_OBJECT

 public slots:
  // The default browser, as QDesktopServices calls it: records the address and whether the
  // server answers on it at that moment.
  void openUrl(const QUrl& Url) {
    Urls_ << Url;
    AnswerAtOpen_ = Fetch(Url.port(), "/").Status;
  }

 private slots:
  void initTestCase() {
    InitExePaths(nullptr);
    Data_ = FreshDir("data");
    const std::string written = WriteFixtureLibrary((Data_ + "Wikipedia.quor").toStdString(),
                                                    {{'-', "Hauptseite",
                                                      "<p>Hauptseite der Enzyklop\xE4"
                                                      "die</p>"},
                                                     {'A', "Goethe", "<p>Goethe</p>"}});
    QVERIFY2(written.empty(), written.c_str());
    QDesktopServices::setUrlHandler("http", this, "openUrl");
  }
  void cleanupTestCase() { QDesktopServices::unsetUrlHandler("http"); }
  void init() {
    QFile::remove(SettingsFile());
    Urls_.clear();
    AnswerAtOpen_ = -1;
  }

  void firstStartShowsTheDefaults() {
    QVERIFY(!QFile::exists(SettingsFile()));
    TMainForm form({"quorreader"});
    QCOMPARE(form.windowTitle(), QString("QuorReader ") + QUOR_VERSION);
    QVERIFY(form.WindowedDirectory());
    const QString program_dir = QString::fromStdString(ExeDir());
    QVERIFY(program_dir.endsWith('/'));
    const struct {
      const char* Name;
      QString Text, Hint;
    } controls[] = {
        {"ServerDirEdit", program_dir, "Verzeichnis der .quor-Dateien"},
        {"ServerImageDirEdit", program_dir,
         "Verzeichnis der Bilddateien falls Bild-DVDs vorhanden sind"},
        {"ServerPortEdit", "8080", "Nummer des Ports, auf den der Server reagieren soll"},
        {"ServerSelectDirButton", "...", "Verzeichnis auswählen"},
        {"ServerSelectImageDirButton", "...", "Verzeichnis auswählen"},
        {"InstallImagesButton", "Bilddateien installieren", ""},
        {"ServerLocalHostOnlyCB", "Nur auf Anforderungen von diesem Rechner antworten",
         "Falls keine Firewall den Verkehr unterbindet, können auch andere Rechner auf den Server "
         "zugreifen"},
        {"ServerAutoStartCB", "Server automatisch starten",
         "Server beim Programmstart automatisch starten"},
        {"ServerAutoMinimizeCB", "QuorReader automatisch minimieren",
         "Dieses Programm minimieren nachdem der Server gestartet wurde"},
        {"ServerBrowserAutoStartCB", "Webbrowser automatisch starten",
         "Den Standardwebbrowser starten nachdem der Server gestartet wurde"},
        {"ServerStartButton", "Server st&arten", "Zugriff über den Webbrowser ermöglichen"},
        {"ServerStopButton", "Server be&enden",
         "Zugriff über den Webbrowser nicht mehr ermöglichen"},
        {"ServerBrowserStart", "&Webbrowser starten", ""},
        {"Label3", "Datenverzeichnis", ""},
        {"Label1", "Bilderverzeichnis", ""},
        {"Label2", "Portnummer", ""},
    };
    for (const auto& c : controls) {
      QWidget* control = form.findChild<QWidget*>(c.Name);
      QVERIFY2(control != nullptr, c.Name);
      const QVariant text = control->property("text");
      QCOMPARE(text.toString(), c.Text);
      QCOMPARE(control->toolTip(), c.Hint);
    }
    QCOMPARE(form.findChild<QWidget*>("GroupBox1")->property("title").toString(),
             QString("Einstellungen"));
    QVERIFY(Box(&form, "ServerLocalHostOnlyCB")->isChecked());
    for (const char* name :
         {"ServerAutoStartCB", "ServerAutoMinimizeCB", "ServerBrowserAutoStartCB"})
      QVERIFY2(!Box(&form, name)->isChecked(), name);
    QCOMPARE(FieldsEnabled(&form), QList<bool>(7, true));
    QVERIFY(!Button(&form, "ServerStopButton")->isEnabled());
    QCOMPARE(form.statusBar()->currentMessage(), QString("Bereit"));
    QVERIFY(form.LogForm()->isHidden());
    QVERIFY(form.Server() == nullptr);
    // Showing the window stores nothing.
    QVERIFY(!QFile::exists(SettingsFile()));

    // "/f" loads directories whole and changes nothing visible.
    TMainForm whole({"quorreader", "/f"});
    QVERIFY(!whole.WindowedDirectory());
    QCOMPARE(Edit(&whole, "ServerDirEdit")->text(), program_dir);
    QCOMPARE(Edit(&whole, "ServerPortEdit")->text(), QString("8080"));
  }

  void settingsSurviveTheWindow() {
    const QString images = FreshDir("images");
    {
      TMainForm form({"quorreader"});
      TCapturedMessages messages;
      TypeAndLeave(Edit(&form, "ServerDirEdit"), Data_);
      TypeAndLeave(Edit(&form, "ServerImageDirEdit"), images);
      TypeAndLeave(Edit(&form, "ServerPortEdit"), "8123");
      Box(&form, "ServerLocalHostOnlyCB")->click();
      Box(&form, "ServerAutoStartCB")->click();
      Box(&form, "ServerBrowserAutoStartCB")->click();
      // A folder that does not exist keeps what was stored before, without a message.
      TypeAndLeave(Edit(&form, "ServerDirEdit"), Data_ + "fehlt/");
      QCOMPARE(messages.Messages, QStringList());
    }
    QCOMPARE(Stored("Directory").toString(), Data_);
    QCOMPARE(Stored("ImageDirectory").toString(), images);
    QCOMPARE(Stored("Port").toInt(), 8123);
    QCOMPARE(Stored("LocalHostOnly").toInt(), 0);
    QCOMPARE(Stored("Autostart").toInt(), 1);
    QCOMPARE(Stored("BrowserAutostart").toInt(), 1);
    QVERIFY(!Stored("Autominimize").isValid());

    // Inspected before its first idle moment, so the stored automatic start does not run.
    TMainForm again({"quorreader"});
    QCOMPARE(Edit(&again, "ServerDirEdit")->text(), Data_);
    QCOMPARE(Edit(&again, "ServerImageDirEdit")->text(), images);
    QCOMPARE(Edit(&again, "ServerPortEdit")->text(), QString("8123"));
    QVERIFY(!Box(&again, "ServerLocalHostOnlyCB")->isChecked());
    QVERIFY(Box(&again, "ServerAutoStartCB")->isChecked());
    QVERIFY(!Box(&again, "ServerAutoMinimizeCB")->isChecked());
    QVERIFY(Box(&again, "ServerBrowserAutoStartCB")->isChecked());
    Box(&again, "ServerAutoStartCB")->click();
    QCOMPARE(Stored("Autostart").toInt(), 0);
  }

  // Stored values the program cannot use give the defaults instead of a window that cannot start.
  void unusableStoredValuesGiveTheDefaults() {
    const struct {
      QVariant Port, LocalHostOnly;
      QString ShownPort;
      bool LocalOnly;
    } rows[] = {
        {99999, 0, "8080", false},      {-1, 1, "8080", true},
        {"abc", "true", "8080", true},  {"", "vielleicht", "8080", true},
        {" 81 ", "false", "81", false}, {65535, 2, "65535", true},
        {0, "0", "0", false},
    };
    for (const auto& row : rows) {
      StoreSettings({{"Port", row.Port}, {"LocalHostOnly", row.LocalHostOnly}});
      TMainForm form({"quorreader"});
      QCOMPARE(Edit(&form, "ServerPortEdit")->text(), row.ShownPort);
      QCOMPARE(Box(&form, "ServerLocalHostOnlyCB")->isChecked(), row.LocalOnly);
    }
  }

  void portIsCheckedWhenLeavingTheField_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");  // -1: refused
    QTest::newRow("letters") << "abc" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("too large") << "65536" << -1;
    QTest::newRow("beyond int") << "99999999999" << -1;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("largest") << "65535" << 65535;
    QTest::newRow("usual") << "8081" << 8081;
  }
  void portIsCheckedWhenLeavingTheField() {
    QFETCH(QString, text);
    QFETCH(int, stored);
    TMainForm form({"quorreader"});
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    TCapturedMessages messages;
    QLineEdit* port = Edit(&form, "ServerPortEdit");
    port->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(port->hasFocus());
    port->clear();
    QTest::keyClicks(port, text);
    // Leaving for another control, with the Tab key's reason.
    Box(&form, "ServerAutoStartCB")->setFocus(Qt::TabFocusReason);
    if (stored < 0) {
      QCOMPARE(messages.Messages, QStringList{PortRange});
      QTRY_VERIFY(port->hasFocus());
      QVERIFY(!Stored("Port").isValid());
    } else {
      QCOMPARE(messages.Messages, QStringList());
      QCOMPARE(Stored("Port").toInt(), stored);
    }
  }

  void startsAndStopsARealServer() {
    TMainForm form({"quorreader"});
    form.show();
    TCapturedMessages messages;
    TypeAndLeave(Edit(&form, "ServerDirEdit"), Data_);
    TypeAndLeave(Edit(&form, "ServerImageDirEdit"), Data_);
    TypeAndLeave(Edit(&form, "ServerPortEdit"), "0");
    Box(&form, "ServerBrowserAutoStartCB")->click();
    Box(&form, "ServerAutoMinimizeCB")->click();
    QTest::mouseClick(Button(&form, "ServerStartButton"), Qt::LeftButton);

    QVERIFY(form.Server() != nullptr);
    const int port = form.Server()->BoundPort();
    QVERIFY(port > 0);
    // Started without "/f": the server reads its directories through a window.
    QVERIFY(form.Server()->WindowedDirectory);
    QCOMPARE(messages.Messages, QStringList());
    QCOMPARE(FieldsEnabled(&form), QList<bool>(7, false));
    QVERIFY(Button(&form, "ServerStopButton")->isEnabled());
    QVERIFY(Button(&form, "ServerBrowserStart")->isEnabled());
    for (const char* name : {"ServerLocalHostOnlyCB", "ServerAutoStartCB", "ServerAutoMinimizeCB",
                             "ServerBrowserAutoStartCB"})
      QVERIFY2(Box(&form, name)->isEnabled(), name);
    QCOMPARE(form.statusBar()->currentMessage(), QString("Bereit"));
    QTRY_VERIFY(form.isMinimized());
    // The browser was sent to the port the server took, and the server answered there already.
    QCOMPARE(Urls_, QList<QUrl>{QUrl(QString("http://localhost:%1/").arg(port))});
    QCOMPARE(AnswerAtOpen_, 200);

    const THttpReply page = Fetch(port, "/Wikipedia/A/Goethe");
    QCOMPARE(page.Status, 200);
    QVERIFY(page.Body.find("<p>Goethe</p>") != std::string::npos);
    // The server logs into the log the log window shows.
    QTRY_VERIFY(LogWindowLines(form).contains("  " + Data_ + "Wikipedia.quor (3)"));

    // The local-only switch reaches the running server at once.
    Box(&form, "ServerLocalHostOnlyCB")->click();
    QVERIFY(!form.Server()->LocalHostOnly);
    QCOMPARE(Stored("LocalHostOnly").toInt(), 0);
    Button(&form, "ServerBrowserStart")->click();
    QCOMPARE(Urls_.size(), 2);
    QCOMPARE(Urls_.back(), QUrl(QString("http://localhost:%1/").arg(port)));

    QTest::mouseClick(Button(&form, "ServerStopButton"), Qt::LeftButton);
    QVERIFY(form.Server() == nullptr);
    QCOMPARE(FieldsEnabled(&form), QList<bool>(7, true));
    QVERIFY(!Button(&form, "ServerStopButton")->isEnabled());
    QCOMPARE(form.statusBar()->currentMessage(), QString("Bereit"));
    QCOMPARE(Fetch(port, "/").Status, 0);
    QCOMPARE(messages.Messages, QStringList());
  }

  void failedStartsLeaveTheWindowStopped() {
    const QString empty = FreshDir("empty");
    // A book whose reading-order tree jumps two levels: opening it raises a tree error.
    const QString broken = FreshDir("broken-tree");
    {
      HandFile file;
      HandEntry root, book, part;
      root.Namespace = '-';
      root.Name = "RootData";
      book.Namespace = 'M';
      book.Name = "Buch";
      book.TreeNode = 2;
      part = book;
      part.Name = "Buch/Teil";
      part.TreeNode = 3;
      file.Entries = {root, book, part};
      file.Tree = {{1, 1}, {2, 3}};
      QVERIFY(WriteStringToFile((broken + "Baum.quor").toStdString(), file.Build()));
    }
    TServerSingletonHolder other;
    QVERIFY(other.Start(Data_));
    const struct {
      QString DataDir, Port, Message;
      QList<bool> Fields;
    } rows[] = {
        // No library: the image folder, its button and the installer stay locked.
        {empty, "0", NoLibraries, {true, true, true, false, false, false, true}},
        {"", "0", NoLibraries, {true, true, true, false, false, false, true}},
        // The port is taken, or none the server can use: the window is fully back.
        {Data_, QString::number(other.Port()), StartFailed, QList<bool>(7, true)},
        {Data_, "70000", StartFailed, QList<bool>(7, true)},
        // A damaged library ends the start with an exception.
        {broken, "0", StartFailed, QList<bool>(7, true)},
    };
    for (const auto& row : rows) {
      TMainForm form({"quorreader"});
      TCapturedMessages messages;
      Edit(&form, "ServerDirEdit")->setText(row.DataDir);
      Edit(&form, "ServerPortEdit")->setText(row.Port);
      Box(&form, "ServerBrowserAutoStartCB")->setChecked(true);
      QVERIFY(!form.StartServer());
      QCOMPARE(messages.Messages, QStringList{row.Message});
      QVERIFY(form.Server() == nullptr);
      QCOMPARE(FieldsEnabled(&form), row.Fields);
      QVERIFY(!Button(&form, "ServerStopButton")->isEnabled());
      QCOMPARE(form.statusBar()->currentMessage(), QString("Bereit"));
      QCOMPARE(Urls_, QList<QUrl>());
    }
    // The other server was never disturbed.
    QCOMPARE(Fetch(other.Port(), "/Wikipedia/A/Goethe").Status, 200);
  }

  // With the automatic starts stored, the browser opens once the server listens.
  void automaticStartOpensTheBrowserOnceListening() {
    StoreSettings({{"Directory", Data_}, {"Port", 0}, {"Autostart", 1}, {"BrowserAutostart", 1}});
    TMainForm form({"quorreader"});
    TCapturedMessages messages;
    QVERIFY(form.Server() == nullptr);
    QTRY_VERIFY(form.Server() != nullptr);
    QCOMPARE(Urls_.size(), 1);
    QCOMPARE(Urls_.front().port(), form.Server()->BoundPort());
    QCOMPARE(AnswerAtOpen_, 200);
    QCOMPARE(messages.Messages, QStringList());
  }

  void keysOfBothWindows() {
    TMainForm form({"quorreader"});
    form.show();
    QCheckBox* box = Box(&form, "ServerAutoStartCB");
    TLogForm* log = form.LogForm();
    QPlainTextEdit* lines = log->findChild<QPlainTextEdit*>("LogRE");
    // F5 in either window shows or hides the log window; Esc in it hides it.
    QTest::keyClick(box, Qt::Key_F5);
    QVERIFY(log->isVisible());
    QTest::keyClick(lines, Qt::Key_F5);
    QVERIFY(log->isHidden());
    QTest::keyClick(Edit(&form, "ServerPortEdit"), Qt::Key_F5);
    QVERIFY(log->isVisible());
    QTest::keyClick(lines, Qt::Key_Escape);
    QVERIFY(log->isHidden());
    QVERIFY(form.isVisible());

    // Esc in the settings window stops the server and closes the window.
    QVERIFY(StartOn(form, Data_));
    const int port = form.Server()->BoundPort();
    QTest::keyClick(box, Qt::Key_F5);
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(form.Server() == nullptr);
    QVERIFY(!form.isVisible());
    QVERIFY(!log->isVisible());
    QCOMPARE(Fetch(port, "/").Status, 0);
  }

  void logWindowShowsEveryLine() {
    AddLine("vor dem Fenster");
    TMainForm form({"quorreader"});
    QPlainTextEdit* lines = form.LogForm()->findChild<QPlainTextEdit*>("LogRE");
    QVERIFY(lines->isReadOnly());
    QCOMPARE(lines->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(lines->font().family(), QString("Courier New"));
    QCOMPARE(lines->font().pixelSize(), 13);
    QCOMPARE(form.LogForm()->windowTitle(), QString("Log"));
    QTRY_COMPARE(LogWindowLines(form).back(), QString("Ready."));
    const QStringList before = LogWindowLines(form);
    QVERIFY(before.indexOf("vor dem Fenster") >= 0);
    QCOMPARE(before.indexOf("vor dem Fenster"), before.size() - 2);

    // Lines from several threads at once, with control characters, each once and in its order.
    constexpr int Threads = 4, Lines = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
      writers.emplace_back([t] {
        for (int i = 0; i < Lines; ++i) AddFormat("Faden %d Zeile %d\tmit\r\nUmbruch", t, i);
      });
    }
    for (std::thread& writer : writers) writer.join();
    QTRY_COMPARE(LogWindowLines(form).size(), before.size() + Threads * Lines);
    const QStringList after = LogWindowLines(form);
    for (int t = 0; t < Threads; ++t) {
      int previous = -1;
      for (int i = 0; i < Lines; ++i) {
        const QString line = QString("Faden %1 Zeile %2 mit  Umbruch").arg(t).arg(i);
        const int at = after.indexOf(line);
        QVERIFY2(at > previous, qPrintable(line));
        QCOMPARE(after.lastIndexOf(line), at);
        previous = at;
      }
    }
    // Hidden and shown again, the window keeps its lines.
    form.LogForm()->show();
    QTest::keyClick(lines, Qt::Key_Escape);
    QTest::keyClick(Box(&form, "ServerAutoStartCB"), Qt::Key_F5);
    QVERIFY(form.LogForm()->isVisible());
    QCOMPARE(LogWindowLines(form), after);
  }

  void folderButtonsStoreTheChosenFolder() {
    const QString images = FreshDir("chosen-images");
    const struct {
      const char* Button;
      const char* Edit;
      QString Folder, Setting;
    } rows[] = {{"ServerSelectDirButton", "ServerDirEdit", Data_, "Directory"},
                {"ServerSelectImageDirButton", "ServerImageDirEdit", images, "ImageDirectory"}};
    TMainForm form({"quorreader"});
    form.show();
    Edit(&form, "ServerImageDirEdit")->setText(Data_ + "Wikipedia.quor");
    for (const auto& row : rows) {
      QString title, start;
      WhenModal([&](QWidget* Modal) {
        auto* dialog = qobject_cast<QFileDialog*>(Modal);
        QVERIFY(dialog != nullptr);
        title = dialog->windowTitle();
        start = dialog->directory().absolutePath() + "/";
        dialog->setDirectory(row.Folder);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog keeps its own accept protected
      });
      Button(&form, row.Button)->click();
      QCOMPARE(title, QString("Datenverzeichnis auswählen"));
      QCOMPARE(Edit(&form, row.Edit)->text(), row.Folder);
      QCOMPARE(Stored(row.Setting).toString(), row.Folder);
      // Opened at the folder part of what the field held: the program's folder, or the folder of
      // the file named in the image field.
      QCOMPARE(start, row.Setting == "Directory" ? QString::fromStdString(ExeDir()) : Data_);
    }
  }

  void installButtonOpensTheInstallerOnTheImageFolder() {
    TMainForm form({"quorreader"});
    form.show();
    const QString missing = Data_ + "keine-bilder";
    Edit(&form, "ServerImageDirEdit")->setText(missing);
    QString title, message;
    WhenModal([&](QWidget* Modal) {
      title = Modal->windowTitle();
      message = Modal->findChild<QLabel*>("MessageLabel")->text();
      Modal->findChild<QPushButton*>("AbbrechenButton")->click();
    });
    Button(&form, "InstallImagesButton")->click();
    QCOMPARE(title, QString("Installation der Bilddateien"));
    QCOMPARE(message, "Das Verzeichnis \"" + missing +
                          "/\" existiert nicht. Bitte klicken Sie auf \"Abbrechen\" und geben ein "
                          "gültiges Verzeichnis ein.");
  }

 private:
  // Starts the window's server on Folder and a free port.
  static bool StartOn(TMainForm& Form, const QString& Folder) {
    Edit(&Form, "ServerDirEdit")->setText(Folder);
    Edit(&Form, "ServerPortEdit")->setText("0");
    return Form.StartServer() && Form.Server() != nullptr;
  }

  // A second server in this process, as another program holding a port would be.
  class TServerSingletonHolder {
   public:
    bool Start(const QString& Folder) {
      Server_.SetPort(0);
      std::string error;
      return Server_.Start(Folder.toStdString(), "", error);
    }
    int Port() const { return Server_.BoundPort(); }

   private:
    TQuorServerSingleton Server_;
  };

  QString Data_;
  QList<QUrl> Urls_;
  int AnswerAtOpen_ = -1;
};

}  // namespace quor::test

QTEST_MAIN(quor::test::TestMainForm)
#include "QuorMainTest.moc"
