// List files: loading, saving and restoring the four ".PID" lists (enciphered with the
// file cipher) and the defaults the program carries.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/file_helpers.h"
#include "app/protected_file.h"
#include "rules/lists.h"
#include "rules/text_file.h"

namespace kensora::rules {
namespace {

#include "rules/default_lists_data.inc"

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Replaces `path` by `bytes` through a temporary file and a rename, so that a failure
// never leaves a half-written list behind.
bool ReplaceFile(const std::string& path, std::string_view bytes) {
  const std::string tmp = path + ".new";
  if (!WriteFileBytes(tmp, bytes)) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string_view DefaultListBytes(ListKind kind) {
  return kDefaultListBytes[static_cast<int>(kind)];
}

ListLoadResult LoadListFile(const std::string& appFolder, ListKind kind, ListSets& sets) {
  const std::string path = appFolder + ListFileName(kind);
  ListSet(kind, sets).Clear();
  RebuildPatterns(kind, sets);
  if (!Exists(path)) {
    ::unlink(path.c_str());
    ReplaceFile(path, DefaultListBytes(kind));
    if (!Exists(path)) return ListLoadResult::NoFile;
  }
  const std::string plain = app::MakeTempFileName();
  if (plain.empty()) return ListLoadResult::ReadFailed;
  if (!app::SetFileCrypt(path, plain, false)) {
    ::unlink(plain.c_str());
    return ListLoadResult::ReadFailed;
  }
  std::string bytes;
  const bool read = ReadFileBytes(plain, bytes);
  ::unlink(plain.c_str());
  if (!read) return ListLoadResult::ReadFailed;
  ParseListText(kind, bytes, sets);
  return ListLoadResult::Loaded;
}

std::vector<ListKind> LoadAllLists(const std::string& appFolder, ListSets& sets) {
  std::vector<ListKind> failed;
  for (ListKind k : {ListKind::ExtInclude, ListKind::ExtExclude, ListKind::FileExclude,
                     ListKind::FolderExclude}) {
    if (LoadListFile(appFolder, k, sets) == ListLoadResult::ReadFailed) failed.push_back(k);
  }
  return failed;
}

bool SaveListFile(const std::string& appFolder, ListKind kind,
                  const std::vector<std::string>& entries, std::string* message) {
  const std::string path = appFolder + ListFileName(kind);
  const std::string plain = app::MakeTempFileName();
  const std::string sealed = app::MakeTempFileName();
  auto fail = [&]() {
    if (!plain.empty()) ::unlink(plain.c_str());
    if (!sealed.empty()) ::unlink(sealed.c_str());
    if (message != nullptr) *message = kListSaveFailedMessage;
    return false;
  };
  if (plain.empty() || sealed.empty()) return fail();
  if (!WriteFileBytes(plain, EncodeTextFile(MakeListText(kind, entries)))) return fail();
  // Encipher beside the list first: the old list stays intact until the new one is whole.
  if (!app::SetFileCrypt(plain, sealed, true)) return fail();
  if (::rename(sealed.c_str(), path.c_str()) != 0) return fail();
  ::unlink(plain.c_str());
  return true;
}

bool RestoreDefaultList(const std::string& appFolder, ListKind kind, ListSets& sets) {
  const std::string path = appFolder + ListFileName(kind);
  if (!ReplaceFile(path, DefaultListBytes(kind))) return false;
  return LoadListFile(appFolder, kind, sets) == ListLoadResult::Loaded;
}

}  // namespace kensora::rules
