#include "shell/ZZZLogForm.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "text/ZZZLog.h"

namespace quor {

TLogForm::TLogForm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName("LogForm");
  setWindowTitle("Log");
  resize(454, 397);
  LogRE_ = new QPlainTextEdit(this);
  LogRE_->setObjectName("LogRE");
  LogRE_->setReadOnly(true);
  LogRE_->setLineWrapMode(QPlainTextEdit::NoWrap);
  LogRE_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  LogRE_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  LogRE_->setMaximumBlockCount(static_cast<int>(LogCapacity));
  // Where the face is missing, fontconfig substitutes a metric-compatible one (Liberation Mono).
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(13);
  LogRE_->setFont(font);
  LogRE_->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(LogRE_);

  // Lines arrive on whichever thread logs them; the control is only touched on the window's own
  // thread, in the order the lines were logged.
  const std::vector<std::string> before = SetLogListener([this](const std::string& Line) {
    QMetaObject::invokeMethod(
        this, [this, Text = QString::fromUtf8(Line)] { AppendLine(Text); }, Qt::QueuedConnection);
  });
  for (const std::string& line : before) AppendLine(QString::fromUtf8(line));
  AddLine("Ready.");
}

TLogForm::~TLogForm() {
  // After this no listener call runs any more; lines already posted die with the window.
  SetLogListener(nullptr);
}

void TLogForm::AppendLine(const QString& Line) { LogRE_->appendPlainText(Line); }

void TLogForm::ToggleVisible() { setVisible(!isVisible()); }

bool TLogForm::FormKeyDown(int Key) {
  if (Key == Qt::Key_Escape) {
    hide();
    return true;
  }
  if (Key == Qt::Key_F5) {
    ToggleVisible();
    return true;
  }
  return false;
}

bool TLogForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(Event)->key()))
    return true;
  return QWidget::eventFilter(Watched, Event);
}

void TLogForm::keyPressEvent(QKeyEvent* Event) {
  if (!FormKeyDown(Event->key())) QWidget::keyPressEvent(Event);
}

}  // namespace quor
