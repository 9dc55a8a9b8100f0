// Stored condition sets for unattended runs (KS-AUTO.INI), the auto-run scripts and the
// shutdown request (the engine side of KVFMAUTO and KVMDSYST).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/data_root.h"
#include "app/system_settings.h"

namespace kensora::autorun {

inline constexpr const char* kAutoIniName = "KS-AUTO.INI";

// Run options of a condition set.
struct AutoOptions {
  bool autoSave = false;         // "自動保存"
  bool includeExcluded = false;  // "除外無効"
  bool shutdown = false;         // "シャットダウン"
  bool minimise = false;         // "最小化"
  bool operationLock = false;    // "操作不可"
};

// One stored condition set, as read from or written to its section.
struct StoredConditions {
  AutoOptions options;
  std::array<bool, kFixedCategoryCount> items{};  // memory order (CategoryIndex)
  int nameLevel = -1;            // list position 0..5 of the name search level, -1 none
  bool freeKeyword = false;
  std::string freeKeywordText;
  std::vector<std::string> userDictionaries;  // names, at most five, list order
  bool fileMode = false;         // "検索対象=1": file/folder targets, else drive mode
  std::vector<std::string> files;  // the selected file/folder targets
};

// Reads section `section` ("AUTO1" …) of KS-AUTO.INI in root. A missing or incomplete
// section (or an empty root) reads as empty values: nothing selected, drive mode.
StoredConditions ApplyStoredConditions(const app::DataRoot& root, const std::string& section);

// The section text (without its header line) the wizard shows: options, an empty line,
// items, dictionaries, targets and a final empty line; every line ends in CR LF.
std::string BuildConditionText(const StoredConditions& c);

// Replaces section `setName` of KS-AUTO.INI in root by the header and `text` at the end
// of the file. `text` is stored as given (the wizard lets the operator edit it). False
// when the file cannot be written (or root is empty).
bool StoreConditionSet(const app::DataRoot& root, const std::string& setName,
                       const std::string& text);

// Writes dataRoot/KS-<setName>.sh (mode 0755) starting `program` with /<setName> for
// the data root; returns its path, empty on failure.
std::string WriteAutoRunScript(const std::string& dataRoot, const std::string& setName,
                               const std::string& program);
// The command line shown to the operator and its crontab line.
std::string AutoRunCommandLine(const std::string& dataRoot, const std::string& setName,
                               const std::string& program);
std::string CrontabLine(const std::string& scriptPath);

// Quotes a word for a POSIX shell.
std::string ShellQuote(const std::string& word);

// Asks the system to end the session (0), power off (1) or restart (2). The program of
// $KENSORA_SHUTDOWN_COMMAND, when set, is run instead with the same arguments. Started
// with an argument vector and waited for; failures are not reported.
void RequestShutdown(int mode);
// The argument vector RequestShutdown runs for a mode.
std::vector<std::string> ShutdownCommand(int mode);

}  // namespace kensora::autorun
