// List files: loading, saving and restoring the four ".PID" lists (enciphered with the
// file cipher) and the defaults the program carries.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "app/file_helpers.h"
#include "app/protected_file.h"
#include "app/replace_file.h"
#include "rules/lists.h"
#include "rules/text_file.h"

namespace kensora::rules {
namespace {

#include "rules/default_lists_data.inc"

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Replaces `path` by `bytes` through a new file beside it that is flushed and renamed, so
// that a failure never leaves a half-written list behind.
bool ReplaceFile(const std::string& path, std::string_view bytes) {
  return app::ReplaceFileContents(path, bytes).ok();
}

// Deciphers the list file at `sealed` into `plain`, in memory: no plain text of a list
// is ever written to disk. False when it cannot be read.
bool Decipher(const std::string& sealed, std::string& plain) {
  std::string bytes;
  if (!ReadFileBytes(sealed, bytes)) return false;
  plain = app::CryptBytes(bytes, false);
  return true;
}

// Moves a damaged list file aside to "<name>.damaged-<yyyymmddhhmmss>" (a number is
// added when that name is taken); the name it got, empty when it could not be moved.
std::string SetAside(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  const std::string base = path + ".damaged-" + stamp;
  for (int n = 0; n < 1000; ++n) {
    const std::string name = n == 0 ? base : base + "-" + std::to_string(n);
    if (Exists(name)) continue;
    if (::link(path.c_str(), name.c_str()) == 0) {
      ::unlink(path.c_str());
      return name;
    }
    if (errno == EEXIST) continue;
    // Hard links not supported here: a plain rename (the name was just found free).
    return ::rename(path.c_str(), name.c_str()) == 0 ? name : std::string();
  }
  return {};
}

}  // namespace

std::string_view DefaultListBytes(ListKind kind) {
  return kDefaultListBytes[static_cast<int>(kind)];
}

ListLoadResult LoadListFile(const std::string& appFolder, ListKind kind, ListSets& sets,
                            std::string* warning) {
  const app::DataRoot root(appFolder);
  const std::string path = root.WorkFolder(ListFileName(kind));
  ListSet(kind, sets).Clear();
  RebuildPatterns(kind, sets);
  if (!Exists(path)) {
    ::unlink(path.c_str());
    ReplaceFile(path, DefaultListBytes(kind));
    if (!Exists(path)) return ListLoadResult::NoFile;
  }
  std::string bytes;
  if (!Decipher(path, bytes)) return ListLoadResult::ReadFailed;
  if (app::IsPlainText(bytes)) {
    ParseListText(kind, bytes, sets);
    return ListLoadResult::Loaded;
  }

  // The cipher has no check of its own: a list that does not decipher to text is
  // damaged. Using it would turn garbage into entries; it is kept aside for the
  // operator and the list starts again from the default, as a missing list does.
  const std::string kept = SetAside(path);
  std::string text;
  if (!kept.empty()) ReplaceFile(path, DefaultListBytes(kind));
  if (!kept.empty() && Exists(path) && Decipher(path, text)) {
    ParseListText(kind, text, sets);
  } else {
    // The folder cannot take the default: use it from memory, the file stays as it is.
    ParseListText(kind, app::CryptBytes(DefaultListBytes(kind), false), sets);
  }
  std::string message = "リストファイル「" + path +
                        "」は壊れているため（テキストに復号できません）、既定のリストを使います。";
  message += kept.empty() ? "壊れたファイルはそのまま残しています。"
                          : "壊れたファイルは「" + kept + "」として残しています。";
  if (warning != nullptr) *warning = std::move(message);
  return ListLoadResult::Damaged;
}

std::vector<ListKind> LoadAllLists(const std::string& appFolder, ListSets& sets,
                                   std::vector<std::string>* warnings) {
  std::vector<ListKind> failed;
  for (ListKind k : {ListKind::ExtInclude, ListKind::ExtExclude, ListKind::FileExclude,
                     ListKind::FolderExclude}) {
    std::string warning;
    switch (LoadListFile(appFolder, k, sets, &warning)) {
      case ListLoadResult::ReadFailed: failed.push_back(k); break;
      case ListLoadResult::Damaged:
        if (warnings != nullptr) warnings->push_back(std::move(warning));
        break;
      default: break;
    }
  }
  return failed;
}

bool SaveListFile(const std::string& appFolder, ListKind kind,
                  const std::vector<std::string>& entries, std::string* message) {
  const app::DataRoot root(appFolder);
  const std::string path = root.WorkFolder(ListFileName(kind));
  const std::string plain = app::MakeTempFileName(root);
  // The cipher's last pass writes beside the list and is renamed over it once whole and
  // flushed: the old list stays intact until then.
  const bool ok = !plain.empty() &&
                  WriteFileBytes(plain, EncodeTextFile(MakeListText(kind, entries))) &&
                  app::SetFileCrypt(root, plain, path, true);
  if (!plain.empty()) ::unlink(plain.c_str());
  if (!ok && message != nullptr) *message = kListSaveFailedMessage;
  return ok;
}

bool RestoreDefaultList(const std::string& appFolder, ListKind kind, ListSets& sets) {
  const std::string path = appFolder + ListFileName(kind);
  if (!ReplaceFile(path, DefaultListBytes(kind))) return false;
  return LoadListFile(appFolder, kind, sets) == ListLoadResult::Loaded;
}

}  // namespace kensora::rules
