// The text edit window (KVFMTXED): a prompt as its caption, a text box over the buttons
// "インポート", "エクスポート", "OK" and "キャンセル", and a status bar with the hint and
// the number of non-empty lines.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kensora::ui {

class Prompter;

class TextEditDialog : public QDialog {
  Q_OBJECT

 public:
  // owner: the window it takes its position and size from; centred on the screen without one.
  TextEditDialog(const QString& prompt, const QString& text, Prompter& prompter, QWidget* owner = nullptr);
  QString Text() const;
  QPlainTextEdit* Editor() const { return editor_; }
  QLabel* Hint() const { return hint_; }
  QLabel* LineCount() const { return lines_; }

  void Import(const QString& file);
  bool Export(const QString& file);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CountLines();

  Prompter& prompter_;
  QPlainTextEdit* editor_ = nullptr;
  QPushButton* import_ = nullptr;
  QPushButton* export_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* lines_ = nullptr;
};

}  // namespace kensora::ui
