// The installer of the image discs: copies the libraries "Wikipedia.images.01.quor" to "...03.quor"
// one disc after the other from the optical drives into the image directory.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quor {

// What the installer asks of the system; tests hand in a folder that stands for a disc.
struct TInstallPlatform {
  // The roots of the drives to look for discs in, each ending in the path separator.
  std::function<std::vector<std::string>()> DiscRoots;
  // Free bytes for the user on the file system of a folder; -1 when unknown.
  std::function<std::int64_t(const std::string&)> FreeBytes;
};
// The optical drives and the file system's own free space.
TInstallPlatform SystemInstallPlatform();

inline constexpr int ImageDiscCount = 3;
// The target needs this much room (about 24 GB, as the message says).
inline constexpr std::int64_t ImageDiscsFreeBytes = 25'000'000'000;
inline constexpr std::int64_t CopyBlockSize = 2 * 1024 * 1024;

// "Wikipedia.images.0" + Number + ".quor", Number from 1 to 3.
QString ImageDiscFileName(int Number);

// The modal dialog. Prepare checks the target folder and shows the first instruction; OK copies
// the disc found in a drive, "Abbrechen" cancels a copy under way or else closes the dialog.
class TInstallForm : public QDialog {
  Q_OBJECT

 public:
  TInstallForm(const QString& ImageDir, TInstallPlatform Platform, QWidget* Parent = nullptr);
  ~TInstallForm() override;

  void Prepare();
  void SetMessage(const QString& Text);
  void OKButtonClick();
  // Copies Source to Target in blocks on a thread of its own, keeping the window responsive and the
  // progress bar current.
  // True only when every byte was written and the copy was not cancelled; otherwise no Target is
  // left behind (an existing one that cannot be opened is left alone).
  bool CopyDisc(const QString& Source, const QString& Target);

  // "Abbrechen", Esc and the window's close button: a copy under way stops after its current
  // block, and the dialog stays open; otherwise the dialog closes.
  void reject() override;

 private:
  void ShowNextInstruction();
  bool AllInstalled() const;

  TInstallPlatform Platform_;
  QString TargetDir_;  // ends in the path separator when not empty
  std::array<bool, ImageDiscCount> Installed_{};
  bool Copying_ = false;
  std::atomic<bool> Cancelled_{false};  // read by the copying thread

  QLabel* MessageLabel_ = nullptr;
  QLabel* SourceFileLabel_ = nullptr;
  QLabel* DestFileLabel_ = nullptr;
  QProgressBar* ProgressBar_ = nullptr;
  QPushButton* OKButton_ = nullptr;
  QPushButton* AbbrechenButton_ = nullptr;
};

// Runs the installer for ImageDir as a modal dialog; its result (QDialog::Accepted once every disc
// is installed and OK closed it).
int InstallImages(const QString& ImageDir, QWidget* Parent,
                  TInstallPlatform Platform = SystemInstallPlatform());

}  // namespace quor
