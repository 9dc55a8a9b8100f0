/*
 * Picks the data root and readies its folder tree: ChooseDataRoot tries the option, then the
 * environment, then the user's home folder. CreateWorkFolders makes the root, each work folder and
 * an empty main settings file, and clears both work areas on the way.
 */
#include "app/data_root.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/file_helpers.h"

namespace kensora::app {
namespace {

// An empty path stays empty, so an absent root never becomes "/".
std::string WithSlash(std::string_view path) {
  std::string s(path);
  if (!s.empty() && s.back() != '/') s.push_back('/');
  return s;
}

std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace

std::string ChooseDataRoot(std::string_view homeOption) {
  if (!homeOption.empty()) return WithSlash(homeOption);
  if (const char* e = std::getenv("KENSORA_HOME"); e && *e) return WithSlash(e);
  // Only an absolute XDG_DATA_HOME is used; a relative one falls through to the home folder.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && x[0] == '/') {
    return WithSlash(x) + "kensora/";
  }
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return WithSlash(home) + ".local/share/kensora/";
}

DataRoot::DataRoot(std::string_view path) : path_(WithSlash(path)) {}

bool CreateWorkFolders(const DataRoot& dataRoot) {
  const std::string& root = dataRoot.Path();
  if (root.empty()) return false;
  // The root itself may not exist yet on a first start.
  if (GetPathKind(root) != 2) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (GetPathKind(root) != 2) return false;
  }
  for (const char* name : kWorkFolders) {
    const std::string path = root + name;
    if (GetPathKind(path) == 2) continue;
    // A failed mkdir is accepted when the folder exists by now, for example when another process
    // made it between the check and the call.
    if (::mkdir(path.c_str(), 0777) != 0 && GetPathKind(path) != 2) return false;
  }
  RemoveWorkAreas(dataRoot);
  const std::string ini = root + kMainIniName;
  if (GetPathKind(ini) == 0) {
    // With O_EXCL, a file made by another process in the meantime makes open fail, and the kind
    // check then decides; a folder of that name gives false.
    const int fd = ::open(ini.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return GetPathKind(ini) == 1;
    ::close(fd);
  }
  return GetPathKind(ini) == 1;
}

void RemoveWorkAreas(const DataRoot& root) {
  DeleteFolderSilently(root.WorkTempArea());
  DeleteFolderSilently(root.ExtractTempArea());
}

}  // namespace kensora::app
