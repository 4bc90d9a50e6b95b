/*
 * Copies the image disc files, numbered 1 to ImageDiscCount, from the drives into an image folder
 * through a modal dialog. InstallImages builds a TInstallForm, calls Prepare and runs it. Prepare
 * checks the folder and marks the files already there in Installed_. Each OK click looks through
 * the roots from TInstallPlatform for a disc file and hands it to CopyDisc. CopyDisc copies on a
 * thread of its own while a local event loop keeps the window answering.
 */
#include "shell/QuorGUIInstallImages.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <exception>
#include <semaphore>
#include <thread>

#include "containers/ZZZUtilFile.h"
#include "text/ZZZLog.h"

namespace quor {
namespace {

#if defined(_WIN32)
// Appended to TargetDir_, so file names can be joined to it directly.
constexpr QChar PathSeparator = '\\';
#else
constexpr QChar PathSeparator = '/';
#endif

// Whether the free space of Dir may be asked for. A folder must begin with a drive letter (a share
// such as \\server\share\ has none); without drive letters an absolute path takes its place, and
// a relative one is refused like a share.
bool HasDriveRoot(const QString& Dir) {
#if defined(_WIN32)
  // Only the first character counts, upper-cased: "d:\Bilder\" passes as 'D', while
  // "\\server\share\" fails on '\'.
  const QChar first = Dir.isEmpty() ? QChar() : Dir.front().toUpper();
  return first >= 'A' && first <= 'Z';
#else
  return Dir.startsWith('/');
#endif
}

// The progress bar's range is an int, so sizes are shown in kilobytes and clamped at INT_MAX;
// 4,700,000,000 bytes give 4,589,843.
int KiloBytes(qint64 Bytes) { return static_cast<int>(std::min<qint64>(Bytes / 1024, INT_MAX)); }

}  // namespace

TInstallPlatform SystemInstallPlatform() { return {OpticalDrives, FreeDiskBytes}; }

// The number follows a literal "0", so 2 gives "02".
QString ImageDiscFileName(int Number) { return QString("Wikipedia.images.0%1.quor").arg(Number); }

TInstallForm::TInstallForm(const QString& ImageDir, TInstallPlatform Platform, QWidget* Parent)
    : QDialog(Parent), Platform_(std::move(Platform)), TargetDir_(ImageDir) {
  // Either separator counts as an ending, so "C:/Bilder/" is not extended again; an empty folder
  // stays empty.
  if (!TargetDir_.isEmpty() && !TargetDir_.endsWith(PathSeparator) && !TargetDir_.endsWith('/'))
    TargetDir_ += PathSeparator;
  setObjectName("InstallForm");
  setWindowTitle("Installation der Bilddateien");
  setModal(true);

  MessageLabel_ = new QLabel(this);
  MessageLabel_->setObjectName("MessageLabel");
  MessageLabel_->setWordWrap(true);
  MessageLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  MessageLabel_->setMinimumSize(535, 69);
  SourceFileLabel_ = new QLabel(this);
  SourceFileLabel_->setObjectName("SourceFileLabel");
  SourceFileLabel_->hide();
  DestFileLabel_ = new QLabel(this);
  DestFileLabel_->setObjectName("DestFileLabel");
  DestFileLabel_->hide();
  ProgressBar_ = new QProgressBar(this);
  ProgressBar_->setObjectName("ProgressBar");
  ProgressBar_->setRange(0, 100);
  ProgressBar_->setValue(0);
  ProgressBar_->setTextVisible(false);
  OKButton_ = new QPushButton("&OK", this);
  OKButton_->setObjectName("OKButton");
  OKButton_->setDefault(true);
  AbbrechenButton_ = new QPushButton("&Abbrechen", this);
  AbbrechenButton_->setObjectName("AbbrechenButton");
  connect(OKButton_, &QPushButton::clicked, this, &TInstallForm::OKButtonClick);
  connect(AbbrechenButton_, &QPushButton::clicked, this, &TInstallForm::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton_);
  buttons->addWidget(AbbrechenButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MessageLabel_);
  layout->addWidget(SourceFileLabel_);
  layout->addWidget(DestFileLabel_);
  layout->addStretch();
  layout->addWidget(ProgressBar_);
  layout->addLayout(buttons);
  setFixedSize(QSize(567, 211).expandedTo(sizeHint()));
}

TInstallForm::~TInstallForm() = default;

void TInstallForm::SetMessage(const QString& Text) { MessageLabel_->setText(Text); }

void TInstallForm::Prepare() {
  const std::string target = TargetDir_.toStdString();
  const QString quoted = "\"" + TargetDir_ + "\"";
  // Each check that fails leaves its message and returns, so Installed_ stays all false and no
  // instruction is shown.
  if (!DirectoryExistsSafe(target)) {
    SetMessage("Das Verzeichnis " + quoted +
               " existiert nicht. Bitte klicken Sie auf \"Abbrechen\" und geben ein gültiges "
               "Verzeichnis ein.");
    return;
  }
  // A folder without a drive root and a platform that cannot tell both give -1 and the same
  // message.
  const std::int64_t free = HasDriveRoot(TargetDir_) ? Platform_.FreeBytes(target) : -1;
  if (free < 0) {
    SetMessage("Das Verzeichnis " + quoted +
               " muss mit einem Laufwerksbuchstaben beginnen. Bitte klicken Sie auf "
               "\"Abbrechen\" und geben ein gültiges Verzeichnis ein.");
    return;
  }
  // 25,000,000,000 bytes: a folder with 23 GB free is refused.
  if (free < ImageDiscsFreeBytes) {
    SetMessage(
        "In dem angegebenen Verzeichnis ist nicht genügend freier Speicherplatz vorhanden. Bitte "
        "klicken Sie auf \"Abbrechen\" und wählen ein Verzeichnis auf Laufwerk mit mindestens "
        "24 GB freiem Festplattenspeicherplatz.");
    return;
  }
  // The probe file is removed whether or not the write worked, so it leaves nothing behind.
  const QString test_file = TargetDir_ + "Quortest.txt";
  const bool writable = WriteStringToFile(test_file.toStdString(), "Testing...");
  QFile::remove(test_file);
  if (!writable) {
    SetMessage("In das angegebene Verzeichnis " + quoted +
               " kann nicht geschrieben werden. Bitte klicken Sie auf \"Abbrechen\" und geben ein "
               "gültiges Verzeichnis ein.");
    return;
  }
  // Files already in the folder count as installed, so reopening the dialog resumes: with only
  // file 01 present, the instruction asks for disc 2.
  for (int n = 1; n <= ImageDiscCount; ++n)
    Installed_[n - 1] = FileExistsSafe((TargetDir_ + ImageDiscFileName(n)).toStdString());
  ShowNextInstruction();
}

bool TInstallForm::AllInstalled() const {
  return std::all_of(Installed_.begin(), Installed_.end(), [](bool b) { return b; });
}

// Asks for the lowest-numbered disc not yet installed.
void TInstallForm::ShowNextInstruction() {
  for (int n = 1; n <= ImageDiscCount; ++n) {
    if (!Installed_[n - 1]) {
      SetMessage(QString("Bitte legen Sie die Bild-DVD-ROM Nummer %1 ein und starten den "
                         "Kopiervorgang mit \"OK\".")
                     .arg(n));
      return;
    }
  }
  SetMessage("Alle Bild-DVD-ROMs sind installiert.");
}

void TInstallForm::OKButtonClick() {
  // CopyDisc's event loop still delivers input while a copy runs, so a second click must not start
  // another one.
  if (Copying_) return;
  if (AllInstalled()) {
    accept();
    return;
  }
  // Asked at each click: where drives have no letters, a disc inserted after the dialog opened
  // appears at a mount point of its own.
  QString source;
  int number = 0;
  // The first root holding any disc file wins, and within it the lowest number. Numbers already
  // installed are not skipped, so inserting the same disc again copies it again.
  for (const std::string& root : Platform_.DiscRoots()) {
    for (int n = 1; n <= ImageDiscCount && number == 0; ++n) {
      const QString candidate = QString::fromStdString(root) + ImageDiscFileName(n);
      if (FileExistsSafe(candidate.toStdString())) {
        source = candidate;
        number = n;
      }
    }
    if (number != 0) break;
  }
  if (number == 0) {
    SetMessage("Bitte legen Sie eine Bild-DVD-ROM ein.");
    return;
  }
  // The target is named after the disc number found, not after the source path.
  if (!CopyDisc(source, TargetDir_ + ImageDiscFileName(number))) {
    SetMessage("Die Datei wurde NICHT kopiert.");
    return;
  }
  Installed_[number - 1] = true;
  if (AllInstalled()) {
    SetMessage("Die Daten wurden erfolgreich kopiert.");
  } else {
    ShowNextInstruction();
  }
}

bool TInstallForm::CopyDisc(const QString& Source, const QString& Target) {
  Cancelled_ = false;
  // A source of size 0 gives the range 0 to 0, which a QProgressBar shows as busy.
  ProgressBar_->setRange(0, KiloBytes(QFileInfo(Source).size()));
  ProgressBar_->setValue(0);
  SourceFileLabel_->setText("Quelldatei: " + Source);
  DestFileLabel_->setText("Zieldatei: " + Target);
  SourceFileLabel_->show();
  DestFileLabel_->show();
  OKButton_->setEnabled(false);
  Copying_ = true;

  // A disc reads slowly and may stall for seconds on a scratch; the copy runs on a thread of its
  // own so the window never waits for the drive. After each block it waits until the window has
  // shown the progress, so "Abbrechen" still stops the copy after the block under way.
  bool created = false;
  bool copied = false;
  QString failure;
  QEventLoop loop;
  // Starts at 0: the copying thread blocks after each block until the window thread has set the
  // progress value and released it.
  std::binary_semaphore shown{0};
  std::thread worker([&] {
    try {
      QFile in(Source);
      QFile out(Target);
      if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        failure = in.errorString();
      } else if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        failure = out.errorString();
      } else {
        created = true;
        std::vector<char> buffer(static_cast<std::size_t>(CopyBlockSize));
        qint64 total = 0;
        // Cancelled_ is set by reject on the window thread; it is looked at once per block, before
        // each read.
        while (!Cancelled_) {
          const qint64 got = in.read(buffer.data(), CopyBlockSize);
          // A negative count is a read error; 0 is the end of the file and ends the loop without a
          // failure.
          if (got < 0) failure = in.errorString();
          if (got <= 0) break;
          if (out.write(buffer.data(), got) != got) {
            failure = out.errorString();
            break;
          }
          total += got;
          // Queued to the dialog's thread, where widgets may be touched; total is captured by
          // value because the loop keeps changing it.
          QMetaObject::invokeMethod(
              this,
              [this, &shown, total] {
                ProgressBar_->setValue(KiloBytes(total));
                shown.release();
              },
              Qt::QueuedConnection);
          shown.acquire();
        }
        out.close();
        // Closing writes out what is left; an error reported then counts only when no earlier
        // failure was recorded.
        if (failure.isEmpty() && out.error() != QFileDevice::NoError) failure = out.errorString();
        // A cancelled copy with clean reads still counts as not copied.
        copied = failure.isEmpty() && !Cancelled_;
      }
    } catch (const std::exception& e) {
      // An exception must not leave the thread function, or std::terminate would end the program;
      // it becomes the failure text instead.
      failure = QString::fromUtf8(e.what());
    }
    // Queued, so the quit arrives even when the thread ends before loop.exec has begun.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Runs clicks, repaints and the progress updates until the thread posts its quit.
  loop.exec();
  worker.join();
  // A partial file would count as an installed disc when the dialog opens again.
  if (!copied && created) QFile::remove(Target);
  // Failures go to the log with source and target; the dialog itself only says the file was not
  // copied.
  if (!failure.isEmpty())
    AddLine(QString("! %1 -> %2: %3").arg(Source, Target, failure).toStdString());

  OKButton_->setEnabled(true);
  SourceFileLabel_->hide();
  DestFileLabel_->hide();
  Copying_ = false;
  return copied;
}

// During a copy this only sets the flag and the dialog stays open; a later reject, once CopyDisc
// has returned, closes it.
void TInstallForm::reject() {
  if (Copying_) {
    Cancelled_ = true;
    return;
  }
  QDialog::reject();
}

// Returns the result of exec on the dialog.
int InstallImages(const QString& ImageDir, QWidget* Parent, TInstallPlatform Platform) {
  TInstallForm form(ImageDir, std::move(Platform), Parent);
  form.Prepare();
  return form.exec();
}

}  // namespace quor
