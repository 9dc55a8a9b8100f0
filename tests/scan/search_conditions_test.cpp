// The search assembly: the start check's order, messages and focus, and the run request
// it builds from the conditions and an application context of the test's own; contexts
// over different data roots working side by side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/data_root.h"
#include "app/protected_file.h"
#include "app/settings_store.h"
#include "detect/categories.h"
#include "rules/text_file.h"
#include "scan/scan_run.h"
#include "scan/search_conditions.h"
#include "text/encoding.h"

namespace kensora::scan {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh data root under the temp directory, holding a USERDIC folder, and a
// context built over that root; TearDown removes the whole root, including the per-thread homes
// made below it.
class SearchAssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kensora-conditions-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "USERDIC");
    context_ = MakeAppContext(root_.string());
    // A null tables pointer fails setup, so every test can use context_.tables without checking
    // it.
    ASSERT_NE(context_.tables, nullptr);
  }
  void TearDown() override { fs::remove_all(root_); }

  static SearchTarget Target(const std::string& path, bool selected = true) {
    SearchTarget t;
    t.path = path;
    // The selected flag is stored as the integer 1 or 0.
    t.selected = selected ? 1 : 0;
    return t;
  }
  // These are the smallest conditions that pass the start check: one item (Tel) and one selected
  // target; each case below changes this base to break a particular check.
  static SearchConditions Valid() {
    SearchConditions c;
    c.items[static_cast<std::size_t>(CategoryIndex::Tel)] = true;
    c.targets = {Target("/srv/a")};
    return c;
  }

  fs::path root_;
  AppContext context_;
};

// Each case may break several checks, but only the first check in order decides the message and
// focus. For example, noLevel also has no targets, yet it gets the name-level message, and "no
// item, no target" gets kNoItemMessage rather than kNoTargetMessage.
TEST_F(SearchAssemblyTest, ChecksInTheMainWindowsOrder) {
  using C = CategoryIndex;
  auto with = [](std::initializer_list<C> items) {
    SearchConditions c = Valid();
    // Clears Valid's Tel so that only the listed items are set.
    c.items = {};
    for (C i : items) c.items[static_cast<std::size_t>(i)] = true;
    return c;
  };
  SearchConditions noLevel = with({C::Shimei, C::Free});  // also a blank keyword
  noLevel.targets.clear();
  SearchConditions blankFree = with({C::Free});
  blankFree.freeKeywords = "  ";
  // Six dictionaries together with the blank keyword: the keyword message is expected, so the
  // keyword check comes before the dictionary count check.
  blankFree.userDictionaries = {"A", "B", "C", "D", "E", "F"};
  SearchConditions sixDictionaries = with({C::Tel});
  sixDictionaries.userDictionaries = {"A", "B", "C", "D", "E", "F"};
  SearchConditions nothing = with({});
  nothing.targets.clear();
  SearchConditions overlap = Valid();
  // The expected message appends the inner path after two CRLF pairs; /srv/z is not selected and
  // takes no part in the overlap.
  overlap.targets = {Target("/srv/data"), Target("/srv/data/sub"), Target("/srv/z", false)};
  SearchConditions innerDeselected = Valid();  // a path not selected is not searched twice
  innerDeselected.targets = {Target("/srv/data"), Target("/srv/data/sub", false), Target("/srv/data2")};
  SearchConditions sibling = Valid();  // "/srv/data2" does not lie in "/srv/data"
  sibling.targets = {Target("/srv/data"), Target("/srv/data2")};
  SearchConditions driveOverlap = Valid();  // mount points may nest
  driveOverlap.driveMode = true;
  driveOverlap.targets = {Target("/"), Target("/home")};
  SearchConditions noneSelected = Valid();
  noneSelected.targets = {Target("/srv/a", false)};

  const struct {
    const char* name;
    SearchConditions conditions;
    std::string message;
    SearchFocus focus;
  } cases[] = {
      {"name without level", noLevel, kNoNameLevelMessage, SearchFocus::NameLevel},
      {"blank free keyword", blankFree, kNoFreeKeywordMessage, SearchFocus::FreeKeyword},
      {"six dictionaries", sixDictionaries, kTooManyDictionariesMessage, SearchFocus::UserDictionaries},
      {"no item, no target", nothing, kNoItemMessage, SearchFocus::Items},
      {"overlapping targets", overlap,
       std::string(kOverlappingTargetsMessage) + "\r\n\r\n/srv/data/sub", SearchFocus::Targets},
      {"inner path deselected", innerDeselected, "", SearchFocus::None},
      {"sibling folders", sibling, "", SearchFocus::None},
      {"nested mount points", driveOverlap, "", SearchFocus::None},
      {"no target selected", noneSelected, kNoTargetMessage, SearchFocus::Targets},
  };
  for (const auto& c : cases) {
    const SearchAssembly a = AssembleSearch(context_, c.conditions);
    // ok() and an empty message must agree, so a passing check never carries text and always has
    // the focus None.
    EXPECT_EQ(a.status.ok(), c.message.empty()) << c.name;
    EXPECT_EQ(a.status.message(), c.message) << c.name;
    EXPECT_EQ(a.focus, c.focus) << c.name;
  }
}

TEST_F(SearchAssemblyTest, BuildsTheRunRequestFromConditionsAndContext) {
  // A setting changed on the context must reach the request's settings, as the later MaxCount[0]
  // == 7 check shows.
  context_.settings.MaxCount[0] = 7;
  SearchConditions c = Valid();
  c.items[static_cast<std::size_t>(CategoryIndex::Shimei)] = true;
  c.items[static_cast<std::size_t>(CategoryIndex::Myouji)] = true;
  c.nameLevel = 0;  // 20 surnames
  // A dictionary name with no file does not fail the assembly: it gives a notice whose found flag
  // is false and leaves udicCount at 0.
  c.userDictionaries = {"missing"};
  c.ignoreExclusions = true;
  c.mode = SearchMode::DateSpecified;
  c.searchDay = "2024/01/02";
  c.autoSave = true;
  const SearchAssembly a = AssembleSearch(context_, c);
  ASSERT_TRUE(a.status.ok()) << a.status.message();
  const RunRequest& r = a.request;
  // "名字のみ" replaces "氏名".
  EXPECT_FALSE(r.selection.selected[0]);
  EXPECT_TRUE(r.selection.selected[1]);
  EXPECT_EQ(r.selection.surnameCount, 20);
  EXPECT_EQ(r.nameLevelIndex, 0);
  EXPECT_EQ(r.nameLevelText, "1: 有名代表的名字(高速)");
  ASSERT_EQ(a.dictionaryNotices.size(), 1u);
  EXPECT_FALSE(a.dictionaryNotices[0].found);
  EXPECT_EQ(a.dictionaryNotices[0].Text(), "no user dictionary missing");
  EXPECT_EQ(r.selection.udicCount, 0);
  EXPECT_EQ(r.settings.MaxCount[0], 7);
  EXPECT_EQ(r.settings.IgnoreExclusions, 1);
  // The addresses are compared, so the request points at the context's own tables and lists; the
  // context must therefore outlive the request.
  EXPECT_EQ(r.tables, context_.tables.get());
  EXPECT_EQ(r.lists, &context_.lists);
  ASSERT_TRUE(r.terminal.has_value());
  EXPECT_EQ(r.mode, SearchMode::DateSpecified);
  EXPECT_EQ(r.searchDay, "2024/01/02");
  EXPECT_TRUE(r.autoSaveReport);
  ASSERT_EQ(r.targets.size(), 1u);
  EXPECT_EQ(r.targets[0].path, "/srv/a");
}

// Contexts over different data roots, each on its own thread, as two windows or a
// window and a test would hold them: each stores and reads its own settings, deciphers
// its own user dictionary through its own work folder, keeps its compiled word sets in
// its own cache folder and searches with them, writes its own stored-file warnings to
// its event log, and nothing of one reaches the other.
TEST_F(SearchAssemblyTest, ContextsOfTheirOwnWorkSideBySide) {
  // Each context i uses nameLevel i, so the four levels give the surname counts 20, 200, 500 and
  // 1000 checked after the join.
  constexpr int kContexts = 4;
  // Few enough (each searched in eight forms) for the matcher, whose compiled set is
  // kept in the cache.
  constexpr int kWords = 6;
  // Context i's dictionary words: "顧客<i>の番号<k>", k in three digits so that no word
  // holds another. Its target holds two of its own words and one of every other context's.
  const auto word = [](int i, int k) {
    // 1000 + k, with its first digit dropped, gives three digits: for k = 4, "1004" becomes "004",
    // and context 2's word is "顧客2の番号004".
    const std::string n = std::to_string(1000 + k).substr(1);
    return "顧客" + std::to_string(i) + "の番号" + n;
  };
  // Each thread writes only its own slot, which the main thread reads after the join; the -1
  // values show that a thread returned early before reaching that step.
  struct Seen {
    int surnames = -1;
    std::string userName, keyword, moveFolder, logPath, eventLog;
    int32_t ownWords = -1;
    std::size_t cacheFiles = 0;
  };
  std::vector<Seen> seen(kContexts);
  std::vector<std::thread> threads;
  for (int i = 0; i < kContexts; ++i) {
    // i is captured by value so that each thread keeps its own index, while seen and the fixture
    // are shared by reference.
    threads.emplace_back([&, i] {
      Seen& out = seen[static_cast<std::size_t>(i)];
      const fs::path home = root_ / std::to_string(i);
      AppContext own = MakeAppContext(home.string());
      // The cache is placed inside this context's own work folders, so the compiled sets of
      // different contexts never share a folder; the end of the test checks that root_/CACHE never
      // appears.
      own.literalCacheFolder = own.WorkFolder("CACHE");
      const app::DataRoot root = own.Root();
      if (!app::CreateWorkFolders(root)) return;

      own.settings.USERNAME = "利用者" + std::to_string(i);
      if (!app::SaveSettings(root, own.settings)) return;
      app::WriteSetting(root, "SETTING", "フリーキーワード", "極秘" + std::to_string(i));
      // The non-numeric FINDMODE, read back through LoadSettings into storedFileWarnings, is
      // expected to appear in this context's event log only; the final loop looks for each "abcN"
      // value in every log.
      app::WriteSetting(root, "OPTION", "FINDMODE", "abc" + std::to_string(i));  // not a number
      SystemSettings back;
      if (!app::LoadSettings(root, back, &own.storedFileWarnings)) return;
      out.userName = back.USERNAME;
      out.moveFolder = back.MOVEFOLDER;
      out.keyword = app::ReadSetting(root, "SETTING", "フリーキーワード");

      // The plain dictionary is a [DATA] section with one CRLF-ended word per line, written as
      // CP932 and then encrypted to USERDIC/MINE.UDC, which the conditions request as "mine".
      std::string plain = "[DATA]\r\n";
      for (int k = 0; k < kWords; ++k) plain += word(i, k) + "\r\n";
      rules::WriteFileBytes(own.WorkFolder("WORK/plain.txt"), text::ToCp932(plain));
      if (!app::SetFileCrypt(root, own.WorkFolder("WORK/plain.txt"), own.WorkFolder("USERDIC/MINE.UDC"),
                             true)) {
        return;
      }
      const fs::path target = root_ / ("target" + std::to_string(i));
      fs::create_directories(target);
      // Two of this context's own words (k = 1 and 4) and word 9 of every other context, so this
      // context's dictionary total must be 2 and no other context's words may count.
      std::string body = word(i, 1) + " " + word(i, 4);
      for (int j = 0; j < kContexts; ++j) body += j == i ? "" : " " + word(j, 9);
      rules::WriteFileBytes((target / "a.txt").string(), text::ToCp932(body));

      SearchConditions c = Valid();
      c.items[static_cast<std::size_t>(CategoryIndex::Myouji)] = true;
      c.nameLevel = i;
      c.userDictionaries = {"mine"};
      c.targets = {Target(target.string())};
      SearchAssembly a = AssembleSearch(own, c);
      if (!a.status.ok() || a.request.userDictionaries.size() != 1) return;
      out.surnames = a.request.selection.surnameCount;
      // Set on the request after assembly, so the unreadable stored FINDMODE does not decide how
      // the run searches.
      a.request.settings.FINDMODE = 0;
      ScanRun run(own.dataRoot);
      const RunOutcome o = run.Run(a.request);
      out.ownWords = o.totals.udicTotals[0];
      out.logPath = o.logPath;
      std::string eventLog;
      rules::ReadFileBytes(o.eventLogPath, eventLog);
      out.eventLog = text::FromCp932(eventLog);
      std::error_code ec;
      // Counting .hsdb files in this context's own cache folder shows where the compiled set was
      // stored; the error_code keeps a missing folder from throwing inside the thread.
      for (const auto& f : fs::directory_iterator(own.literalCacheFolder, ec)) {
        if (f.path().extension() == ".hsdb") ++out.cacheFiles;
      }
    });
  }
  for (auto& t : threads) t.join();
  const int surnames[kContexts] = {20, 200, 500, 1000};
  for (int i = 0; i < kContexts; ++i) {
    SCOPED_TRACE(i);
    const Seen& s = seen[static_cast<std::size_t>(i)];
    const std::string home = (root_ / std::to_string(i)).string() + "/";
    EXPECT_EQ(s.surnames, surnames[i]);
    EXPECT_EQ(s.userName, "利用者" + std::to_string(i));
    EXPECT_EQ(s.keyword, "極秘" + std::to_string(i));
    // The move folder is expected under the context's own home, with a trailing slash.
    EXPECT_EQ(s.moveFolder, home + "MOVE/");
    EXPECT_EQ(s.ownWords, 2);
    EXPECT_EQ(s.logPath.rfind(home + "LOG/", 0), 0u) << s.logPath;
    EXPECT_GE(s.cacheFiles, 1u);
    for (int j = 0; j < kContexts; ++j) {
      const std::string warning = "FINDMODE の値「abc" + std::to_string(j) + "」";
      // Each log must hold its own context's warning and none of the others', for every pair of i
      // and j.
      EXPECT_EQ(s.eventLog.find(warning) != std::string::npos, i == j) << j << "\n" << s.eventLog;
    }
  }
  // Nothing was written outside the data roots.
  EXPECT_FALSE(fs::exists(root_ / "CACHE"));
  // The settings file was written under each home and never at the shared root_.
  EXPECT_FALSE(fs::exists(root_ / "KENSORA.INI"));
}

// Lowercase codes cover every item, and empty entries such as the trailing ",," are passed over;
// codes are case-sensitive, so "TEL" is refused after a valid "tel", and the message names the
// refused code.
TEST(ItemList, EveryCategoryByItsCodeAndUnknownCodesRefused) {
  std::array<bool, kFixedCategoryCount> items{};
  ASSERT_TRUE(ParseItemList("shimei,myouji,jhusho,tel,credit,mail,free,kouza,kimitsu,pw,pi,,", items).ok());
  for (bool b : items) EXPECT_TRUE(b);
  items = {};
  const app::Status bad = ParseItemList("tel,TEL", items);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "unknown item TEL");
}

// The three orders differ: slots put MAIL before CREDIT and FREE after PI, key numbers put CREDIT
// before MAIL and FREE before KOUZA, and report numbers put FREE last.
TEST(CategoryTable, DerivedListsKeepTheirOrders) {
  using detect::kSlotCodes;
  const std::vector<std::string_view> slots(kSlotCodes.begin(), kSlotCodes.end());
  EXPECT_EQ(slots, (std::vector<std::string_view>{"SHIMEI", "MYOUJI", "JHUSHO", "TEL", "MAIL", "CREDIT",
                                                  "KOUZA", "KIMITSU", "PW", "PI", "FREE", "UDIC1",
                                                  "UDIC2", "UDIC3", "UDIC4", "UDIC5"}));
  std::string byKey, byReport;
  for (int n = 1; n <= kFixedCategoryCount; ++n) {
    byKey += std::string(detect::CategoryOfKeyNumber(n)->code) + " ";
    byReport += std::string(detect::CategoryOfReportNumber(n)->code) + " ";
  }
  EXPECT_EQ(byKey, "SHIMEI MYOUJI JHUSHO TEL CREDIT MAIL FREE KOUZA KIMITSU PW PI ");
  EXPECT_EQ(byReport, "SHIMEI MYOUJI JHUSHO TEL CREDIT MAIL KOUZA KIMITSU PW PI FREE ");
  // Both checked values fit column = slot index + 4: Myouji is slot 1 and goes to column 5, and
  // UDIC1 is slot 11 and goes to column 15.
  EXPECT_EQ(detect::ResultsColumn(detect::Slot(CategoryIndex::Myouji)), 5);
  EXPECT_EQ(detect::ResultsColumn(detect::UdicSlot(1)), 15);
}

}  // namespace
}  // namespace kensora::scan
