/*
 * Builds a window whose only content is a version label under the program title, and brings it to
 * the front on each Activate call, counting the calls.
 */
#include "ui/main_window.h"

#include <QLabel>

#include "app/startup.h"

namespace kensora::ui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString::fromUtf8(app::kApplicationTitle));
  versionLabel_ = new QLabel(QStringLiteral("Ver. ") + QString::fromStdString(app::GetVersionText()), this);
  versionLabel_->setObjectName(QStringLiteral("versionLabel"));
  setCentralWidget(versionLabel_);
  resize(640, 400);
}

void MainWindow::Activate() {
  ++activations_;
  // showNormal restores a minimised window before it is raised and given focus.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

}  // namespace kensora::ui
