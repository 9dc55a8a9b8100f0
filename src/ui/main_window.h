// The main window (KVFMMNGN): for now its caption and version label only.
#pragma once

#include <QMainWindow>

class QLabel;

namespace kensora::ui {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);

  // Brings the window to the front, restored when it was minimised (a second start
  // of the program asked for it).
  void Activate();
  int activationCount() const { return activations_; }

 private:
  QLabel* versionLabel_ = nullptr;
  int activations_ = 0;
};

}  // namespace kensora::ui
