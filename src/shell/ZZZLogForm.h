// The log window: the program's log lines as plain text, hidden until F5.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace quor {

// Shows every line of the log (text/ZZZLog): those logged before it was made, then "Ready.", then
// each new one as it comes, from any thread. Esc hides the window; F5 shows or hides it. There is
// one log window per program: it is the log's only listener while it exists.
class TLogForm : public QWidget {
  Q_OBJECT

 public:
  explicit TLogForm(QWidget* Parent = nullptr);
  ~TLogForm() override;

  // Shows the window when hidden, hides it when shown.
  void ToggleVisible();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  // Esc and F5, whichever control of the window has the focus; true when the key was one of them.
  bool FormKeyDown(int Key);
  void AppendLine(const QString& Line);

  QPlainTextEdit* LogRE_ = nullptr;
};

}  // namespace quor
