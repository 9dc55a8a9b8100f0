// Message boxes of the program: every one carries the caption "確認".
#pragma once

#include <QString>

class QWidget;

namespace kensora::ui {

// A failure that stops an operation: warning icon, OK button.
void ShowWarning(QWidget* parent, const QString& text);
// A notice: information icon, OK button.
void ShowInformation(QWidget* parent, const QString& text);

}  // namespace kensora::ui
