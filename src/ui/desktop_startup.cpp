#include "ui/desktop_startup.h"

#include <QApplication>
#include <QSocketNotifier>

#include <memory>

#include "app/data_root.h"
#include "app/startup.h"
#include "detect/fast_literals.h"
#include "ui/main_window.h"
#include "ui/messages.h"

namespace kensora::ui {

int RunDesktop(const QStringList& args) {
  app::StartupOptions options;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--home") && i + 1 < args.size()) {
      options.home = args[++i].toStdString();
    } else if (args[i].startsWith(QStringLiteral("--home="))) {
      options.home = args[i].mid(7).toStdString();
    } else {
      options.args.push_back(args[i].toStdString());
    }
  }

  app::StartupResult started = app::RunStartup(options);
  switch (started.status) {
    case app::StartupResult::Status::Ok:
      break;
    case app::StartupResult::Status::OtherInstance:
      return 0;  // the running instance was asked to come to the front
    default:
      ShowWarning(nullptr, QString::fromStdString(started.message));
      app::EndProgramCleanup();
      return 2;
  }

  // Compiled word-list matchers are kept between runs in the data root.
  const std::string root = app::GetDataRoot();
  detect::SetLiteralCacheFolder(root.empty() ? std::string() : root + "CACHE");

  // Stored values replaced by their defaults are told once, before the window opens.
  for (const auto& warning : started.warnings) ShowWarning(nullptr, QString::fromStdString(warning));

  if (app::FinishStartup()) {
    ShowInformation(nullptr, QString::fromUtf8(app::kFirstRunMessage));
  }

  MainWindow window;
  const auto& commandLine = app::GetStartupState().commandLine;
  if (commandLine.AutoRun) window.setWindowTitle(QStringLiteral("KENSORA 自動実行処理中..."));

  std::unique_ptr<QSocketNotifier> listener;
  app::SingleInstance* instance = started.instance.get();
  if (instance && instance->listenFd() >= 0) {
    listener = std::make_unique<QSocketNotifier>(instance->listenFd(), QSocketNotifier::Read);
    QObject::connect(listener.get(), &QSocketNotifier::activated, &window, [instance, &window] {
      if (instance->TakeMessage()) window.Activate();
    });
  }

  window.show();
  const int status = QApplication::exec();
  listener.reset();
  app::EndProgramCleanup();
  return status;
}

}  // namespace kensora::ui
