// The image-disc installer on folders that stand for the target and for disc drives: the checks
// of the target, finding discs, copying with progress, cancelling, failed writes.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "containers/ZZZUtilFile.h"
#include "shell/QuorGUIInstallImages.h"
#include "tests/support/ScopedSetting.h"

namespace quor::test {

// Compared word for word with the dialog's message label, so any change to the installer's text
// must be made here too.
const QString AllInstalled = "Alle Bild-DVD-ROMs sind installiert.";
const QString NotCopied = "Die Datei wurde NICHT kopiert.";

// The prompt for one disc by number; the tests expect it both after Prepare (disc 1) and after
// each copy, for the next disc still missing.
QString InsertDisc(int Number) {
  return QString(
             "Bitte legen Sie die Bild-DVD-ROM Nummer %1 ein und starten den Kopiervorgang "
             "mit \"OK\".")
      .arg(Number);
}

// A disc file of Size bytes that differ from block to block.
std::string DiscBytes(std::size_t Size, unsigned Seed) {
  // Seeding with Seed makes the bytes repeatable, and each disc's seed is its own number, so discs
  // differ from each other; each char keeps the low byte of one 32-bit draw.
  std::mt19937 random(Seed);
  std::string bytes(Size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Widgets are found by object name; if the form renamed one, findChild would return nullptr and
// these helpers would dereference it.
QString Message(TInstallForm& Form) { return Form.findChild<QLabel*>("MessageLabel")->text(); }
QPushButton* OK(TInstallForm& Form) { return Form.findChild<QPushButton*>("OKButton"); }
QPushButton* Abbrechen(TInstallForm& Form) {
  return Form.findChild<QPushButton*>("AbbrechenButton");
}
QProgressBar* Progress(TInstallForm& Form) { return Form.findChild<QProgressBar*>("ProgressBar"); }

class TestInstallImages : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { ScratchRoot(); }
  // Runs before every test slot: fresh target and two drive folders, and free space set to exactly
  // the required amount, which the checks accept.
  void init() {
    Target_ = FreshDir("target");
    Drives_ = {FreshDir("drive-d").toStdString(), FreshDir("drive-e").toStdString()};
    FreeBytes_ = ImageDiscsFreeBytes;
  }

  // Each row makes a new form and reads its message after Prepare; the free space comes through
  // Platform() at that moment.
  void targetFolderIsChecked() {
    const QString wrong =
        "\" existiert nicht. Bitte klicken Sie auf \"Abbrechen\" und geben ein "
        "gültiges Verzeichnis ein.";
    const QString no_letter =
        "\" muss mit einem Laufwerksbuchstaben beginnen. Bitte klicken Sie auf \"Abbrechen\" und "
        "geben ein gültiges Verzeichnis ein.";
    const QString no_room =
        "In dem angegebenen Verzeichnis ist nicht genügend freier Speicherplatz vorhanden. Bitte "
        "klicken Sie auf \"Abbrechen\" und wählen ein Verzeichnis auf Laufwerk mit mindestens 24 "
        "GB freiem Festplattenspeicherplatz.";
    const QString blocked = FreshDir("blocked");
    // A folder occupies the name Quortest.txt, so the installer's write test cannot create its
    // file there and the folder is refused as unwritable.
    QVERIFY(QDir().mkpath(blocked + "Quortest.txt"));
    // The target as a path relative to the working directory; it must not start with '/', or the
    // row would test nothing.
    const QString relative = QDir::current().relativeFilePath(Target_);
    QVERIFY(!relative.startsWith('/'));
    // A missing folder is echoed with a trailing '/', the empty one as "" with the message's
    // leading quote dropped. Free -1 gives the drive-letter message, one byte short gives the
    // space message, and Target_ with its last character chopped is still accepted.
    const struct {
      QString ImageDir;
      std::int64_t Free;
      QString Expected;
    } rows[] = {
        {Target_ + "fehlt", ImageDiscsFreeBytes, "Das Verzeichnis \"" + Target_ + "fehlt/" + wrong},
        {"", ImageDiscsFreeBytes, "Das Verzeichnis \"\"" + wrong.mid(1)},
        // Without drive letters, a relative path is refused as a share would be.
        {relative, ImageDiscsFreeBytes, "Das Verzeichnis \"" + relative + "/" + no_letter},
        {Target_, -1, "Das Verzeichnis \"" + Target_ + no_letter},
        {Target_, ImageDiscsFreeBytes - 1, no_room},
        {blocked, ImageDiscsFreeBytes,
         "In das angegebene Verzeichnis \"" + blocked +
             "\" kann nicht geschrieben werden. Bitte klicken Sie auf \"Abbrechen\" und geben ein "
             "gültiges Verzeichnis ein."},
        {Target_, ImageDiscsFreeBytes, InsertDisc(1)},
        {Target_.chopped(1), ImageDiscsFreeBytes, InsertDisc(1)},
    };
    for (const auto& row : rows) {
      FreeBytes_ = row.Free;
      TInstallForm form(row.ImageDir, Platform());
      form.Prepare();
      QCOMPARE(Message(form), row.Expected);
      QCOMPARE(form.windowTitle(), QString("Installation der Bilddateien"));
    }
    // The write test leaves nothing behind.
    QCOMPARE(QDir(Target_).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // The real free space of a folder on this machine is known.
    QVERIFY(SystemInstallPlatform().FreeBytes(Target_.toStdString()) > 0);
  }

  // Discs go in one after the other, in any order and in any drive; each is copied whole.
  void copiesEachDiscFromTheDriveItIsIn() {
    TInstallForm form(Target_, Platform());
    form.Prepare();
    QCOMPARE(Message(form), InsertDisc(1));
    OK(form)->click();
    // With no disc in either drive, OK asks for any disc rather than a numbered one.
    QCOMPARE(Message(form), QString("Bitte legen Sie eine Bild-DVD-ROM ein."));

    // Indexed by disc number - 1: disc 1 is 5 MB + 1234 bytes, disc 2 exactly 2 MB, disc 3 one
    // byte.
    const std::size_t sizes[] = {5 * 1024 * 1024 + 1234, 2 * 1024 * 1024, 1};
    std::vector<int> progress;
    bool copying_shown = false;
    // Records every nonzero progress value, and whether, at that moment, both file labels were
    // shown and OK was disabled.
    connect(Progress(form), &QProgressBar::valueChanged, this, [&](int Value) {
      if (Value == 0) return;
      progress.push_back(Value);
      copying_shown = form.findChild<QLabel*>("SourceFileLabel")->isVisibleTo(&form) &&
                      form.findChild<QLabel*>("DestFileLabel")->isVisibleTo(&form) &&
                      !OK(form)->isEnabled();
    });
    // Disc 2 goes first, into the second drive; the form still asks for 1, then for 3, then
    // reports success.
    const struct {
      int Number;
      int Drive;
      QString Then;
    } steps[] = {{2, 1, InsertDisc(1)},
                 {1, 0, InsertDisc(3)},
                 {3, 1, "Die Daten wurden erfolgreich kopiert."}};
    for (const auto& step : steps) {
      const std::string bytes = DiscBytes(sizes[step.Number - 1], step.Number);
      const QString disc =
          QString::fromStdString(Drives_[step.Drive]) + ImageDiscFileName(step.Number);
      QVERIFY(WriteStringToFile(disc.toStdString(), bytes));
      progress.clear();
      copying_shown = false;
      OK(form)->click();
      QCOMPARE(Message(form), step.Then);
      std::string copied;
      QVERIFY(ReadFileToString((Target_ + ImageDiscFileName(step.Number)).toStdString(), copied));
      QVERIFY(copied == bytes);
      // The kilobytes copied after each 2 MB block, up to the whole file.
      const int kilobytes = static_cast<int>(bytes.size() / 1024);
      std::vector<int> expected;
      // With 2 MB blocks, disc 1 gives 2048, 4096, then min(6 MB, size)/1024 = 5121; disc 2 only
      // 2048, since 4 MB is not below 2 MB + 2 MB; disc 3 gives 1/1024 = 0, which is skipped, so
      // it expects no values.
      for (std::size_t done = CopyBlockSize; done < bytes.size() + CopyBlockSize;
           done += CopyBlockSize) {
        const int value = static_cast<int>(std::min(done, bytes.size()) / 1024);
        if (value > 0) expected.push_back(value);
      }
      QCOMPARE(Progress(form)->maximum(), kilobytes);
      QCOMPARE(Progress(form)->value(), kilobytes);
      QVERIFY(progress == expected);
      // Disc 3's single byte is 0 kilobytes, so no nonzero value fires and the copying state is
      // never recorded.
      QCOMPARE(copying_shown, kilobytes > 0);
      QVERIFY(!form.findChild<QLabel*>("SourceFileLabel")->isVisibleTo(&form));
      QVERIFY(OK(form)->isEnabled());
      // Emptying the drive keeps the next step's disc the only one found.
      QFile::remove(disc);
    }
    OK(form)->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
  }

  // Abbrechen is clicked from inside the first progress signal, so the copy stops after its first
  // block.
  void cancellingDeletesThePartialFile() {
    const QString disc = QString::fromStdString(Drives_[0]) + ImageDiscFileName(1);
    const QString target = Target_ + ImageDiscFileName(1);
    QVERIFY(WriteStringToFile(disc.toStdString(), DiscBytes(3 * CopyBlockSize, 7)));
    TInstallForm form(Target_, Platform());
    form.show();
    form.Prepare();
    std::int64_t partial = -1;
    connect(Progress(form), &QProgressBar::valueChanged, this, [&](int Value) {
      // The guard makes only the first step cancel, so the later retry runs to the end.
      if (Value == 0 || partial >= 0) return;
      partial = FileSize64(target.toStdString());
      Abbrechen(form)->click();
    });
    OK(form)->click();
    // One block already written shows that progress is reported after each block, and cancelling
    // removes that partial file.
    QCOMPARE(partial, CopyBlockSize);
    QVERIFY(!QFile::exists(target));
    QCOMPARE(Message(form), NotCopied);
    QVERIFY(form.isVisible());
    QVERIFY(OK(form)->isEnabled());
    // Not marked installed: the next attempt copies it.
    OK(form)->click();
    QCOMPARE(Message(form), InsertDisc(2));
    QCOMPARE(FileSize64(target.toStdString()), 3 * CopyBlockSize);
    // Without a copy under way, "Abbrechen" closes the dialog.
    Abbrechen(form)->click();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
  }

  // A write that fails (here: the file size limit, as a full disk would) is no success: the
  // partial file goes, and the disc is still to be installed when the dialog opens again.
  void failedWriteIsReportedAndLeavesNothing() {
    const QString disc = QString::fromStdString(Drives_[1]) + ImageDiscFileName(1);
    const QString target = Target_ + ImageDiscFileName(1);
    QVERIFY(WriteStringToFile(disc.toStdString(), DiscBytes(5 * 1024 * 1024, 3)));
    TInstallForm form(Target_, Platform());
    form.Prepare();
    std::int64_t partial = -1;
    connect(Progress(form), &QProgressBar::valueChanged, this, [&](int Value) {
      if (Value > 0) partial = FileSize64(target.toStdString());
    });
    {
      // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which would kill the test; ignored, the write fails
      // with an error instead. With 3 MB allowed, the first 2 MB block fits and the second fails.
      const TScopedSignal ignored(SIGXFSZ, SIG_IGN);
      const TScopedRlimit small(RLIMIT_FSIZE, 3 * 1024 * 1024);
      QVERIFY(small.Ok());
      OK(form)->click();
    }
    QCOMPARE(partial, CopyBlockSize);
    QCOMPARE(Message(form), NotCopied);
    QVERIFY(!QFile::exists(target));
    // A new form checks the target again and still asks for disc 1.
    TInstallForm again(Target_, Platform());
    again.Prepare();
    QCOMPARE(Message(again), InsertDisc(1));
  }

  void allPresentMeansOKCloses() {
    // One-byte files are enough: a file that is present counts as installed, whatever its size.
    for (int n = 1; n <= ImageDiscCount; ++n)
      QVERIFY(WriteStringToFile((Target_ + ImageDiscFileName(n)).toStdString(), "x"));
    TInstallForm form(Target_, Platform());
    form.show();
    form.Prepare();
    QCOMPARE(Message(form), AllInstalled);
    OK(form)->click();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Accepted));
  }

 private:
  TInstallPlatform Platform() {
    // Both callbacks read the members when called, so changing FreeBytes_ or Drives_ before
    // Prepare or OK takes effect.
    return {[this] { return Drives_; }, [this](const std::string&) { return FreeBytes_; }};
  }

  QString Target_;
  std::vector<std::string> Drives_;
  std::int64_t FreeBytes_ = 0;
};

}  // namespace quor::test

// QTEST_MAIN supplies main and runs the private slots; the .moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(quor::test::TestInstallImages)
#include "QuorGUIInstallImagesTest.moc"
