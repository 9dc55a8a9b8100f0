// The start-up of the desktop program: the shared start-up sequence, its failures as
// message boxes, the first-start notice, the main window and the single-instance
// listener, then the event loop, and the clean-up at the end.
#pragma once

#include <QStringList>

namespace kensora::ui {

// Runs the desktop program inside an existing QApplication. args are the command-line
// arguments after the program name: "--home DIR" first when given, then "/AUTO n",
// "--auto n" or target paths. Returns the exit status: 0 after a normal end or when
// an earlier instance was activated, 2 after a start-up failure.
int RunDesktop(const QStringList& args);

}  // namespace kensora::ui
