// kensora: the desktop program.
#include <QApplication>

#include "ui/desktop_startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = QApplication::arguments();
  // Drops the program path, so RunDesktop gets only the operator's arguments.
  if (!args.isEmpty()) args.removeFirst();
  return kensora::ui::RunDesktop(args);
}
