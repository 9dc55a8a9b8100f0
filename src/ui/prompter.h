// The prompt seam of the windows: every message and question of the desktop program goes
// through a Prompter, so the windows never open message boxes themselves and a test can
// answer in their place. All of them carry the caption "確認" unless a caller names another.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/prompter.h"

namespace kensora::ui {

class Prompter {
 public:
  enum class Icon { Information, Warning, Question, Error };

  virtual ~Prompter() = default;
  // A message with one OK button.
  virtual void Message(QWidget* parent, Icon icon, const QString& text,
                       const QString& caption = QString()) = 0;
  // An OK/Cancel question; true for OK. cancelDefault makes Cancel the default button.
  virtual bool Ask(QWidget* parent, Icon icon, const QString& text, bool cancelDefault = false,
                   const QString& caption = QString()) = 0;
};

// The prompter of the running program: modal QMessageBox windows.
class MessageBoxPrompter : public Prompter {
 public:
  void Message(QWidget* parent, Icon icon, const QString& text, const QString& caption) override;
  bool Ask(QWidget* parent, Icon icon, const QString& text, bool cancelDefault,
           const QString& caption) override;
};

// The engine's prompts (app::Prompter) shown through the window's prompter. A call from
// the search's worker thread is passed to the window's thread, which answers it while the
// worker waits.
class WindowPrompter : public app::Prompter {
 public:
  WindowPrompter(ui::Prompter& boxes, QWidget* parent) : boxes_(boxes), parent_(parent) {}
  void ShowMessage(const app::Prompt& prompt) override;
  bool AskQuestion(const app::Prompt& prompt) override;

 private:
  ui::Prompter& boxes_;
  QPointer<QWidget> parent_;
};

// The caption every message of the program carries.
QString MessageCaption();

}  // namespace kensora::ui
