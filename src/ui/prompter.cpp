#include "ui/prompter.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/startup.h"

namespace kensora::ui {
namespace {

QMessageBox::Icon BoxIcon(Prompter::Icon icon) {
  switch (icon) {
    case Prompter::Icon::Information: return QMessageBox::Information;
    case Prompter::Icon::Warning: return QMessageBox::Warning;
    case Prompter::Icon::Question: return QMessageBox::Question;
    case Prompter::Icon::Error: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

QString MessageCaption() { return QString::fromUtf8(app::kMessageCaption); }

void MessageBoxPrompter::Message(QWidget* parent, Icon icon, const QString& text,
                                 const QString& caption) {
  QMessageBox box(BoxIcon(icon), caption.isEmpty() ? MessageCaption() : caption, text,
                  QMessageBox::Ok, parent);
  box.exec();
}

bool MessageBoxPrompter::Ask(QWidget* parent, Icon icon, const QString& text, bool cancelDefault,
                             const QString& caption) {
  QMessageBox box(BoxIcon(icon), caption.isEmpty() ? MessageCaption() : caption, text,
                  QMessageBox::Ok | QMessageBox::Cancel, parent);
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
  box.setDefaultButton(cancelDefault ? QMessageBox::Cancel : QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok;
}

}  // namespace kensora::ui
