// What the windows of the desktop program are given by main(): the data root, the settings,
// the system dictionary tables, the search lists, this machine, the command line and the program's texts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/data_root.h"
#include "app/startup.h"
#include "app/system_settings.h"
#include "platform/terminal_info.h"
#include "rules/dictionary_tables.h"
#include "rules/lists.h"

namespace kensora::ui {

struct DesktopContext {
  std::string dataRoot;  // with its trailing "/"
  SystemSettings* settings = nullptr;
  const rules::DictionaryTables* tables = nullptr;
  const rules::ListSets* lists = nullptr;  // the search lists; none when null
  platform::TerminalInfo terminal;
  app::CommandLine commandLine;
  std::string title = app::kApplicationTitle;
  std::string version;
  std::string literalCacheFolder;  // where the engine keeps compiled word sets; empty: none
  // Stored values taken with defaults at start, for every search's event log.
  std::vector<std::string> storedFileWarnings;
  // The shutdown request made after the countdown of an unattended or shutdown run.
  std::function<void(int mode)> requestShutdown;
  // Countdown step and the wait after the shutdown request, in milliseconds.
  int countdownStepMs = 100;
  int shutdownWaitMs = 10000;

  // The data root as the settings and work-file functions take it.
  app::DataRoot Root() const { return app::DataRoot(dataRoot); }
};

}  // namespace kensora::ui
