// Shared set-up of the window tests: the application object on the offscreen platform,
// temporary data roots started like the program starts them, a prompter that records
// every message and answers questions from a script, and small file helpers.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/startup.h"
#include "app/settings_store.h"
#include "rules/lists.h"
#include "scan/app_context.h"
#include "ui/desktop_context.h"
#include "ui/prompter.h"

namespace kensora::ui::testing {

namespace fs = std::filesystem;

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "ui_window_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "kensora-uiw-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Records "icon|text" of every message and question; questions take the next scripted
// answer (OK when the script is empty).
class ScriptedPrompter : public Prompter {
 public:
  void Message(QWidget*, Icon icon, const QString& text, const QString&) override {
    seen << QString::number(int(icon)) + "|" + text;
  }
  bool Ask(QWidget*, Icon icon, const QString& text, bool, const QString&) override {
    seen << QString::number(int(icon)) + "|" + text;
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  QStringList seen;
  std::deque<bool> answers;
};

// A fresh data root started as the program starts one, with the search rules loaded.
class Home {
 public:
  explicit Home(const std::string& root, std::vector<std::string> args = {}) {
    app::StartupOptions options;
    options.home = root;
    options.args = std::move(args);
    started_ = app::RunStartup(options);
    app_ = scan::MakeAppContext(started_.dataRoot);
    app_.settings = started_.settings;
    app_.commandLine = started_.commandLine;
    app_.versionText = started_.versionText;
    rules::LoadAllLists(app_.dataRoot, app_.lists);
    scan::LoadContextDictionary(app_);
    app::FinishStartup(app_.dataRoot);
    context.app = &app_;
  }
  ~Home() { app::EndProgramCleanup(app_.dataRoot); }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;
  scan::AppContext& Context() { return app_; }
  DesktopContext context;

 private:
  app::StartupResult started_;
  scan::AppContext app_;
};

// Runs `act` on the next modal dialog of type T once it shows (from inside its exec).
template <typename T>
void OnNextDialog(std::function<void(T&)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(*d);
    }
  });
  timer->start(10);
}

}  // namespace kensora::ui::testing
