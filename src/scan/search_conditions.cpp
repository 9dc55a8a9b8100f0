/*
 * Turns the window's search conditions into a run request. The checks run in a fixed order and
 * stop at the first failure, which returns a message and the control to focus. On the way,
 * AssembleSearch loads the chosen user dictionaries through LoadChosenDictionaries and rejects
 * overlapping selected targets in file/folder mode. It then copies settings, tables and run
 * options from the context into the request. ParseItemList fills the check boxes from a comma
 * list. QuickConditionOf copies the same boxes for the search condition code, applying the same
 * surname-only replacement.
 */
#include "scan/search_conditions.h"

#include <algorithm>

#include "detect/categories.h"
#include "rules/system_dictionary.h"
#include "rules/user_dictionary.h"
#include "text/width.h"

namespace kensora::scan {
namespace {

// What the window tells of a listed dictionary whose file is gone.
constexpr const char* kMissingDictionaryMessage = "ユーザ辞書データが存在しません。";

bool Has(const SearchConditions& c, CategoryIndex i) { return c.items[static_cast<std::size_t>(i)]; }

// Takes the assembly by value so each early return in AssembleSearch hands back its partly built
// request with the error status and focus set.
SearchAssembly Fail(SearchAssembly a, const char* message, SearchFocus focus) {
  a.status = app::Status::Error(message);
  a.focus = focus;
  return a;
}

// A selected target whose path (with "/" added) begins with the path of the selected
// target before it.
const SearchTarget* OverlappingTarget(const std::vector<SearchTarget>& targets) {
  // Holds only the last selected target's upper-cased, slash-ended path, so each selected path is
  // compared with its nearest selected predecessor alone; an overlap is found only when the
  // containing path comes right before.
  std::string previous;
  for (const SearchTarget& t : targets) {
    if (t.selected == 0) continue;
    std::string path = text::ToUpperCase(t.path);
    // The added slash keeps siblings apart: "/data" becomes "/DATA/", which "/DATABASE/" does not
    // begin with, while "/DATA/SUB/" does and is returned.
    if (!path.empty() && path.back() != '/') path.push_back('/');
    if (!previous.empty() && path.rfind(previous, 0) == 0) return &t;
    previous = std::move(path);
  }
  return nullptr;
}

}  // namespace

std::string DictionaryNotice::Text() const {
  return found ? name + ": " + message : "no user dictionary " + name;
}

ChosenDictionaries LoadChosenDictionaries(const AppContext& context, const std::vector<std::string>& names) {
  ChosenDictionaries out;
  // Request names are upper-cased and matched against catalogue entry names by exact equality.
  const auto catalogue = rules::SetUserDicCatalogue(context.WorkFolder("USERDIC/"));
  std::vector<std::size_t> chosen;
  for (const std::string& name : names) {
    const std::string want = text::ToUpperCase(name);
    const auto it = std::find_if(catalogue.begin(), catalogue.end(),
                                 [&](const rules::UserDicEntry& e) { return e.name == want; });
    // An unknown name only adds a notice and the rest are still looked up, so these notices come
    // first, in request order.
    if (it == catalogue.end()) {
      out.notices.push_back({name, false, kMissingDictionaryMessage});
      continue;
    }
    const auto idx = static_cast<std::size_t>(it - catalogue.begin());
    // Each catalogue position is kept once, so a name asked for twice, in any case, fills one
    // slot; the sort below makes loading follow catalogue order, not request order.
    if (std::find(chosen.begin(), chosen.end(), idx) == chosen.end()) chosen.push_back(idx);
  }
  std::sort(chosen.begin(), chosen.end());
  for (std::size_t idx : chosen) {
    rules::UserDictionary slot;
    slot.name = catalogue[idx].name;
    const auto res = rules::SetUserDicLoad(context.Root(), slot, catalogue[idx], context.settings.USERDICMODE);
    // A failed load adds a notice, but the slot is still pushed into loaded.
    if (!res.ok) out.notices.push_back({slot.name, true, res.message});
    out.loaded.push_back(std::move(slot));
  }
  return out;
}

// Only space, tab, CR and LF count as blank; an empty string is blank, while a full-width space is
// not.
bool IsBlankKeywordText(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

SearchAssembly AssembleSearch(const AppContext& context, const SearchConditions& c) {
  SearchAssembly a;
  RunRequest& req = a.request;
  detect::DetectionSelection& sel = req.selection;
  const bool fullName = Has(c, CategoryIndex::Shimei);
  const bool surname = Has(c, CategoryIndex::Myouji);
  if ((fullName || surname) && c.nameLevel < 0) return Fail(std::move(a), kNoNameLevelMessage, SearchFocus::NameLevel);
  sel.selected = c.items;
  // "名字のみ" searches surnames instead of full names.
  if (fullName && surname) sel.selected[static_cast<std::size_t>(CategoryIndex::Shimei)] = false;
  if (Has(c, CategoryIndex::Free)) {
    if (IsBlankKeywordText(c.freeKeywords)) {
      return Fail(std::move(a), kNoFreeKeywordMessage, SearchFocus::FreeKeyword);
    }
    req.freeKeywordText = c.freeKeywords;
  }
  // The limit counts names as given, before duplicates are merged, so repeated names also count
  // against kUdicSlotCount.
  if (c.userDictionaries.size() > static_cast<std::size_t>(kUdicSlotCount)) {
    return Fail(std::move(a), kTooManyDictionariesMessage, SearchFocus::UserDictionaries);
  }
  if (!c.userDictionaries.empty()) {
    ChosenDictionaries chosen = LoadChosenDictionaries(context, c.userDictionaries);
    for (rules::UserDictionary& slot : chosen.loaded) {
      req.userDictionaryNames.push_back(slot.name);
      req.userDictionaries.push_back(std::move(slot));
    }
    a.dictionaryNotices = std::move(chosen.notices);
  }
  // Dictionaries load before the item check, so a loaded user dictionary alone makes a valid
  // search with no box ticked; names not found add no slot and do not count.
  sel.udicCount = static_cast<int>(req.userDictionaries.size());
  const bool anyItem = std::any_of(sel.selected.begin(), sel.selected.end(), [](bool b) { return b; });
  if (!anyItem && sel.udicCount == 0) return Fail(std::move(a), kNoItemMessage, SearchFocus::Items);

  if (!c.driveMode) {
    if (const SearchTarget* t = OverlappingTarget(c.targets)) {
      a.status = app::Status::Error(std::string(kOverlappingTargetsMessage) + "\r\n\r\n" + t->path);
      a.focus = SearchFocus::Targets;
      return a;
    }
  }
  req.targets = c.targets;
  req.driveMode = c.driveMode;
  const bool anyTarget = std::any_of(req.targets.begin(), req.targets.end(),
                                     [](const SearchTarget& t) { return t.selected != 0; });
  if (!anyTarget) return Fail(std::move(a), kNoTargetMessage, SearchFocus::Targets);

  // After the replacement above, whether either of the first two boxes is still selected decides
  // if the name level applies; otherwise the index is -1 and no level text is set.
  const bool names = sel.selected[0] || sel.selected[1];
  const std::size_t surnames = context.tables ? context.tables->surnames.size() : 0;
  sel.surnameCount = RunSurnameCount(rules::GetNameLevelCount(c.nameLevel), names, surnames);
  req.nameLevelIndex = names ? c.nameLevel : -1;
  // The level text is taken only for an index inside kNameLevels; nameLevelIndex still carries the
  // raw value.
  if (names && c.nameLevel >= 0 && c.nameLevel < static_cast<int>(rules::kNameLevels.size())) {
    req.nameLevelText = rules::kNameLevels[static_cast<std::size_t>(c.nameLevel)].text;
  }

  req.settings = context.settings;
  // The context's settings are copied whole, then the two run options overwrite the copy as 0 or
  // 1; the context is not changed.
  req.settings.IgnoreExclusions = c.ignoreExclusions ? 1 : 0;
  req.settings.ShutdownAfterRun = c.shutdownAfterRun ? 1 : 0;
  // The tables and lists are borrowed by pointer, so the context must outlive the request.
  req.tables = context.tables.get();
  req.lists = &context.lists;
  req.terminal = context.terminal;
  req.mode = c.mode;
  req.searchDay = c.searchDay;
  req.keepQuickRecords = c.keepQuickRecords;
  req.autoSaveReport = c.autoSave;
  req.unattended = c.unattended;
  req.engine = c.engine;
  req.literalCacheFolder = context.literalCacheFolder;
  req.storedFileWarnings = context.storedFileWarnings;
  return a;
}

app::Status ParseItemList(std::string_view list, std::array<bool, kFixedCategoryCount>& items) {
  std::size_t start = 0;
  // Uses <= so the text after the last comma is read too. Example: "shimei,,tel" yields "shimei",
  // an empty code that is skipped, and "tel". An empty list yields one empty code and succeeds
  // with nothing set.
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view code = list.substr(start, comma - start);
    start = comma + 1;
    if (code.empty()) continue;
    const auto category = detect::CategoryOfItem(code);
    // Boxes set before the unknown code stay set; the array is never cleared here.
    if (!category) return app::Status::Error("unknown item " + std::string(code));
    items[static_cast<std::size_t>(*category)] = true;
  }
  return app::Status::Ok();
}

QuickCondition QuickConditionOf(const SearchConditions& c) {
  QuickCondition q;
  q.fullName = Has(c, CategoryIndex::Shimei);
  q.lastName = Has(c, CategoryIndex::Myouji);
  // "名字のみ" replaces "氏名", as in the search that wrote the database.
  if (q.fullName && q.lastName) q.fullName = false;
  q.nameLevel = c.nameLevel;
  q.address = Has(c, CategoryIndex::Jhusho);
  q.tel = Has(c, CategoryIndex::Tel);
  q.credit = Has(c, CategoryIndex::Credit);
  q.mail = Has(c, CategoryIndex::Mail);
  q.free = Has(c, CategoryIndex::Free);
  q.freeKeywords = c.freeKeywords;
  q.bank = Has(c, CategoryIndex::Kouza);
  q.confDoc = Has(c, CategoryIndex::Kimitsu);
  q.password = Has(c, CategoryIndex::Pw);
  q.piInfo = Has(c, CategoryIndex::Pi);
  q.userDictionaries = c.userDictionaries;
  return q;
}

}  // namespace kensora::scan
