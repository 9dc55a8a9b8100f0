// Engines made ahead for a search: handed out only to a request with exactly the
// inputs they were made with (any other request gets an engine of its own inputs),
// reporting to the sink of the request that takes them, one each, then made as usual.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "detect/engine_interface.h"
#include "rules/system_dictionary.h"
#include "text/encoding.h"

namespace kensora::detect {
namespace {

int Slot(CategoryIndex c) { return static_cast<int>(c); }

class Rows : public ResultsSink {
 public:
  void SetDataAdd(bool, int, int32_t, const std::string& strings, bool) override { seen += strings + ";"; }
  std::string seen;
};

struct Inputs {
  SystemSettings settings;
  DetectionSelection selection;
  std::string freeText = "マル秘";
  std::vector<rules::UserDictionary> udic;
};

// The free keyword and user dictionary counts, and what reached the sink, of one
// file holding マル秘 in UTF-8, and マル秘 and 極秘 in code page 932.
std::string Search(DetectionEngineInterface& engine, const Rows& rows) {
  engine.StartFile("/a.txt", 64);
  engine.SetBlockFind("abc マル秘 " + text::ToCp932("極秘 マル秘") + " end");
  return std::to_string(engine.Record().count[Slot(CategoryIndex::Free)]) + "/" +
         std::to_string(engine.Record().count[kFixedCategoryCount]) + " " + rows.seen;
}

TEST(PreparedEngines, HandedOutOnlyForTheSameInputs) {
  const rules::DictionaryTables& tables = *rules::GetSystemDictionary();
  Inputs made;
  made.selection.selected[Slot(CategoryIndex::Free)] = true;
  made.selection.selected[Slot(CategoryIndex::Tel)] = true;
  made.selection.udicCount = 1;
  made.udic.push_back({"U", {MakeWordPair("マル秘")}, 1, 10});
  auto fresh = [&tables](const Inputs& in) {
    Rows rows;
    auto engine = MakeDetectionEngine(in.settings, tables, in.selection, in.freeText, in.udic, &rows);
    return Search(*engine, rows);
  };
  const std::vector<std::pair<const char*, std::function<void(Inputs&)>>> cases = {
      {"the same inputs", [](Inputs&) {}},
      {"another free keyword", [](Inputs& in) { in.freeText = "極秘"; }},
      {"a setting", [](Inputs& in) { in.settings.CODE_UTF8 = 1; }},
      {"a user dictionary word", [](Inputs& in) { in.udic[0].words[0] = MakeWordPair("極秘"); }},
      {"the selection", [](Inputs& in) { in.selection.selected[Slot(CategoryIndex::Free)] = false; }},
  };
  const std::string theirs = fresh(made);
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    Inputs asked = made;
    change(asked);
    const std::string expected = fresh(asked);
    // Each change tells the engines apart in this file.
    if (&change != &cases[0].second) EXPECT_NE(expected, theirs);
    const auto held = PrepareDetectionEngines(made.settings, tables, made.selection, made.freeText, made.udic,
                                              EngineKind::Fast, {}, 2);
    ASSERT_NE(held, nullptr);
    // Three requests: two engines made ahead serve the first two when the inputs
    // are theirs; the third is made as usual.
    for (int i = 0; i < 3; ++i) {
      Rows rows;
      auto engine = MakeDetectionEngine(asked.settings, tables, asked.selection, asked.freeText, asked.udic, &rows);
      EXPECT_EQ(Search(*engine, rows), expected) << i;
    }
  }
}

}  // namespace
}  // namespace kensora::detect
