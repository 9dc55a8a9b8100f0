// kensora-scan start-up and --show-settings, run as a real process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <iterator>
#include <unistd.h>

#include "text/encoding.h"

namespace fs = std::filesystem;

namespace {

// Result of one child run. status stays -1 when popen fails or the child does not exit normally;
// out holds its stdout and err holds its stderr.
struct ScanRun {
  int status = -1;
  std::string out, err;
};

// Wraps s in single quotes for the shell that popen starts, turning each embedded quote into '\''
// (close, escaped quote, reopen). For example, it's becomes 'it'\''s' and the empty string becomes
// ''.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ScanRun Scan(const std::string& args) {
  static int n = 0;
  // The process id and a per-process call counter make the stderr file name differ between calls
  // in one test process and between test processes running at once.
  const std::string errFile = (fs::temp_directory_path() / ("kensora-cli-err-" + std::to_string(::getpid()) + "-" + std::to_string(n++))).string();
  // args go into the shell command as they are, so callers must Quote paths themselves, as every
  // test here does. stderr is redirected to a file because popen reads only stdout.
  const std::string cmd = std::string(KENSORA_BINARY_DIR) + "/src/cli/kensora-scan " + args + " 2>" + Quote(errFile);
  ScanRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  std::size_t got;
  while ((got = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), got);
  const int st = ::pclose(p);
  // A child ended by a signal maps to -1, which no test expects as an exit status.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream e(errFile);
  // The stderr file is read only after pclose has waited for the child, so it is complete. If the
  // file cannot be opened, err stays empty.
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  fs::remove(errFile);
  return r;
}

class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "kensora-cli-XXXXXX").string();
    // mkdtemp replaces the six X's inside t's own buffer and returns that buffer, which path then
    // copies.
    path = ::mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace

// The home folder does not exist before the run. A zero exit means start-up created it, its
// subfolders and KENSORA.INI, and printed the defaults.
TEST(ShowSettings, EmptyHomeGetsTreeAndDefaults) {
  TempDir t;
  const std::string home = t.path + "/home";
  const ScanRun r = Scan("--home " + Quote(home) + " --show-settings");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"FINDMODE=1\n", "MAXCOUNT1=10\n", "EXTEXCLEN=5\n", "MINCOUNT11=1\n",
                           "AUTOSAVEFILETYPE=EXCELファイル\n", "USERDICMODE=1\n", "コピー_ユーザ辞書=0\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  // The MOVE folder's default is built from --home and ends with a slash.
  EXPECT_NE(r.out.find("MOVEFOLDER=" + home + "/MOVE/\n"), std::string::npos);
  // Load order: USER first, then OPTION, then NETWORK.
  EXPECT_EQ(r.out.rfind("USERMODE=1\n", 0), 0u);
  EXPECT_LT(r.out.find("FINDMODE="), r.out.find("起動時連携="));
  for (const char* d : {"SYSTEM", "USERDIC", "LOG", "EVENTLOG", "WORK", "INST", "EXTRACT", "MOVE",
                        "PATTERN", "SAVEDATA", "QUICKLOG"}) {
    EXPECT_TRUE(fs::is_directory(home + "/" + d)) << d;
  }
  EXPECT_TRUE(fs::is_regular_file(home + "/KENSORA.INI"));
}

TEST(ShowSettings, StoredValuesAndOverrides) {
  TempDir t;
  {
    std::ofstream ini(t.path + "/KENSORA.INI", std::ios::binary);
    // The stored file is CP932 with CRLF line ends. MAXCOUNT5 holds a full-width digit that must
    // read back as 3, and PDFMODE=7 must be shown as 1.
    ini << kensora::text::ToCp932("[OPTION]\r\nMAXCOUNT5=３\r\nPDFMODE=7\r\n");
  }
  // The --set keys are matched whatever their case: extexclen=3 is expected to show up as
  // EXTEXCLEN=3.
  const ScanRun r = Scan("--home " + Quote(t.path) + " --set extexclen=3 --set MINCOUNT1=4 --show-settings");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"MAXCOUNT5=3\n", "PDFMODE=1\n", "EXTEXCLEN=3\n", "extensionLengthRule=0\n",
                           "MINCOUNT1=4\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  // An unknown --set key is a usage error: exit status 2 and the key named on stderr.
  const ScanRun bad = Scan("--home " + Quote(t.path) + " --set NOSUCHKEY=1 --show-settings");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("NOSUCHKEY"), std::string::npos);
}

TEST(ShowSettings, StartupFailuresExitWithStatusTwo) {
  TempDir t;
  { std::ofstream(t.path + "/file") << "x"; }
  // --home names an existing regular file, so the data folder cannot be made. The run must exit 2,
  // print the message on stderr and print nothing to stdout.
  ScanRun r = Scan("--home " + Quote(t.path + "/file") + " --show-settings");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("システム環境フォルダが作成できません。書き込み禁止またはユーザ権限エラーです。"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());

  // 2147483648 is 2^31, one past the largest 32-bit signed value.
  const std::string ini = "[OPTION]\r\nMINCOUNT1=2147483648\r\n";
  { std::ofstream(t.path + "/KENSORA.INI", std::ios::binary) << ini; }
  // A value beyond its field is no start-up failure: its default is used, with a warning.
  r = Scan("--home " + Quote(t.path) + " --show-settings");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[OPTION] MINCOUNT1 "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("MINCOUNT1=1\n"), std::string::npos) << r.out;
  std::ifstream in(t.path + "/KENSORA.INI", std::ios::binary);
  // The INI file stays byte for byte as written, so the fallback default is not saved back.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), ini);

  // --home with no value after it is a usage error.
  EXPECT_EQ(Scan("--home").status, 2);
}
