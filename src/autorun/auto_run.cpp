// Stored condition sets, auto-run scripts and the shutdown request.
#include "autorun/auto_run.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "app/data_root.h"
#include "app/profile_file.h"
#include "app/replace_file.h"
#include "app/settings_store.h"
#include "rules/text_file.h"

// Declared so that posix_spawnp below can hand the child this process's environment.
extern char** environ;

namespace kensora::autorun {
namespace {

// Item keys in memory order of the categories.
constexpr std::array<const char*, kFixedCategoryCount> kItemKeys{
    "氏名", "名字のみ", "住所", "電話番号", "メール", "クレジットカード",
    "口座情報", "機密文書", "パスワード情報", "個人情報キーワード", "フリーキーワード"};

// Order of the item lines in the section text.
constexpr CategoryIndex kTextOrder[] = {
    CategoryIndex::Shimei, CategoryIndex::Myouji, CategoryIndex::Jhusho, CategoryIndex::Tel,
    CategoryIndex::Mail,   CategoryIndex::Credit, CategoryIndex::Kouza,  CategoryIndex::Kimitsu,
    CategoryIndex::Pw,     CategoryIndex::Pi};

// KS-AUTO.INI of the data root; empty without a root (nothing is read or written then,
// rather than a file of the working folder).
std::string IniPath(const app::DataRoot& root) {
  return root.Empty() ? std::string() : root.WorkFolder(kAutoIniName);
}

// The condition set's section, read from the file once for all its keys (a set can
// name many thousands of targets).
class SetReader {
 public:
  SetReader(const app::DataRoot& root, const std::string& section)
      : section_(section), file_(IniPath(root)) {}
  std::string Read(const std::string& key) const {
    return rules::TrimText(file_.Get(section_, key));
  }
  // Only the exact trimmed text "1" counts as on. "0", "yes", "01", an empty value and a missing
  // key all read as off.
  bool On(const char* key) const { return Read(key) == "1"; }

 private:
  std::string section_;
  app::ProfileSnapshot file_;
};

// Accepts an optional leading minus followed only by decimal digits, at most nine characters in
// all, so the strtol result never exceeds 999,999,999 and fits in a long. "", "-", "+3" and "12a"
// give no value.
std::optional<long> Number(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  }
  return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace

StoredConditions ApplyStoredConditions(const app::DataRoot& root, const std::string& section) {
  const SetReader set(root, section);
  StoredConditions c;
  c.options.autoSave = set.On("自動保存");
  c.options.includeExcluded = set.On("除外無効");
  c.options.shutdown = set.On("シャットダウン");
  c.options.minimise = set.On("最小化");
  c.options.operationLock = set.On("操作不可");
  for (CategoryIndex ci : kTextOrder) {
    c.items[static_cast<size_t>(ci)] = set.On(kItemKeys[static_cast<size_t>(ci)]);
  }
  // A value outside 0 to 5, or text that is not a number, leaves nameLevel at -1 (none).
  if (auto n = Number(set.Read("名字件数")); n && *n >= 0 && *n <= 5) {
    c.nameLevel = static_cast<int>(*n);
  }
  c.freeKeywordText = set.Read("フリーキーワード");
  c.freeKeyword = !c.freeKeywordText.empty();
  // kTextOrder leaves out Free, so the free-keyword box is on exactly when its text is non-empty.
  // A stored "フリーキーワード=" with no text leaves the category off.
  c.items[static_cast<size_t>(CategoryIndex::Free)] = c.freeKeyword;
  // Slots are read in order 1 to 5 and empty ones are skipped. Stored slots 1 and 3 therefore give
  // a two-entry list, with slot 3's name second.
  for (int k = 1; k <= kUdicSlotCount; ++k) {
    const std::string name = set.Read("ユーザ辞書" + std::to_string(k));
    if (!name.empty()) c.userDictionaries.push_back(name);
  }
  c.fileMode = set.Read("検索対象") == "1";
  // The count is used only when it is positive, and at most 100000 keys are looked up. Missing or
  // empty ファイルn entries are skipped, so a count of 3 with ファイル2 absent gives two targets.
  if (auto n = Number(set.Read("ファイル数")); n && *n > 0) {
    for (long k = 1; k <= *n && k <= 100000; ++k) {
      const std::string path = set.Read("ファイル" + std::to_string(k));
      if (!path.empty()) c.files.push_back(path);
    }
  }
  return c;
}

std::string BuildConditionText(const StoredConditions& c) {
  // Writes the keys that ApplyStoredConditions reads. 名字件数 sits between 名字のみ and 住所, and a
  // nameLevel of -1 is written as "-1", which reading ignores.
  auto flag = [](bool b) { return b ? "1" : "0"; };
  std::string t;
  auto line = [&](const std::string& s) { t += s + "\r\n"; };
  line(std::string("自動保存=") + flag(c.options.autoSave));
  line(std::string("除外無効=") + flag(c.options.includeExcluded));
  line(std::string("シャットダウン=") + flag(c.options.shutdown));
  line(std::string("最小化=") + flag(c.options.minimise));
  line(std::string("操作不可=") + flag(c.options.operationLock));
  line("");
  auto item = [&](CategoryIndex ci) {
    line(std::string(kItemKeys[static_cast<size_t>(ci)]) + "=" + flag(c.items[static_cast<size_t>(ci)]));
  };
  item(CategoryIndex::Shimei);
  item(CategoryIndex::Myouji);
  line("名字件数=" + std::to_string(c.nameLevel));
  item(CategoryIndex::Jhusho);
  item(CategoryIndex::Tel);
  item(CategoryIndex::Mail);
  item(CategoryIndex::Credit);
  item(CategoryIndex::Kouza);
  item(CategoryIndex::Kimitsu);
  item(CategoryIndex::Pw);
  item(CategoryIndex::Pi);
  // The text is written only while the box is on. Turning the box off therefore drops the text,
  // and a later read leaves Free off.
  line("フリーキーワード=" + (c.freeKeyword ? c.freeKeywordText : std::string()));
  // Names beyond the fifth are not written, matching the five slots that reading looks up.
  for (size_t k = 0; k < c.userDictionaries.size() && k < kUdicSlotCount; ++k) {
    line("ユーザ辞書" + std::to_string(k + 1) + "=" + c.userDictionaries[k]);
  }
  if (c.fileMode) {
    line("検索対象=1");
    line("");
    // Keys are numbered from 1 in list order, and the count written after them equals the list
    // size, so reading back finds every entry.
    for (size_t k = 0; k < c.files.size(); ++k) {
      line("ファイル" + std::to_string(k + 1) + "=" + c.files[k]);
    }
    line("ファイル数=" + std::to_string(c.files.size()));
  } else {
    line("検索対象=0");
  }
  line("");
  return t;
}

bool StoreConditionSet(const app::DataRoot& root, const std::string& setName,
                       const std::string& text) {
  const std::string path = IniPath(root);
  // An empty root gives no path, and the call fails without touching any file.
  if (path.empty()) return false;
  // The old section is dropped in memory and the new one appended, in one replacement: a
  // failed write keeps every stored set, the old one of this name too.
  const auto kept = app::ProfileBytesWithoutSection(path, setName);
  if (!kept) return false;
  std::string bytes = *kept;
  // Makes the new header start on a line of its own when the kept bytes end without a newline.
  if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
  // Only the new section passes through EncodeTextFile. The kept bytes are written back as they
  // were read.
  bytes += rules::EncodeTextFile("[" + setName + "]\r\n" + text);
  // Written beside, flushed and moved over, so a failure keeps the stored sets.
  return app::ReplaceFileContents(path, bytes, {app::FileAccess::KeepMode, true}).ok();
}

// Wraps the word in single quotes and writes each embedded quote as '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (char ch : word) {
    if (ch == '\'') {
      out += "'\\''";
    } else {
      out += ch;
    }
  }
  return out + "'";
}

std::string AutoRunCommandLine(const std::string& dataRoot, const std::string& setName,
                               const std::string& program) {
  // For example, program /opt/k/ks, root /home/u/ks/ and set AUTO1 give '/opt/k/ks' --home
  // '/home/u/ks/' /AUTO1.
  return ShellQuote(program) + " --home " + ShellQuote(dataRoot) + " /" + setName;
}

std::string WriteAutoRunScript(const std::string& dataRoot, const std::string& setName,
                               const std::string& program) {
  // A name holding a slash is refused, which keeps the script in dataRoot. The path is joined with
  // no separator, so dataRoot must already end in a slash.
  if (setName.empty() || setName.find('/') != std::string::npos) return "";
  const std::string path = dataRoot + "KS-" + setName + ".sh";
  // exec replaces the shell with the program, so no shell process is left waiting for it.
  const std::string text =
      "#!/bin/sh\nexec " + AutoRunCommandLine(dataRoot, setName, program) + "\n";
  // The mode is set only after the contents have been written.
  if (!app::ReplaceFileContents(path, text).ok()) return "";
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string CrontabLine(const std::string& scriptPath) {
  // The crontab fields are minute 0, hour 12, every day, month and weekday, so the script runs
  // daily at 12:00.
  return "0 12 * * * " + ShellQuote(scriptPath);
}

// Any mode other than 1 or 2 takes the default branch and ends the session.
std::vector<std::string> ShutdownCommand(int mode) {
  switch (mode) {
    case 1: return {"systemctl", "poweroff"};
    case 2: return {"systemctl", "reboot"};
    default: {
      const char* session = std::getenv("XDG_SESSION_ID");
      // Ends only the current session when its ID is known. Otherwise every session of this user
      // is ended, named by numeric uid.
      if (session != nullptr && *session != '\0') return {"loginctl", "terminate-session", session};
      return {"loginctl", "terminate-user", std::to_string(::getuid())};
    }
  }
}

void RequestShutdown(int mode) {
  std::vector<std::string> args = ShutdownCommand(mode);
  if (const char* replacement = std::getenv("KENSORA_SHUTDOWN_COMMAND");
      replacement != nullptr && *replacement != '\0') {
    // The replacement becomes argv[0] and the whole vector follows it. For example, /bin/echo with
    // mode 1 runs "/bin/echo systemctl poweroff".
    args.insert(args.begin(), replacement);
  }
  std::vector<char*> argv;
  // args stays alive until the call returns, so these pointers stay valid for posix_spawnp.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0]. When the spawn fails, the function returns without any
  // report.
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
  int status = 0;
  // Waits for the command to end, retrying when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace kensora::autorun
