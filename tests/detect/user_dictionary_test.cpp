/*
 * Tests user dictionary loading. Each test works under its own temporary data root. Write encodes
 * plain text as Shift_JIS and encrypts it into USERDIC, then SetUserDicCatalogue lists those files
 * and SetUserDicLoad fills a slot from one entry. ParseUserDictionary is called directly on
 * Shift_JIS text to check word expansion and the word limit without files. The checks cover count
 * sections, blank, padded and duplicate lines, case, width and kana forms, the 9999-word cap, a
 * missing file and an empty data section.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/data_root.h"
#include "app/protected_file.h"
#include "detect_test_util.h"
#include "rules/user_dictionary.h"

namespace kensora::rules {
namespace {

namespace fs = std::filesystem;
using detect::dtest::Sjis;

class UserDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so parallel runs and different tests
    // never share a root. remove_all clears anything left by an earlier run that stopped before
    // TearDown.
    root_ = fs::temp_directory_path() / ("udic-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "USERDIC");
    // WORK must exist before a load, and the first test checks it is empty afterwards.
    fs::create_directories(root_ / "WORK");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The plain file is written as Shift_JIS, encrypted into USERDIC/<name>.UDC with SetFileCrypt,
  // then deleted, so only the encrypted file stays. A failed encryption fails the test but still
  // returns the path.
  std::string Write(const std::string& name, const std::string& plainUtf8) {
    const fs::path plain = root_ / "plain.txt";
    std::ofstream(plain, std::ios::binary) << Sjis(plainUtf8);
    const std::string out = (root_ / "USERDIC" / (name + ".UDC")).string();
    EXPECT_TRUE(app::SetFileCrypt(Root(), plain.string(), out, true));
    fs::remove(plain);
    return out;
  }

  app::DataRoot Root() const { return app::DataRoot(root_.string()); }
  fs::path root_;
};

std::vector<std::string> Texts(const UserDictionary& d) {
  std::vector<std::string> v;
  for (const auto& w : d.words) v.push_back(w.text);
  return v;
}

TEST_F(UserDictionaryTest, LoadsCountsAndWordsAsWritten) {
  // The catalogue reports "clients" as CLIENTS. The full-width ２ reads as 2, and the blank line
  // before 50 is skipped. Blank and space-only data lines are dropped, the second 顧客A is kept
  // once, and " abc " loses its spaces.
  Write("clients", "[MINCOUNT]\r\n２\r\n[MAXCOUNT]\r\n\r\n50\r\n[DATA]\r\n顧客A\r\n\r\n  \r\n顧客A\r\n abc \r\n");
  const auto cat = SetUserDicCatalogue((root_ / "USERDIC").string());
  ASSERT_EQ(cat.size(), 1u);
  EXPECT_EQ(cat[0].name, "CLIENTS");
  UserDictionary slot;
  // With 0 as the last argument the words stay as written; the next test shows that 1 adds variant
  // forms.
  const auto res = SetUserDicLoad(Root(), slot, cat[0], 0);
  EXPECT_TRUE(res.ok);
  EXPECT_EQ(slot.name, "CLIENTS");
  EXPECT_EQ(slot.minCount, 2);
  EXPECT_EQ(slot.maxCount, 50);
  EXPECT_EQ(Texts(slot), (std::vector<std::string>{"顧客A", "abc"}));
  // The temporary plain file is gone.
  EXPECT_TRUE(fs::is_empty(root_ / "WORK"));
}

TEST_F(UserDictionaryTest, CaseWidthAndKanaForms) {
  UserDictionary slot;
  // With 1, each word gains its case, width and kana forms, but the word as written stays first,
  // followed by its upper-case form.
  ParseUserDictionary(Sjis("[DATA]\r\nabc\r\nカナ\r\n"), 1, slot);
  const auto words = Texts(slot);
  for (const char* w : {"abc", "ABC", "Abc", "ａｂｃ", "ＡＢＣ", "カナ", "かな", "ｶﾅ"}) {
    EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
  }
  EXPECT_EQ(words[0], "abc");
  EXPECT_EQ(words[1], "ABC");
  UserDictionary plain;
  ParseUserDictionary(Sjis("[DATA]\r\nabc\r\n"), 0, plain);
  EXPECT_EQ(Texts(plain), std::vector<std::string>{"abc"});
}

TEST_F(UserDictionaryTest, LimitsAndFailures) {
  std::string text = "[DATA]\r\n";
  // 10050 distinct lines go in, and only 9999 words are kept.
  for (int i = 0; i < 10050; ++i) text += "w" + std::to_string(i) + "\r\n";
  UserDictionary big;
  ParseUserDictionary(Sjis(text), 0, big);
  EXPECT_EQ(big.words.size(), 9999u);

  UserDictionary slot;
  // A catalogue entry for an absent file fails with the shown message and leaves the slot without
  // words.
  auto res = SetUserDicLoad(Root(), slot, {(root_ / "USERDIC" / "NONE.UDC").string(), "NONE"}, 1);
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.message, "ユーザ辞書データが存在しません。");
  EXPECT_TRUE(slot.words.empty());

  // An empty data section: a slot without words.
  Write("EMPTY", "[MINCOUNT]\r\n1\r\n[MAXCOUNT]\r\n10\r\n[DATA]\r\n");
  UserDictionary e;
  // A [DATA] header with nothing after it still loads successfully.
  EXPECT_TRUE(SetUserDicLoad(Root(), e, {(root_ / "USERDIC" / "EMPTY.UDC").string(), "EMPTY"}, 1).ok);
  EXPECT_TRUE(e.words.empty());
}

}  // namespace
}  // namespace kensora::rules
