#include "ui/desktop_startup.h"

#include <QApplication>
#include <QSocketNotifier>

#include <memory>

#include "app/data_root.h"
#include "app/settings_store.h"
#include "app/startup.h"
#include "autorun/auto_run.h"
#include "detect/fast_literals.h"
#include "rules/lists.h"
#include "rules/system_dictionary.h"
#include "ui/format.h"
#include "ui/main/main_window.h"
#include "ui/prompter.h"

namespace kensora::ui {

int RunDesktop(const QStringList& args) {
  MessageBoxPrompter boxes;
  Prompter& prompter = boxes;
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
      prompter.Message(nullptr, Prompter::Icon::Warning, QString::fromStdString(started.message));
      app::EndProgramCleanup();
      return 2;
  }

  // Compiled word-list matchers are kept between runs in the data root.
  const std::string root = app::GetDataRoot();
  detect::SetLiteralCacheFolder(root.empty() ? std::string() : root + "CACHE");

  // The search rules: the four lists and the system dictionary.
  for (rules::ListKind k : rules::LoadAllLists(root, rules::Lists())) {
    prompter.Message(nullptr, Prompter::Icon::Warning,
                     Qs(std::string(rules::ListFileName(k)) + "\n\n" + rules::kListReadFailedMessage));
  }
  const rules::DictionaryTables* tables = rules::GetSystemDictionary();
  if (tables == nullptr) {
    prompter.Message(nullptr, Prompter::Icon::Warning, Qs(rules::GetSystemDicLoadErrorMessage()));
  }

  if (app::FinishStartup()) {
    prompter.Message(nullptr, Prompter::Icon::Information, QString::fromUtf8(app::kFirstRunMessage));
  }

  const auto& state = app::GetStartupState();
  DesktopContext context;
  context.dataRoot = root;
  context.settings = &app::GetSystemSettings();
  context.tables = tables;
  context.commandLine = state.commandLine;
  context.title = state.applicationTitle;
  context.version = app::GetVersionText();
  context.requestShutdown = [](int mode) { autorun::RequestShutdown(mode); };
  if (state.commandLine.AutoRun) context.title = "KENSORA 自動実行処理中...";
  if (qEnvironmentVariableIsSet("KENSORA_COUNTDOWN_STEP_MS")) {
    // Tests of the unattended run shorten the countdown and the wait after the request.
    context.countdownStepMs = qEnvironmentVariableIntValue("KENSORA_COUNTDOWN_STEP_MS");
    context.shutdownWaitMs = 0;
  }

  MainWindow window(context, prompter);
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
  app::EndProgramCleanup();
  return status;
}

}  // namespace kensora::ui
