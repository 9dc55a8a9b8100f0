// Condition sets, auto-run scripts and the shutdown command.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "../app/file_faults.h"
#include "../app/temp_root.h"
#include "app/profile_file.h"
#include "autorun/auto_run.h"
#include "rules/text_file.h"
#include "text/encoding.h"

namespace kensora::autorun {
namespace {

using testing::TempRoot;

// The expected text fixes the key order and the CRLF endings: five option flags and a blank line,
// then every item as 0 or 1 with 名字件数 carrying nameLevel, the free keyword text, one numbered
// ユーザ辞書 key per dictionary, 検索対象, and in file mode a blank line, numbered ファイル keys and their
// count.
TEST(ConditionSets, TextLayoutInBothTargetModes) {
  StoredConditions c;
  c.options.autoSave = true;
  c.options.minimise = true;
  c.items[static_cast<size_t>(CategoryIndex::Shimei)] = true;
  c.items[static_cast<size_t>(CategoryIndex::Mail)] = true;
  c.nameLevel = 2;
  c.freeKeyword = true;
  c.freeKeywordText = "極秘,社外秘";
  c.userDictionaries = {"顧客", "社員"};
  c.fileMode = true;
  c.files = {"/data/a", "/data/b.txt"};
  EXPECT_EQ(BuildConditionText(c),
            "自動保存=1\r\n除外無効=0\r\nシャットダウン=0\r\n最小化=1\r\n操作不可=0\r\n\r\n"
            "氏名=1\r\n名字のみ=0\r\n名字件数=2\r\n住所=0\r\n電話番号=0\r\nメール=1\r\n"
            "クレジットカード=0\r\n口座情報=0\r\n機密文書=0\r\nパスワード情報=0\r\n"
            "個人情報キーワード=0\r\nフリーキーワード=極秘,社外秘\r\n"
            "ユーザ辞書1=顧客\r\nユーザ辞書2=社員\r\n"
            "検索対象=1\r\n\r\nファイル1=/data/a\r\nファイル2=/data/b.txt\r\nファイル数=2\r\n\r\n");
  // A default set is drive mode: 名字件数 is written as -1, the free keyword is empty, and 検索対象=0 is
  // followed straight by the closing blank line with no file keys.
  StoredConditions drive;
  const std::string t = BuildConditionText(drive);
  EXPECT_NE(t.find("名字件数=-1\r\n"), std::string::npos);
  EXPECT_NE(t.find("フリーキーワード=\r\n検索対象=0\r\n\r\n"), std::string::npos);
}

// AUTO2 is stored, then AUTO1, then AUTO2 again with other values, so the re-stored set must
// appear once, after AUTO1, and read back with only its second values, which leaves Tel from the
// first version off.
TEST(ConditionSets, StoringTwiceKeepsOneSectionAtTheEndAndReadsBack) {
  TempRoot root;
  StoredConditions a;
  a.items[static_cast<size_t>(CategoryIndex::Tel)] = true;
  ASSERT_TRUE(StoreConditionSet(root, "AUTO2", BuildConditionText(a)));
  StoredConditions b;
  b.options.includeExcluded = true;
  b.items[static_cast<size_t>(CategoryIndex::Credit)] = true;
  b.nameLevel = 5;
  b.fileMode = true;
  b.files = {"/srv/共有"};
  ASSERT_TRUE(StoreConditionSet(root, "AUTO1", BuildConditionText(a)));
  ASSERT_TRUE(StoreConditionSet(root, "AUTO2", BuildConditionText(b)));
  std::string bytes;
  rules::ReadFileBytes(root / "KS-AUTO.INI", bytes);
  const std::string text = text::FromCp932(bytes);
  // find and rfind agree only when the header occurs exactly once.
  EXPECT_EQ(text.find("[AUTO2]"), text.rfind("[AUTO2]"));
  EXPECT_GT(text.find("[AUTO2]"), text.find("[AUTO1]"));

  const StoredConditions r = ApplyStoredConditions(root, "AUTO2");
  EXPECT_TRUE(r.options.includeExcluded);
  EXPECT_FALSE(r.items[static_cast<size_t>(CategoryIndex::Tel)]);
  EXPECT_TRUE(r.items[static_cast<size_t>(CategoryIndex::Credit)]);
  EXPECT_EQ(r.nameLevel, 5);
  EXPECT_TRUE(r.fileMode);
  EXPECT_EQ(r.files, (std::vector<std::string>{"/srv/共有"}));
}

// AUTO3 has no section and AUTO4 holds unreadable values, and even 名字件数=9 comes back as -1, so
// both give no items, nameLevel -1 and no files.
TEST(ConditionSets, MissingOrDamagedSectionsReadAsNothingSelected) {
  TempRoot root;
  rules::WriteFileBytes(root / "KS-AUTO.INI",
                        text::ToCp932("[AUTO4]\r\n氏名=yes\r\n名字件数=9\r\nファイル数=abc\r\n検索対象=1\r\n"));
  for (const char* section : {"AUTO3", "AUTO4"}) {
    const StoredConditions c = ApplyStoredConditions(root, section);
    for (bool on : c.items) EXPECT_FALSE(on) << section;
    EXPECT_EQ(c.nameLevel, -1);
    EXPECT_TRUE(c.files.empty());
  }
  // 検索対象=1 is well formed, so AUTO4 keeps file mode even though its file list comes back empty.
  EXPECT_TRUE(ApplyStoredConditions(root, "AUTO4").fileMode);
}

// The large set sits between two small ones, so all ten thousand names must come back in order
// without picking up AUTO3's.
TEST(ConditionSets, TenThousandTargetsAllReadBack) {
  TempRoot root;
  StoredConditions big;
  big.fileMode = true;
  big.items[static_cast<size_t>(CategoryIndex::Mail)] = true;
  for (int k = 1; k <= 10000; ++k) big.files.push_back("/data/顧客/" + std::to_string(k) + ".txt");
  StoredConditions other;
  other.fileMode = true;
  other.files = {"/other"};
  ASSERT_TRUE(StoreConditionSet(root, "AUTO1", BuildConditionText(other)));
  ASSERT_TRUE(StoreConditionSet(root, "AUTO2", BuildConditionText(big)));
  ASSERT_TRUE(StoreConditionSet(root, "AUTO3", BuildConditionText(other)));
  // A repeated key and a repeated section are not read: the first ones win.
  std::string bytes;
  rules::ReadFileBytes(root / "KS-AUTO.INI", bytes);
  // A second, lower-case [auto2] section is added at the end; sections match without regard to
  // case, so only the first one counts and its /late entry must not be read.
  bytes += text::ToCp932("[auto2]\r\nファイル1=/late\r\n");
  // AUTO1 was stored first, so the first ファイル数= in the bytes is its count, and the extra ファイル2
  // line goes just ahead of it.
  const std::size_t at = bytes.find(text::ToCp932("ファイル数="));
  bytes.insert(at, text::ToCp932("ファイル2=/second\r\n"));
  rules::WriteFileBytes(root / "KS-AUTO.INI", bytes);

  const StoredConditions r = ApplyStoredConditions(root, "AUTO2");
  EXPECT_TRUE(r.fileMode);
  EXPECT_TRUE(r.items[static_cast<size_t>(CategoryIndex::Mail)]);
  EXPECT_EQ(r.files, big.files);
  // Lower-case auto3 still finds the section stored as AUTO3.
  EXPECT_EQ(ApplyStoredConditions(root, "auto3").files, other.files);
}

// The script is KS-<set>.sh in the root with mode 0755, and each path is single-quoted with an
// embedded quote written as '\''. A set name holding ../ gets no script and an empty path, and the
// crontab line runs the script at 12:00 every day.
TEST(AutoRunScript, ExecutableScriptWithQuotedPaths) {
  TempRoot root;
  const std::string path = WriteAutoRunScript(root.path(), "AUTO1", "/opt/it's here/kensora");
  ASSERT_EQ(path, root / "KS-AUTO1.sh");
  std::string text;
  rules::ReadFileBytes(path, text);
  EXPECT_EQ(text, "#!/bin/sh\nexec '/opt/it'\\''s here/kensora' --home '" + root.path() + "' /AUTO1\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(WriteAutoRunScript(root.path(), "../x", "/bin/true"), "");
  EXPECT_EQ(CrontabLine("/a b/KS-AUTO1.sh"), "0 12 * * * '/a b/KS-AUTO1.sh'");
}

// ShutdownCommand gives poweroff for 1 and reboot for 2; for 0 only the first word, loginctl, is
// checked. With KENSORA_SHUTDOWN_COMMAND set, RequestShutdown runs that program with the command's
// words as arguments, and the recorder appends them to calls.txt beside itself.
TEST(Shutdown, CommandsAndTheReplacementRecorder) {
  EXPECT_EQ(ShutdownCommand(1), (std::vector<std::string>{"systemctl", "poweroff"}));
  EXPECT_EQ(ShutdownCommand(2), (std::vector<std::string>{"systemctl", "reboot"}));
  EXPECT_EQ(ShutdownCommand(0)[0], "loginctl");
  TempRoot root;
  const std::string recorder = root / "rec.sh";
  rules::WriteFileBytes(recorder, "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/calls.txt\"\n");
  ::chmod(recorder.c_str(), 0700);
  ::setenv("KENSORA_SHUTDOWN_COMMAND", recorder.c_str(), 1);
  // calls.txt is read right after this call, so the recorder must have finished when
  // RequestShutdown returns; the variable is removed at once so the rest of this process runs
  // without it.
  RequestShutdown(2);
  ::unsetenv("KENSORA_SHUTDOWN_COMMAND");
  std::string calls;
  rules::ReadFileBytes(root / "calls.txt", calls);
  EXPECT_EQ(calls, "systemctl reboot\n");
}

}  // namespace
}  // namespace kensora::autorun

namespace kensora::autorun {

// The limit allows only 64 bytes beyond the two stored sets, which a hundred ファイル lines exceed, so
// the store fails and the file must stay byte for byte as before, with AUTO2 still reading Tel.
// The limit lives only inside the braces, so the read-back runs without it.
TEST(ConditionSets, AFullDiskKeepsTheStoredSets) {
  TempRoot root;
  StoredConditions a;
  a.items[static_cast<size_t>(CategoryIndex::Tel)] = true;
  ASSERT_TRUE(StoreConditionSet(root, "AUTO1", BuildConditionText(a)));
  ASSERT_TRUE(StoreConditionSet(root, "AUTO2", BuildConditionText(a)));
  std::string before;
  rules::ReadFileBytes(root / "KS-AUTO.INI", before);
  StoredConditions big = a;
  big.fileMode = true;
  for (int k = 1; k <= 100; ++k) big.files.push_back("/data/" + std::to_string(k));
  {
    testing::FileSizeLimit limit(before.size() + 64);
    EXPECT_FALSE(StoreConditionSet(root, "AUTO2", BuildConditionText(big)));
  }
  std::string after;
  rules::ReadFileBytes(root / "KS-AUTO.INI", after);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(ApplyStoredConditions(root, "AUTO2").items[static_cast<size_t>(CategoryIndex::Tel)]);
}

}  // namespace kensora::autorun
