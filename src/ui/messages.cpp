/*
 * Shows modal message boxes with one OK button under the program's fixed caption; the two public
 * calls differ only in the icon they pass to Show.
 */
#include "ui/messages.h"

#include <QMessageBox>

#include "app/startup.h"

namespace kensora::ui {
namespace {

void Show(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, QString::fromUtf8(app::kMessageCaption), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

void ShowWarning(QWidget* parent, const QString& text) { Show(parent, QMessageBox::Warning, text); }

void ShowInformation(QWidget* parent, const QString& text) {
  Show(parent, QMessageBox::Information, text);
}

}  // namespace kensora::ui
