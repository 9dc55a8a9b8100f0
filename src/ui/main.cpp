// kensora: the desktop program.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("KENSORA "));
  auto* label = new QLabel(QStringLiteral("Ver. 1.9.0"), &window);
  window.setCentralWidget(label);
  window.show();
  return app.exec();
}
