#include "ui/desktop_startup.h"

#include <QApplication>
#include <QSocketNotifier>

#include <memory>

#include "app/startup.h"
#include "autorun/auto_run.h"
#include "platform/terminal_info.h"
#include "rules/lists.h"
#include "scan/app_context.h"
#include "ui/format.h"
#include "ui/main/main_window.h"
#include "ui/prompter.h"

namespace kensora::ui {

int RunDesktop(const QStringList& args) {
  MessageBoxPrompter boxes;
  // The start-up's messages, as the engine's prompts: before the window opens.
  WindowPrompter prompter(boxes, nullptr);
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
      prompter.Message(started.message, app::PromptIcon::Warning);
      app::EndProgramCleanup(started.dataRoot);
      return 2;
  }

  // What start-up established, held for the windows.
  scan::AppContext app;
  app.dataRoot = started.dataRoot;
  app.settings = started.settings;
  app.commandLine = started.commandLine;
  app.versionText = started.versionText;
  app.terminal = platform::GetTerminalInfo();
  // Compiled word-list matchers are kept between runs in the data root.
  app.literalCacheFolder = app.dataRoot.empty() ? std::string() : app.dataRoot + "CACHE";

  // Stored values replaced by their defaults are told once, before the window opens.
  for (const auto& warning : started.warnings) prompter.Message(warning, app::PromptIcon::Warning);

  // The search rules: the four lists and the system dictionary.
  std::vector<std::string> listWarnings;
  for (rules::ListKind k : rules::LoadAllLists(app.dataRoot, app.lists, &listWarnings)) {
    prompter.Message(std::string(rules::ListFileName(k)) + "\n\n" + rules::kListReadFailedMessage,
                     app::PromptIcon::Warning);
  }
  for (const auto& warning : listWarnings) prompter.Message(warning, app::PromptIcon::Warning);
  app.storedFileWarnings = started.warnings;
  app.storedFileWarnings.insert(app.storedFileWarnings.end(), listWarnings.begin(), listWarnings.end());
  if (const app::Status loaded = scan::LoadContextDictionary(app); !loaded) {
    prompter.Message(loaded.message(), app::PromptIcon::Warning);
  }

  if (app::FinishStartup(app.dataRoot)) prompter.Message(app::kFirstRunMessage, app::PromptIcon::Information);

  DesktopContext context;
  context.app = &app;
  context.requestShutdown = [](int mode) { autorun::RequestShutdown(mode); };
  if (app.commandLine.AutoRun) context.title = "KENSORA 自動実行処理中...";
  if (qEnvironmentVariableIsSet("KENSORA_COUNTDOWN_STEP_MS")) {
    // Tests of the unattended run shorten the countdown and the wait after the request.
    context.countdownStepMs = qEnvironmentVariableIntValue("KENSORA_COUNTDOWN_STEP_MS");
    context.shutdownWaitMs = 0;
  }

  MainWindow window(context, boxes);
  QObject::connect(&window, &MainWindow::UnattendedRunDone, qApp, [] { QApplication::exit(0); },
                   Qt::QueuedConnection);

  std::unique_ptr<QSocketNotifier> listener;
  app::SingleInstance* instance = started.instance.get();
  if (instance && instance->listenFd() >= 0) {
    listener = std::make_unique<QSocketNotifier>(instance->listenFd(), QSocketNotifier::Read);
    QObject::connect(listener.get(), &QSocketNotifier::activated, &window, [instance, &window] {
      if (auto message = instance->TakeMessage()) {
        std::vector<std::string> targets;
        if (message->size() > 1) targets.assign(message->begin() + 1, message->end());
        window.Activate(targets);
      }
    });
  }

  window.show();
  const int status = QApplication::exec();
  listener.reset();
  window.Controller().Abandon();
  app::EndProgramCleanup(app.dataRoot);
  return status;
}

}  // namespace kensora::ui
