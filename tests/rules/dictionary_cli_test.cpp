// kensora-scan --dictionary-stats, run as the operator runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(DictionaryStatsCommand, PrintsSectionsLevelsAndTheFirstSurnames) {
  // The home folder does not exist. The expected counts and surnames are those of the dictionary
  // the program carries.
  const std::string cmd = std::string(KENSORA_SCAN_PATH) + " --home /nonexistent-kensora --dictionary-stats";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0);
  // Fragments without a trailing newline match as prefixes only, so the section lines check the
  // tag and the first digits of the count.
  for (const char* line : {"<DIC名字>: 1", "<DIC電話番号>: ", "<DIC個人情報キーワード>: ",
                           "1: 有名代表的名字(高速): 20\n", "6: 全登録名字(低速): 10000\n",
                           "first 20 surnames: 佐藤 鈴木 高橋 田中 "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}
