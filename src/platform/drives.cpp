// Drive list and target classification on the mount table (BuildDriveList, GetTargetKind).
#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kensora::platform {
namespace {

// Only a backslash followed by three octal digits, the first 0 to 3, is decoded. For example,
// "/mnt/my\040disk" becomes "/mnt/my disk". Any other backslash is copied as it is.
std::string UnescapeMountField(const std::string& s) {
  // mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Returns false only when the file cannot be opened; an empty file gives true and an empty string.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// The device's own "removable" attribute is read first, then its parent's. The parent's is what a
// partition would need. An unreadable attribute counts as not removable, and only a leading '1'
// counts as removable.
bool IsRemovableDevice(unsigned major, unsigned minor) {
  const std::string base = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  std::string v;
  if (!ReadWholeFile(base + "/removable", v) && !ReadWholeFile(base + "/../removable", v)) {
    return false;
  }
  return !v.empty() && v[0] == '1';
}

// A relative path is prefixed with the working directory. If getcwd fails, the path is returned
// unchanged.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return path;
  std::string cwd = buf;
  if (cwd.empty() || cwd.back() != '/') cwd.push_back('/');
  return cwd + path;
}

}  // namespace

// Each line is split on whitespace. The separator "-" must come at field index 6 or later and be
// followed by at least two fields. Lines failing that, or without a readable major:minor pair, are
// skipped. A later line for the same mount point overwrites the earlier entry in its place, so
// each mount point appears once.
std::vector<MountEntry> ParseMountInfo(const std::string& text) {
  std::vector<MountEntry> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::vector<std::string> fields;
    std::string w;
    while (f >> w) fields.push_back(w);
    // id parent major:minor root mountpoint options [optional...] - fstype source superopts
    auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 7 || dash == fields.end() || dash - fields.begin() < 6 ||
        fields.end() - dash < 3) {
      continue;
    }
    MountEntry m;
    if (std::sscanf(fields[2].c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
    m.mountPoint = UnescapeMountField(fields[4]);
    m.fsType = *(dash + 1);
    m.source = UnescapeMountField(*(dash + 2));
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const MountEntry& e) { return e.mountPoint == m.mountPoint; });
    if (same != out.end()) {
      *same = m;
    } else {
      out.push_back(std::move(m));
    }
  }
  return out;
}

std::vector<MountEntry> ReadMountTable(const std::string& mountinfoPath) {
  std::string text;
  if (!ReadWholeFile(mountinfoPath, text)) return {};
  return ParseMountInfo(text);
}

bool IsPseudoFileSystem(const std::string& t) {
  static const char* const kPseudo[] = {
      "proc",   "sysfs",     "devtmpfs", "devpts",   "cgroup",  "cgroup2",     "securityfs",
      "debugfs", "tracefs",  "mqueue",   "hugetlbfs", "bpf",    "pstore",      "configfs",
      "fusectl", "binfmt_misc", "autofs", "squashfs", "nsfs",   "efivarfs",    "rpc_pipefs",
      "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal"};
  for (const char* p : kPseudo) {
    if (t == p) return true;
  }
  return false;
}

// The order of tests decides the kind. Pseudo file systems give -1 first, then network, CD, RAM
// and overlay are decided by type alone. A block device (nonzero major, or a source under /dev/)
// is removable when sysfs says so, otherwise fixed. Known local file system names are fixed, and
// everything else is unknown.
int DriveTypeOf(const MountEntry& m) {
  const std::string& t = m.fsType;
  if (IsPseudoFileSystem(t)) return -1;
  static const char* const kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs",
                                         "fuse.sshfs", "9p", "davfs", "fuse.davfs"};
  for (const char* n : kNetwork) {
    if (t == n) return kKindNetwork;
  }
  if (t == "iso9660" || t == "udf") return kKindCd;
  if (t == "tmpfs" || t == "ramfs") return kKindRam;
  if (t == "overlay") return kKindFixed;
  const bool blockDevice = m.major != 0 || m.source.rfind("/dev/", 0) == 0;
  if (blockDevice) {
    // A source under /dev/ with major 0 is classed as fixed without asking sysfs.
    if (m.major != 0 && IsRemovableDevice(m.major, m.minor)) return kKindRemovable;
    return kKindFixed;
  }
  static const char* const kFixed[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs",
                                       "vfat", "exfat", "ntfs", "ntfs3", "zfs"};
  for (const char* n : kFixed) {
    if (t == n) return kKindFixed;
  }
  return kKindUnknown;
}

// Picks the longest mount point that is a prefix of the path ending on a '/' boundary. With "/"
// and "/home" mounted, "/home/user" maps to "/home", and "/homework" maps to "/". With equal
// lengths, the later entry wins because of ">=".
const MountEntry* FindMountFor(const std::vector<MountEntry>& mounts, const std::string& absPath) {
  const MountEntry* best = nullptr;
  for (const auto& m : mounts) {
    const std::string& mp = m.mountPoint;
    bool prefix = false;
    if (mp == "/") {
      prefix = !absPath.empty() && absPath[0] == '/';
    } else if (absPath.compare(0, mp.size(), mp) == 0 &&
               (absPath.size() == mp.size() || absPath[mp.size()] == '/')) {
      prefix = true;
    }
    if (prefix && (best == nullptr || mp.size() >= best->mountPoint.size())) best = &m;
  }
  return best;
}

// The network flag only changes the folder and file texts.
std::string TargetKindText(int16_t code, bool network) {
  switch (code) {
    case kKindUnknown: return "判定不能";
    case kKindNoRoot: return "切断・使用不可";
    case kKindRemovable: return "リムーバブルディスク";
    case kKindFixed: return "ローカルディスク";
    case kKindNetwork: return "ネットワーク";
    case kKindCd: return "CDドライブ";
    case kKindRam: return "RAMディスク";
    case kKindFolder: return network ? "ネットワークフォルダ" : "フォルダ";
    case kKindFile: return network ? "ネットワークファイル" : "ファイル";
    default: return "アクセス不可";
  }
}

// A network drive shows its source; the other kinds show the mount point. Kinds without a case
// give an empty text.
std::string DriveListText(int16_t code, const std::string& mountPoint, const std::string& source) {
  switch (code) {
    case kKindUnknown: return "判定不能";
    case kKindNoRoot: return "使用不可・切断";
    case kKindRemovable: return "リムーバブル ディスク (" + mountPoint + ")";
    case kKindFixed: return "ローカル ディスク (" + mountPoint + ")";
    case kKindNetwork: return "ネットワーク (" + source + ")";
    case kKindCd: return "CD ドライブ (" + mountPoint + ")";
    case kKindRam: return "RAM ディスク (" + mountPoint + ")";
    default: return "";
  }
}

TargetKind GetTargetKind(const std::string& path) { return GetTargetKind(path, ReadMountTable()); }

// An empty path is an error. Trailing slashes are dropped, except for a lone "/". A path that is
// itself a mount point gets the drive's kind. A path under a pseudo file system is unknown.
// Otherwise stat decides between folder and file. Any exception turns the result into an error.
TargetKind GetTargetKind(const std::string& path, const std::vector<MountEntry>& mounts) {
  TargetKind k;
  try {
    if (path.empty()) {
      k.code = kKindError;
      k.text = TargetKindText(kKindError);
      return k;
    }
    std::string abs = Absolute(path);
    while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
    const MountEntry* m = FindMountFor(mounts, abs);
    int drive = m ? DriveTypeOf(*m) : kKindUnknown;
    if (drive < 0) drive = kKindUnknown;  // pseudo file systems are never searched
    if (m != nullptr && abs == m->mountPoint) {
      k.code = static_cast<int16_t>(drive);
      k.text = TargetKindText(k.code);
      return k;
    }
    // DriveTypeOf is asked again because `drive` has already turned -1 into unknown.
    if (m != nullptr && DriveTypeOf(*m) < 0) {
      k.code = kKindUnknown;
      k.text = TargetKindText(kKindUnknown);
      return k;
    }
    const bool network = drive == kKindNetwork;
    struct stat st {};
    // stat is given the caller's path as written, not the absolute form used for the mount lookup.
    if (::stat(path.c_str(), &st) != 0) {
      // Not on the disk: classified by its form.
      const std::string name = path.substr(path.find_last_of('/') + 1);
      k.code = name.find('.') != std::string::npos ? kKindFile : kKindFolder;
    } else {
      k.code = S_ISDIR(st.st_mode) ? kKindFolder : kKindFile;
    }
    k.text = TargetKindText(k.code, network);
  } catch (...) {
    k.code = kKindError;
    k.text = TargetKindText(kKindError);
  }
  return k;
}

std::vector<SearchTarget> BuildDriveList() { return BuildDriveList(ReadMountTable()); }

std::vector<SearchTarget> BuildDriveList(const std::vector<MountEntry>& mounts) {
  std::vector<SearchTarget> out;
  for (const auto& m : mounts) {
    const int type = DriveTypeOf(m);
    if (type <= kKindNoRoot) continue;  // pseudo, undeterminable, no root
    SearchTarget t;
    t.path = m.mountPoint;
    t.kindCode = static_cast<int16_t>(type);
    t.kindText = DriveListText(t.kindCode, m.mountPoint, m.source);
    t.source = m.source;
    // Only fixed drives get capacity and usage figures and are selected. They stay selected even
    // when statvfs fails and the figures keep their defaults.
    if (type == kKindFixed) {
      struct statvfs vs {};
      if (::statvfs(m.mountPoint.c_str(), &vs) == 0) {
        t.capacity = static_cast<uint64_t>(vs.f_blocks) * vs.f_frsize;
        const uint64_t freeBytes = static_cast<uint64_t>(vs.f_bfree) * vs.f_frsize;
        // Used space is capacity minus free blocks, clamped at 0 so an unexpected free count
        // cannot wrap around.
        t.used = t.capacity >= freeBytes ? t.capacity - freeBytes : 0;
      }
      t.selected = 1;
    }
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace kensora::platform
