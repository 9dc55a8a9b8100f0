// The application context: everything a search, a command or a window reads that the
// start-up sequence establishes once per process (data root, settings, search lists,
// system dictionary tables, the literal cache folder, terminal information, the command
// line). main() builds one and hands it on; tests build their own. No engine code keeps
// these in process-wide variables of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_root.h"
#include "app/startup.h"
#include "app/status.h"
#include "app/system_settings.h"
#include "platform/terminal_info.h"
#include "rules/dictionary_tables.h"
#include "rules/lists.h"

namespace kensora::scan {

struct AppContext {
  std::string dataRoot;  // with its trailing "/"
  SystemSettings settings;
  rules::ListSets lists;
  // The system dictionary's tables, read-only; shared by every run of the process.
  std::shared_ptr<const rules::DictionaryTables> tables;
  // Compiled word-list matchers kept between runs; empty: none kept.
  std::string literalCacheFolder;
  platform::TerminalInfo terminal;
  // Stored values start-up took with their defaults (damaged settings or lists): told once
  // by the front end and written to every search's event log.
  std::vector<std::string> storedFileWarnings;
  app::CommandLine commandLine;
  std::string versionText;

  // The data root as the settings, list and work-file functions take it.
  app::DataRoot Root() const { return app::DataRoot(dataRoot); }
  // Data root + name, e.g. WorkFolder("USERDIC/").
  std::string WorkFolder(std::string_view name) const { return dataRoot + std::string(name); }
};

// A context over dataRoot ("/" appended when missing) with default settings, empty
// lists, the process's shared copy of the system dictionary and this machine's terminal
// information, without touching the data root's files: what tests and tools start from.
AppContext MakeAppContext(std::string_view dataRoot);

// Loads the system dictionary's tables into the context when missing. Fails with the message shown
// before the program ends when the dictionary cannot be loaded.
app::Status LoadContextDictionary(AppContext& context);

}  // namespace kensora::scan
