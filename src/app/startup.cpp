/*
 * Turns command lines into a CommandLine, runs the start-up sequence and does the end-of-program
 * clean-up. RunStartup parses the arguments first, so they can be forwarded to a running instance,
 * then chooses the data root, tests for another instance before CreateWorkFolders and
 * ClearTempFiles touch the work areas, and finally loads settings together with their warnings.
 */
#include "app/startup.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/data_root.h"
#include "app/file_helpers.h"
#include "app/settings_store.h"
#include "text/ascii.h"

#ifndef KENSORA_VERSION
#define KENSORA_VERSION "1.9.0"
#endif

namespace kensora::app {
namespace {

using text::AsciiUpper;
using text::TrimBlanks;

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a replacement that contains from is not replaced
  // again.
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

bool StartsWithAuto(std::string_view trimmed) { return AsciiUpper(trimmed).rfind("/AUTO", 0) == 0; }

CommandLine AutoFrom(std::string_view text) {
  CommandLine c;
  std::string u = AsciiUpper(text);
  std::erase(u, ' ');
  std::erase(u, '\t');
  c.AutoRun = true;
  // Callers pass text starting with "/AUTO", so this drops the slash: "/auto 3" becomes "/AUTO3",
  // then "AUTO3".
  c.AutoSection = u.substr(1);
  return c;
}

}  // namespace

std::string GetVersionText() { return KENSORA_VERSION; }

CommandLine ParseCommandLineText(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty()) return {};
  if (StartsWithAuto(t)) return AutoFrom(t);
  CommandLine c;
  std::string s(t);
  if (s.find('"') == std::string::npos) {
    ReplaceAll(s, " ", ",");
  } else {
    // Example: "/a b" "/c" (with its quotes) becomes /a b,/c, so blanks inside quotes stay in the
    // path.
    ReplaceAll(s, "\" \"", ",");
    std::erase(s, '"');
  }
  std::size_t pos = 0;
  // The <= bound reads the item after the last comma; empty items from doubled separators are
  // skipped.
  while (pos <= s.size()) {
    const std::size_t comma = std::min(s.find(',', pos), s.size());
    std::string item = s.substr(pos, comma - pos);
    if (!item.empty()) c.CommandLineTargets.push_back(std::move(item));
    pos = comma + 1;
  }
  c.targetsParsed = true;
  return c;
}

CommandLine ParseCommandLineArgs(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  // "--auto 1" becomes "/AUTO1" and then AUTO1; without a second argument the section is "AUTO".
  if (AsciiUpper(args[0]) == "--AUTO") {
    return AutoFrom("/AUTO" + (args.size() > 1 ? args[1] : std::string()));
  }
  // The joined text catches "/auto" "1" split over two arguments, which is then read as AUTO1.
  std::string joined;
  for (const auto& a : args) {
    if (!joined.empty()) joined.push_back(' ');
    joined += a;
  }
  const std::string_view t = TrimBlanks(joined);
  if (t.empty()) return {};
  if (StartsWithAuto(t)) return AutoFrom(t);
  // Each argument is one path: the shell has already split the command line.
  CommandLine c;
  for (const auto& a : args) {
    // Blank-only arguments are dropped; the others are kept untrimmed.
    if (!TrimBlanks(a).empty()) c.CommandLineTargets.push_back(a);
  }
  c.targetsParsed = true;
  return c;
}

StartupResult RunStartup(const StartupOptions& options) {
  StartupResult r;
  r.commandLine = ParseCommandLineArgs(options.args);

  const std::string root = ChooseDataRoot(options.home);
  if (root.empty()) {
    r.status = StartupResult::Status::FolderError;
    r.message = kFolderErrorMessage;
    return r;
  }
  const DataRoot dataRoot(root);
  r.dataRoot = dataRoot.Path();

  // The instance test comes before the work areas are removed, so that a search of a
  // running instance keeps them.
  r.instance = std::make_unique<SingleInstance>(r.dataRoot);
  // Notify's result is ignored: the second start ends quietly either way, before any work folder
  // or temporary file is touched.
  if (r.instance->state() == SingleInstance::State::Other) {
    if (options.notifyRunningInstance) {
      std::vector<std::string> lines{"activate"};
      for (const auto& t : r.commandLine.CommandLineTargets) lines.push_back(t);
      r.instance->Notify(lines);
    }
    r.status = StartupResult::Status::OtherInstance;
    return r;
  }

  if (!CreateWorkFolders(dataRoot)) {
    r.status = StartupResult::Status::FolderError;
    r.message = kFolderErrorMessage;
    return r;
  }
  ClearTempFiles(dataRoot);
  r.versionText = GetVersionText();

  if (!LoadSettings(dataRoot, r.settings, &r.warnings)) {
    r.status = StartupResult::Status::SettingsError;
    r.message = kSettingsErrorMessage;
    return r;
  }
  return r;
}

bool FinishStartup(const std::string& dataRoot) {
  const DataRoot root(dataRoot);
  // The LOG/ path is written only to a missing or text settings file, so a non-text file stays as
  // it is.
  if (IsSoundSettingsFile(SettingsFilePath(root, "SETTING"))) {
    WriteSetting(root, "SETTING", "ログ参照フォルダ", std::string_view(root.WorkFolder("LOG/")));
  }
  // An empty USERMODE means the user settings were never saved: a first start.
  return ReadSetting(root, "USER", "USERMODE").empty();
}

void EndProgramCleanup(const std::string& dataRoot) {
  if (dataRoot.empty()) return;
  const DataRoot root(dataRoot);
  ClearTempFiles(root);
  DeleteFolderSilently(root.ExtractTempArea());
  DeleteFolderSilently(root.WorkTempArea());
}

void EndProgram(const std::string& dataRoot, int exitCode, bool filterLibrariesUsed) {
  EndProgramCleanup(dataRoot);
  // Flushes every C stream now, because _exit skips stdio flushing and exit handlers.
  std::fflush(nullptr);
  if (filterLibrariesUsed) {
    // Documents were converted through loaded filter libraries: end without running
    // their unload code.
    ::_exit(exitCode);
  }
  std::exit(exitCode);
}

}  // namespace kensora::app
