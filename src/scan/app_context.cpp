/*
 * Builds an AppContext without reading data-root files and attaches the system dictionary tables,
 * either borrowing the process's shared copy or loading them on demand.
 */
#include "scan/app_context.h"

#include "rules/system_dictionary.h"

namespace kensora::scan {

AppContext MakeAppContext(std::string_view dataRoot) {
  AppContext context;
  context.dataRoot = std::string(dataRoot);
  // "/data" becomes "/data/"; an empty root stays empty.
  if (!context.dataRoot.empty() && context.dataRoot.back() != '/') context.dataRoot.push_back('/');
  // The shared copy lives as long as the process; the context only borrows it.
  if (const rules::DictionaryTables* shared = rules::GetSystemDictionary()) {
    // The no-op deleter makes this shared_ptr non-owning, so releasing the context never frees the
    // shared tables.
    context.tables = std::shared_ptr<const rules::DictionaryTables>(shared, [](const auto*) {});
  }
  context.terminal = platform::GetTerminalInfo();
  context.versionText = app::GetVersionText();
  return context;
}

app::Status LoadContextDictionary(AppContext& context) {
  // Loads only when no shared copy was attached; a second call with tables present does nothing.
  if (context.tables == nullptr) context.tables = rules::LoadSystemDictionary();
  if (context.tables == nullptr) return app::Status::Error(rules::GetSystemDicLoadErrorMessage());
  return app::Status::Ok();
}

}  // namespace kensora::scan
