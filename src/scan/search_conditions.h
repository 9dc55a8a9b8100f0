// The search conditions of the main window's search item and target sections as one
// value, and the start check (CheckSearchStart) that turns them into a run request.
// The window and the headless scanner both assemble their searches here.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/status.h"
#include "detect/engine_interface.h"
#include "platform/drives.h"
#include "rules/user_dictionary.h"
#include "scan/app_context.h"
#include "scan/quick_code.h"
#include "scan/run_state.h"
#include "scan/scan_run.h"

namespace kensora::scan {

struct SearchConditions {
  // The eleven check boxes, in memory order (CategoryIndex).
  std::array<bool, kFixedCategoryCount> items{};
  int nameLevel = -1;          // list position 0..5 of the name search level, -1 none
  std::string freeKeywords;    // the free keyword box
  // Selected user dictionaries by name (any case), matched against USERDIC/.
  std::vector<std::string> userDictionaries;
  bool driveMode = false;              // the drive list, else the file/folder list
  std::vector<SearchTarget> targets;   // the target table of the current mode
  SearchMode mode = SearchMode::Normal;
  std::string searchDay;               // "yyyy/mm/dd" of a date-specified search
  // Run options.
  bool ignoreExclusions = false;
  bool shutdownAfterRun = false;
  bool keepQuickRecords = false;
  bool autoSave = false;
  bool unattended = false;
  detect::EngineKind engine = detect::EngineKind::Fast;
};

// Where the window moves the focus when the check fails.
enum class SearchFocus { None, NameLevel, FreeKeyword, UserDictionaries, Items, Targets };

// A chosen user dictionary that is not in USERDIC/ or did not load cleanly.
struct DictionaryNotice {
  std::string name;     // the name asked for when not found, else the dictionary's name
  bool found = true;
  // The operator message: "ユーザ辞書データが存在しません。" when not found, else the
  // load's own ("ユーザ辞書データが不正です。").
  std::string message;
  // The line kensora-scan prints: "no user dictionary NAME" or "NAME: message".
  std::string Text() const;
};

struct ChosenDictionaries {
  std::vector<rules::UserDictionary> loaded;  // in the order of the dictionary list
  // Names not found, in the order given, then load troubles in list order.
  std::vector<DictionaryNotice> notices;
};

struct SearchAssembly {
  app::Status status;                 // the first failed step's message (icon: warning)
  SearchFocus focus = SearchFocus::None;
  RunRequest request;                 // ready to run when status is ok
  // Not fatal: dictionaries not found or loaded with trouble.
  std::vector<DictionaryNotice> dictionaryNotices;
};

// Start-check messages, in the order of the check.
inline constexpr const char* kNoNameLevelMessage = "氏名検索方法を選択してください。";
inline constexpr const char* kNoFreeKeywordMessage = "フリーキーワードを入力してください。";
inline constexpr const char* kTooManyDictionariesMessage = "ユーザ辞書は同時に5つまでしか選択できません。";
inline constexpr const char* kNoItemMessage = "検索項目を選択してください。";
inline constexpr const char* kOverlappingTargetsMessage =
    "検索対象パスが重複して選択されています。サブフォルダやファイル等を対象から外してください。";
inline constexpr const char* kNoTargetMessage = "検索対象を選択してください。";

// Finds the user dictionaries named (any case) in USERDIC/ and loads them into slots in
// the order of the dictionary list; a name given twice fills one slot. A dictionary that
// loads with trouble still fills its slot, as in the window.
ChosenDictionaries LoadChosenDictionaries(const AppContext& context, const std::vector<std::string>& names);

// True when the free keyword text holds nothing but blanks and line breaks.
bool IsBlankKeywordText(std::string_view text);

// CheckSearchStart: checks the conditions in the order of the main window and builds
// the run request from them and the context (settings with the run options, tables,
// lists, terminal, user dictionaries loaded in list order, surname count). "名字のみ"
// replaces "氏名". Overlapping targets are checked in file/folder mode only (mount
// points of the drive list may lie inside one another), among the selected targets: a
// path that is not selected is not searched twice.
SearchAssembly AssembleSearch(const AppContext& context, const SearchConditions& conditions);

// Reads an --items list ("shimei,tel,...") into the check boxes. Fails with
// "unknown item X" for a code that is no category; empty entries are skipped.
app::Status ParseItemList(std::string_view list, std::array<bool, kFixedCategoryCount>& items);

// The items of the conditions as they enter the search condition code.
QuickCondition QuickConditionOf(const SearchConditions& conditions);

}  // namespace kensora::scan
