// The search assembly: the start check's order, messages and focus, and the run request
// it builds from the conditions and an application context of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "detect/categories.h"
#include "scan/search_conditions.h"

namespace kensora::scan {
namespace {

namespace fs = std::filesystem;

class SearchAssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kensora-conditions-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "USERDIC");
    context_ = MakeAppContext(root_.string());
    ASSERT_NE(context_.tables, nullptr);
  }
  void TearDown() override { fs::remove_all(root_); }

  static SearchTarget Target(const std::string& path, bool selected = true) {
    SearchTarget t;
    t.path = path;
    t.selected = selected ? 1 : 0;
    return t;
  }
  static SearchConditions Valid() {
    SearchConditions c;
    c.items[static_cast<std::size_t>(CategoryIndex::Tel)] = true;
    c.targets = {Target("/srv/a")};
    return c;
  }

  fs::path root_;
  AppContext context_;
};

TEST_F(SearchAssemblyTest, ChecksInTheMainWindowsOrder) {
  using C = CategoryIndex;
  auto with = [](std::initializer_list<C> items) {
    SearchConditions c = Valid();
    c.items = {};
    for (C i : items) c.items[static_cast<std::size_t>(i)] = true;
    return c;
  };
  SearchConditions noLevel = with({C::Shimei, C::Free});  // also a blank keyword
  noLevel.targets.clear();
  SearchConditions blankFree = with({C::Free});
  blankFree.freeKeywords = "  ";
  blankFree.userDictionaries = {"A", "B", "C", "D", "E", "F"};
  SearchConditions sixDictionaries = with({C::Tel});
  sixDictionaries.userDictionaries = {"A", "B", "C", "D", "E", "F"};
  SearchConditions nothing = with({});
  nothing.targets.clear();
  SearchConditions overlap = Valid();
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
    EXPECT_EQ(a.status.ok(), c.message.empty()) << c.name;
    EXPECT_EQ(a.status.message(), c.message) << c.name;
    EXPECT_EQ(a.focus, c.focus) << c.name;
  }
}

TEST_F(SearchAssemblyTest, BuildsTheRunRequestFromConditionsAndContext) {
  context_.settings.MaxCount[0] = 7;
  SearchConditions c = Valid();
  c.items[static_cast<std::size_t>(CategoryIndex::Shimei)] = true;
  c.items[static_cast<std::size_t>(CategoryIndex::Myouji)] = true;
  c.nameLevel = 0;  // 20 surnames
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
  EXPECT_EQ(r.tables, context_.tables.get());
  EXPECT_EQ(r.lists, &context_.lists);
  ASSERT_TRUE(r.terminal.has_value());
  EXPECT_EQ(r.mode, SearchMode::DateSpecified);
  EXPECT_EQ(r.searchDay, "2024/01/02");
  EXPECT_TRUE(r.autoSaveReport);
  ASSERT_EQ(r.targets.size(), 1u);
  EXPECT_EQ(r.targets[0].path, "/srv/a");
}

TEST_F(SearchAssemblyTest, ContextsOfTheirOwnAssembleInParallel) {
  std::vector<std::thread> threads;
  std::vector<int> counts(4, -1);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      AppContext own = MakeAppContext((root_ / std::to_string(i)).string());
      SearchConditions c = Valid();
      c.items[static_cast<std::size_t>(CategoryIndex::Myouji)] = true;
      c.nameLevel = i;
      const SearchAssembly a = AssembleSearch(own, c);
      counts[static_cast<std::size_t>(i)] = a.status.ok() ? a.request.selection.surnameCount : -2;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counts, (std::vector<int>{20, 200, 500, 1000}));
}

TEST(ItemList, EveryCategoryByItsCodeAndUnknownCodesRefused) {
  std::array<bool, kFixedCategoryCount> items{};
  ASSERT_TRUE(ParseItemList("shimei,myouji,jhusho,tel,credit,mail,free,kouza,kimitsu,pw,pi,,", items).ok());
  for (bool b : items) EXPECT_TRUE(b);
  items = {};
  const app::Status bad = ParseItemList("tel,TEL", items);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "unknown item TEL");
}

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
  EXPECT_EQ(detect::ResultsColumn(detect::Slot(CategoryIndex::Myouji)), 5);
  EXPECT_EQ(detect::ResultsColumn(detect::UdicSlot(1)), 15);
}

}  // namespace
}  // namespace kensora::scan
