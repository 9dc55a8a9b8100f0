// The detection command of kensora-scan, run in-process over real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/data_root.h"
#include "app/prompter.h"
#include "app/startup.h"
#include "app/protected_file.h"
#include "cli/detect_command.h"
#include "cli/options.h"
#include "detect_test_util.h"

namespace kensora::cli {
namespace {

namespace fs = std::filesystem;
using detect::dtest::Sjis;
using detect::dtest::Utf16;

// Exit status of RunDetectCommand plus everything it wrote to its out and err streams.
struct Outcome {
  int status;
  std::string out, err;
};

// The stream has just been written and sits at its end, so it must be rewound first. It is closed
// here, so each FILE can be read only once.
std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// Each test gets a root under the temp folder, named by process id, with an empty home used as
// --home. The root is wiped before and after the test.
class CliDetectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("cli-detect-" + std::to_string(::getpid()));
    // Clears anything left by an earlier run under the same process id.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Binary mode writes the bytes unchanged, so BOMs, CRLF and Shift_JIS bytes reach the command as
  // given. The full path is returned to pass as an argument.
  std::string File(const std::string& name, const std::string& bytes) {
    const fs::path p = root_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  // Prepends the program name and --home, as a real command line would have. argv points into
  // args, which lives until the call returns.
  Outcome Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"kensora-scan", "--home", (root_ / "home").string()});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // Temporary files stand in for stdout and stderr and are read back after the command ends.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // A fresh AppContext for every run keeps state from one run out of the next.
    scan::AppContext context;
    const int status = RunDetectCommand(static_cast<int>(argv.size()), argv.data(), context, out, err);
    return {status, ReadAll(out), ReadAll(err)};
  }

  fs::path root_;
};

TEST_F(CliDetectTest, PrintsCountsAndStringsPerListedFile) {
  const std::string body = "連絡先 03-1234-5678 / 090-1111-2222\r\nmail: taro.yamada@example.co.jp\r\n";
  const std::string sjis = File("a.txt", Sjis(body));
  // The same text is written as UTF-16LE behind the FF FE byte order mark. Both encodings must
  // give identical counts and strings.
  const std::string utf16 = File("b.txt", "\xFF\xFE" + Utf16(body));
  const std::string none = File("c.txt", "nothing here");
  // credit is selected but finds nothing, so it is absent from counts. The empty file gets no
  // line, and the two listed files are numbered 1 and 2.
  const Outcome o = Run({"--items", "tel,mail,credit", sjis, none, utf16});
  // Status 1 is expected when findings were listed.
  ASSERT_EQ(o.status, 1) << o.err;
  const std::string expected =
      "\"counts\":{\"TEL\":2,\"MAIL\":1},\"strings\":{\"TEL\":\"03-1234-5678, 090-1111-2222\","
      "\"MAIL\":\"taro.yamada@example.co.jp\"},\"max\":[]";
  const std::size_t nl = o.out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  const std::string first = o.out.substr(0, nl), second = o.out.substr(nl + 1);
  EXPECT_EQ(first.rfind("{\"type\":\"finding\",\"no\":1,\"path\":\"" + sjis + "\"", 0), 0u) << first;
  EXPECT_NE(first.find(expected), std::string::npos) << first;
  EXPECT_NE(second.find("\"no\":2"), std::string::npos) << second;
  EXPECT_NE(second.find(expected), std::string::npos) << second;
  // Exactly one line per listed file.
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 2);
}

TEST_F(CliDetectTest, SetOverridesAndMaximum) {
  const std::string f = File("a.txt", Sjis("03-1111-2345 03-2222-3456 03-3333-4567 03-4444-5678"));
  // Four numbers are present, but MAXCOUNT4=3 stops TEL at 3 and reports TEL under max.
  const Outcome o = Run({"--items", "tel", "--set", "MAXCOUNT4=3", f});
  ASSERT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.out.find("\"counts\":{\"TEL\":3}"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\"max\":[\"TEL\"]"), std::string::npos) << o.out;
  // Not saved: the next run uses the stored maximum again.
  const Outcome again = Run({"--items", "tel", "--format", "text", f});
  EXPECT_NE(again.out.find("  電話番号 4 (03-1111-2345, "), std::string::npos) << again.out;
}

TEST_F(CliDetectTest, UserDictionariesFillTheirSlotsInListOrder) {
  // The cipher works through the data root's work folders.
  const app::DataRoot home((root_ / "home").string());
  ASSERT_TRUE(app::CreateWorkFolders(home));
  const std::string plain = File("plain.txt", Sjis("[MINCOUNT]\r\n1\r\n[MAXCOUNT]\r\n2\r\n[DATA]\r\n社外秘\r\n"));
  // The plain dictionary is encrypted into USERDIC/SECRET.UDC, and --udic secret names it in lower
  // case. As the first dictionary listed, it fills slot UDIC1.
  ASSERT_TRUE(app::SetFileCrypt(home, plain, home.WorkFolder("USERDIC/SECRET.UDC"), true));
  const std::string f = File("a.txt", Sjis("社外秘の資料、社外秘、社外秘"));
  const Outcome o = Run({"--items", "kimitsu", "--udic", "secret", f});
  ASSERT_EQ(o.status, 1) << o.err;
  // The word occurs three times, but the dictionary's MAXCOUNT of 2 stops the count at 2 and marks
  // UDIC1 as reaching its maximum.
  EXPECT_NE(o.out.find("\"UDIC1\":2"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\"max\":[\"UDIC1\"]"), std::string::npos) << o.out;
}

TEST_F(CliDetectTest, UsageAndSetupErrors) {
  const std::string f = File("a.txt", "x");
  // Each bad invocation below ends with status 2 before any search.
  EXPECT_EQ(Run({"--items", "tel"}).status, 2);                      // no file
  EXPECT_EQ(Run({f}).status, 2);                                     // no --items
  EXPECT_EQ(Run({"--items", "phone", f}).status, 2);                 // unknown item
  EXPECT_EQ(Run({"--items", "tel", "--set", "NOSUCH=1", f}).status, 2);
  EXPECT_EQ(Run({"--items", "tel", "--set", "COUNTFLG=x", f}).status, 2);
  EXPECT_EQ(Run({"--items", "tel", "--name-level", "7", f}).status, 2);
  EXPECT_EQ(Run({"--items", "free", f}).status, 2);                  // no free keyword
  // Blanks are no keyword either, as in the window's start check.
  const Outcome blank = Run({"--items", "free", "--free", " \t ", f});
  EXPECT_EQ(blank.status, 2);
  EXPECT_NE(blank.err.find("フリーキーワードを入力してください。"), std::string::npos) << blank.err;
  const Outcome unknown = Run({"--items", "tel", "--udic", "NONE", f});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("kensora-scan: no user dictionary NONE\n"), std::string::npos) << unknown.err;
  // A missing file is reported, the others are still searched, and the status says so.
  const Outcome o = Run({"--items", "tel", (root_ / "missing.txt").string(), f});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("missing.txt"), std::string::npos);
}

TEST_F(CliDetectTest, StartupWarningsGoThroughTheGivenPrompter) {
  // The same out-of-range value as the process test, loaded here in-process.
  std::ofstream(root_ / "home" / "KENSORA.INI", std::ios::binary) << "[OPTION]\r\nMINCOUNT1=2147483648\r\n";
  GlobalOptions global;
  global.home = (root_ / "home").string();
  app::ScriptedPrompter prompter;
  std::FILE* err = std::tmpfile();
  scan::AppContext context;
  // The warning about the value must reach the scripted prompter as one Warning prompt, and
  // nothing may be written to err.
  ASSERT_EQ(StartCli(global, err, context, &prompter), 0);
  app::EndProgramCleanup(context.dataRoot);
  const auto shown = prompter.Record();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].prompt.icon, app::PromptIcon::Warning);
  EXPECT_NE(shown[0].prompt.text.find("[OPTION] MINCOUNT1 "), std::string::npos) << shown[0].prompt.text;
  EXPECT_EQ(ReadAll(err), "");
}

}  // namespace
}  // namespace kensora::cli
