// The shutdown countdown window (KVFMPRGS): a fixed window on top of the others, the text
// "検索処理が終了しました。シャットダウンします...", a bar from 0 to 100 and "キャンセル".
#pragma once

#include <QDialog>

#include <atomic>

class QProgressBar;
class QPushButton;

namespace kensora::ui {

class CountdownDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CountdownDialog(QWidget* parent = nullptr);

  // Step 1..200 of the countdown: the bar shows step / 2 percent.
  void SetStep(int step);
  bool Cancelled() const { return cancelled_; }
  QProgressBar* Bar() const { return bar_; }
  QPushButton* CancelButton() const { return cancel_; }

 signals:
  void CancelRequested();

 private:
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool cancelled_ = false;
};

}  // namespace kensora::ui
