// Start-up and program end (KVMDATEX): command-line parsing, the start-up sequence
// shared by the desktop program and kensora-scan, and the clean-up every orderly end
// goes through. The sequence answers what it established; main() keeps it in its
// application context.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/single_instance.h"
#include "app/system_settings.h"

namespace kensora::app {

inline constexpr const char* kApplicationTitle = "KENSORA ";
inline constexpr const char* kTextExtractionClass = "PullWords.TextExtractor";

// Start-up messages.
inline constexpr const char* kMessageCaption = "確認";
inline constexpr const char* kFolderErrorMessage =
    "システム環境フォルダが作成できません。書き込み禁止またはユーザ権限エラーです。";
inline constexpr const char* kSettingsErrorMessage = "システム設定ファイルが作成できません。";
inline constexpr const char* kFirstRunMessage = "はじめに、システム設定画面で各種設定を行ってください。";

// The program's version text: major, minor and revision joined by ".".
std::string GetVersionText();

struct CommandLine {
  bool AutoRun = false;
  std::string AutoSection;                      // e.g. "AUTO1"; empty unless AutoRun
  std::vector<std::string> CommandLineTargets;  // target paths, case kept
  bool targetsParsed = false;                   // a non-empty, non-"/AUTO" command line
};

// The command line as one text: "/AUTO" forms in any case with blanks ignored
// ("/auto 3" -> AUTO3); otherwise paths, split at blanks when no double quote is
// present, else at quote-blank-quote, and always at commas. Path case is kept.
CommandLine ParseCommandLineText(std::string_view text);

// The command line as an argument vector: "/AUTO1", "/auto 1" and "--auto 1" forms;
// otherwise every argument is one target path as given.
CommandLine ParseCommandLineArgs(const std::vector<std::string>& args);

struct StartupOptions {
  std::string home;               // --home DIR; empty: environment
  std::vector<std::string> args;  // command-line arguments after the options
  // What a second start sends to the running one ("activate" plus targets).
  bool notifyRunningInstance = true;
};

struct StartupResult {
  enum class Status {
    Ok,             // settings loaded; go on with the search rules and FinishStartup
    OtherInstance,  // an earlier instance runs with this data root: end quietly
    FolderError,    // kFolderErrorMessage, then EndProgram
    SettingsError,  // kSettingsErrorMessage, then EndProgram
  };
  Status status = Status::Ok;
  std::string message;                     // the message to show for an error status
  // What the sequence established, for the application context main() builds.
  std::string dataRoot;                    // with its trailing "/"
  CommandLine commandLine;
  std::string versionText;
  SystemSettings settings;                 // Ok: as loaded
  // Ok: stored values that could not be taken and got their defaults (shown once).
  std::vector<std::string> warnings;
  std::unique_ptr<SingleInstance> instance;  // held for the life of the process
};

// Data root, single-instance test (before any work area is touched), work folders,
// temporary files, version, command line and settings.
StartupResult RunStartup(const StartupOptions& options);

// After the search rules are loaded: points the search history list at LOG/ and
// tells whether this is the first start (USERMODE never saved).
bool FinishStartup(const std::string& dataRoot);

// Clean-up of every orderly end: temporary files, then EXTRACT/TEMP and WORK/TEMP of
// dataRoot (nothing when it is empty).
void EndProgramCleanup(const std::string& dataRoot);

// Cleans up and ends the process with exitCode; without running the unload code of
// loaded filter libraries when documents were converted through them.
[[noreturn]] void EndProgram(const std::string& dataRoot, int exitCode = 0,
                             bool filterLibrariesUsed = false);

}  // namespace kensora::app
