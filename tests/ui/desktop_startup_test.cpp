// The desktop program's start-up on real Qt windows (offscreen platform).
#include "ui/desktop_startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include "ui/main/main_window.h"
#include "ui/main/target_box.h"

namespace fs = std::filesystem;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: the application object outlives every window, also at exit.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Calls step every 20 ms while the test's program runs, until it returns true; gives
// up (and ends the loop) after 20 s so that a fault cannot hang the suite. Stops with
// the test.
class Driver {
 public:
  explicit Driver(std::function<bool()> step) : step_(std::move(step)) {
    started_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (step_()) {
        timer_.stop();
      } else if (started_.elapsed() > 20000) {
        timer_.stop();
        QApplication::exit(99);
      }
    });
    timer_.start(20);
  }

 private:
  std::function<bool()> step_;
  QTimer timer_;
  QElapsedTimer started_;
};

struct Seen {
  QStringList messages;  // "title|icon|text" of every message box, accepted in turn
  QString title, version;
  int activations = -1;
};

// Accepts message boxes as they come; once the main window shows, records it, runs
// then() until it is true and ends the event loop.
std::unique_ptr<Driver> Observe(Seen& seen,
                                std::function<bool(kensora::ui::MainWindow&)> then = nullptr) {
  return std::make_unique<Driver>([&seen, then] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen.messages << box->windowTitle() + "|" + QString::number(box->icon()) + "|" + box->text();
      box->accept();
      return false;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<kensora::ui::MainWindow*>(w);
      if (!window || !window->isVisible()) continue;
      seen.title = window->windowTitle();
      if (auto* label = window->findChild<QLabel*>("versionLabel")) seen.version = label->text();
      if (then && !then(*window)) return false;
      seen.activations = window->activationCount();
      window->close();
      return true;
    }
    return false;
  });
}

class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "kensora-ui-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(DesktopStartup, FirstStartShowsNoticeThenMainWindow) {
  App();
  TempDir t;
  const std::string home = t.path + "/home";
  Seen seen;
  auto driver = Observe(seen);
  EXPECT_EQ(kensora::ui::RunDesktop({"--home", QString::fromStdString(home)}), 0);
  ASSERT_EQ(seen.messages.size(), 1);
  EXPECT_EQ(seen.messages[0], QStringLiteral("確認|%1|はじめに、システム設定画面で各種設定を行ってください。")
                                  .arg(int(QMessageBox::Information)));
  EXPECT_EQ(seen.title, QStringLiteral("KENSORA "));
  EXPECT_EQ(seen.version, QStringLiteral("Ver. 1.9.0"));
  EXPECT_TRUE(fs::is_directory(home + "/QUICKLOG"));
  EXPECT_TRUE(fs::is_regular_file(home + "/KENSORA.INI"));
}

TEST(DesktopStartup, FailuresShowTheirMessage) {
  App();
  TempDir t;
  WriteFile(t.path + "/file", "x");
  {
    Seen seen;
    auto driver = Observe(seen);
    EXPECT_EQ(kensora::ui::RunDesktop({"--home", QString::fromStdString(t.path + "/file")}), 2);
    ASSERT_EQ(seen.messages.size(), 1);
    EXPECT_EQ(seen.messages[0],
              QStringLiteral("確認|%1|システム環境フォルダが作成できません。書き込み禁止またはユーザ権限エラーです。")
                  .arg(int(QMessageBox::Warning)));
  }
  // A stored value beyond its field is told once; the program starts with its default.
  WriteFile(t.path + "/KS-USER.INI", "[USER]\r\nUSERMODE=1\r\n");  // not the first start
  WriteFile(t.path + "/KENSORA.INI", "[OPTION]\r\nFINDMODE=99999\r\n");
  Seen again;
  auto driver2 = Observe(again);
  EXPECT_EQ(kensora::ui::RunDesktop({QStringLiteral("--home=") + QString::fromStdString(t.path)}), 0);
  ASSERT_EQ(again.messages.size(), 1);
  EXPECT_TRUE(again.messages[0].contains(QStringLiteral("[OPTION] FINDMODE "))) << again.messages[0].toStdString();
  EXPECT_EQ(again.title, QStringLiteral("KENSORA "));
}

TEST(DesktopStartup, SecondStartActivatesTheFirst) {
  App();
  TempDir t;
  const std::string home = t.path + "/home";
  fs::create_directories(home);
  WriteFile(home + "/KS-USER.INI", "[USER]\r\nUSERMODE=1\r\n");  // not the first start
  Seen seen;
  QProcess second;
  bool launched = false, keptWorkArea = false, handedOver = false;
  auto driver = Observe(seen, [&](kensora::ui::MainWindow& window) {
    if (!launched) {
      // The first instance is searching: its work area holds a file.
      fs::create_directories(home + "/EXTRACT/TEMP/1");
      WriteFile(home + "/EXTRACT/TEMP/1/a.txt", "x");
      window.showMinimized();
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("QT_QPA_PLATFORM", "offscreen");
      second.setProcessEnvironment(env);
      second.start(QStringLiteral(KENSORA_BINARY_DIR "/src/ui/kensora"),
                   {"--home", QString::fromStdString(home), "/data/x"});
      launched = true;
      return false;
    }
    if (second.state() != QProcess::NotRunning || window.activationCount() == 0) return false;
    keptWorkArea = fs::is_regular_file(home + "/EXTRACT/TEMP/1/a.txt");
    // The second start's targets became the file/folder list.
    handedOver = window.Targets()->FileMode() && window.Targets()->FileList().Contains("/data/x");
    return true;
  });
  EXPECT_EQ(kensora::ui::RunDesktop({"--home", QString::fromStdString(home)}), 0);
  EXPECT_TRUE(seen.messages.isEmpty());
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(seen.activations, 1);
  // The second start did not touch the running instance's work area.
  EXPECT_TRUE(keptWorkArea);
  EXPECT_TRUE(handedOver);
  // The end of the first instance removes its work areas.
  EXPECT_FALSE(fs::exists(home + "/EXTRACT/TEMP"));
}
