/*
 * File-system helpers for plain paths and for a data root. They give bounded reads of regular
 * files and a path-kind code (0 absent, 1 other, 2 folder) that the other helpers test. They
 * remove folders and the "sor*.tmp" temporary files under WORK/, look up special folders through
 * the XDG user-dirs file, and check whether bytes are text in UTF-8 or code page 932.
 */
#include "app/file_helpers.h"

#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/data_root.h"
#include "text/encoding.h"

namespace kensora::app {
namespace fs = std::filesystem;

// The size limit is checked against stat before opening and again while reading. O_NONBLOCK stops
// a FIFO swapped in after stat from blocking the open, and fstat then rejects it. *missing is set
// only when stat fails with ENOENT or ENOTDIR.
bool ReadRegularFile(const std::string& path, std::string& bytes, std::uint64_t maxBytes,
                     bool* missing) {
  if (missing) *missing = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (missing) *missing = errno == ENOENT || errno == ENOTDIR;
    return false;
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat fst {};
  bool ok = ::fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode);
  bytes.clear();
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    // A file that grew past maxBytes after stat gives false rather than a truncated read.
    ok = bytes.size() <= maxBytes;
  }
  ::close(fd);
  return ok;
}

int GetPathKind(std::string_view path) {
  if (path.empty()) return 0;
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return 0;
  // stat follows links, so a link to a folder gives 2; any other existing entry, a device or
  // socket included, gives 1.
  return S_ISDIR(st.st_mode) ? 2 : 1;
}

bool DeleteFolderSilently(std::string_view path) {
  try {
    if (path.empty()) return true;
    std::error_code ec;
    const fs::path p{std::string(path)};
    fs::remove_all(p, ec);
    // symlink_status does not follow a link, so a leftover link itself still counts as present.
    if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) {
      // A second attempt catches content that appeared or was released meanwhile.
      fs::remove_all(p, ec);
    }
    return true;
  } catch (...) {
    return false;
  }
}

std::string MakeTempFileName(const DataRoot& dataRoot) {
  try {
    const std::string& root = dataRoot.Path();
    if (root.empty()) return {};
    const std::string folder = root + "WORK/";
    if (GetPathKind(folder) != 2) {
      std::error_code ec;
      fs::create_directories(folder, ec);
    }
    std::string name = folder + "sorXXXXXX.tmp";
    // mkstemps keeps the 4-character ".tmp" suffix, replaces the six X's and creates the file
    // exclusively; it is closed, and only the name is returned.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return {};
    ::close(fd);
    return name;
  } catch (...) {
    return {};
  }
}

namespace {
// The minimum of 7 is "sor" plus ".tmp". Both parts compare without case, so "SOR1.TMP" matches.
bool IsTempName(const std::string& name) {
  return name.size() >= 7 && strncasecmp(name.c_str(), "sor", 3) == 0 &&
         strcasecmp(name.c_str() + name.size() - 4, ".tmp") == 0;
}
}  // namespace

bool ClearTempFiles(const DataRoot& dataRoot) {
  try {
    const std::string& root = dataRoot.Path();
    if (root.empty()) return true;
    std::error_code ec;
    fs::directory_iterator it(root + "WORK/", ec);
    if (ec) return true;  // no work folder, nothing to clear
    for (const auto& entry : it) {
      const std::string name = entry.path().filename().string();
      if (!IsTempName(name)) continue;
      // Folders with a temporary name are skipped; the first removal that fails ends the sweep
      // with false.
      if (entry.symlink_status(ec).type() == fs::file_type::directory) continue;
      if (!fs::remove(entry.path(), ec) || ec) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

std::string Home() {
  const char* h = std::getenv("HOME");
  return h && *h ? std::string(h) : std::string();
}

// Reads XDG_<NAME>_DIR from the user's user-dirs.dirs ("$HOME/..." or an absolute path).
std::string XdgUserDir(const char* name) {
  const std::string home = Home();
  std::string config;
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/') {
    config = c;
  } else if (!home.empty()) {
    config = home + "/.config";
  }
  if (config.empty()) return {};
  std::ifstream in(config + "/user-dirs.dirs");
  const std::string key = std::string("XDG_") + name + "_DIR=";
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    // Surrounding quotes are dropped and a leading "$HOME" is replaced, so "$HOME/Documents"
    // becomes home + "/Documents". A relative value is ignored, and later lines are still tried.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) {
      if (home.empty()) return {};
      v = home + v.substr(5);
    }
    if (!v.empty() && v.front() == '/') return v;
  }
  return {};
}

}  // namespace

std::string GetSpecialFolder(std::string_view keyword) {
  std::string k(keyword);
  for (auto& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (k == "PERSONAL") {
    std::string d = XdgUserDir("DOCUMENTS");
    // Without a user-dirs entry, ~/Documents is used when it is a folder, else the home folder
    // itself.
    if (d.empty() && !Home().empty()) d = GetPathKind(Home() + "/Documents") == 2 ? Home() + "/Documents" : Home();
    return d;
  }
  if (k == "DESKTOP") {
    std::string d = XdgUserDir("DESKTOP");
    if (d.empty() && !Home().empty()) d = Home() + "/Desktop";
    return d;
  }
  if (k == "APPDATA") return Home();
  if (k == "DOC") return "/home";
  if (k == "PROGRAM_FILES") return "/opt";
  if (k == "WINDOWS") return "/etc";
  return {};
}

namespace {

bool AllowedControl(unsigned char c) { return c == '\t' || c == '\r' || c == '\n' || c == 0x1A; }

bool IsCp932Text(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // Bytes below 0x80 and half-width katakana (0xA1–0xDF) stand alone. Any other byte must be a
    // lead byte followed by a trail byte in 0x40–0xFC other than 0x7F; a lead byte at the end
    // fails.
    if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (!lead || i + 1 >= bytes.size()) return false;
    const auto t = static_cast<unsigned char>(bytes[++i]);
    if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
  }
  return true;
}

}  // namespace

bool IsPlainText(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Only tab, CR, LF and 0x1A pass among the control bytes.
    if ((c < 0x20 && !AllowedControl(c)) || c == 0x7F) return false;
  }
  return text::IsValidUtf8(bytes) || IsCp932Text(bytes);
}

}  // namespace kensora::app
