#include "ui/desktop_startup.h"

#include <QApplication>
#include <QSocketNotifier>

#include <memory>

#include "app/startup.h"
#include "detect/fast_literals.h"
#include "platform/terminal_info.h"
#include "scan/app_context.h"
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
      app::EndProgramCleanup(started.dataRoot);
      return 2;
  }

  // What start-up established, held for the windows.
  scan::AppContext context;
  context.dataRoot = started.dataRoot;
  context.settings = started.settings;
  context.commandLine = started.commandLine;
  context.versionText = started.versionText;
  context.terminal = platform::GetTerminalInfo();
  // Compiled word-list matchers are kept between runs in the data root.
  context.literalCacheFolder = context.dataRoot.empty() ? std::string() : context.dataRoot + "CACHE";
  detect::SetLiteralCacheFolder(context.literalCacheFolder);

  // Stored values replaced by their defaults are told once, before the window opens.
  for (const auto& warning : started.warnings) ShowWarning(nullptr, QString::fromStdString(warning));

  if (app::FinishStartup(context.dataRoot)) {
    ShowInformation(nullptr, QString::fromUtf8(app::kFirstRunMessage));
  }

  MainWindow window;
  const auto& commandLine = context.commandLine;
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
  app::EndProgramCleanup(context.dataRoot);
  return status;
}

}  // namespace kensora::ui
