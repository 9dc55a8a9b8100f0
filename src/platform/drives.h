// Drives and target kinds on Linux: the mount table stands in for the drive letters.
//
// The drive list is the set of mounted file systems of /proc/self/mountinfo, in mount
// order, one entry per mount point. The drive type codes are the classic ones:
// 0 undeterminable, 1 no root, 2 removable, 3 fixed, 4 network, 5 CD, 6 RAM;
// target paths add 9 folder, 10 file and 11 "could not be classified".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kensora {

// One row of a target table (drive list or file/folder targets).
struct SearchTarget {
  int16_t selected = 0;   // 1 = searched
  std::string path;       // exact bytes; compared upper-cased
  int16_t kindCode = 0;   // GetTargetKind code
  std::string kindText;
  uint64_t capacity = 0;  // drive list only
  uint64_t used = 0;      // drive list only
  uint64_t bytesSearched = 0;  // written by the walk
  uint64_t filesSearched = 0;
  std::string state;      // "検索中" / "処理済" during a run
  std::string source;     // mount source (the network "universal name")
};

namespace platform {

inline constexpr int16_t kKindUnknown = 0, kKindNoRoot = 1, kKindRemovable = 2, kKindFixed = 3,
                         kKindNetwork = 4, kKindCd = 5, kKindRam = 6, kKindFolder = 9,
                         kKindFile = 10, kKindError = 11;

struct MountEntry {
  std::string mountPoint;  // unescaped
  std::string fsType;
  std::string source;
  unsigned major = 0, minor = 0;
};

// Parses a mountinfo text (the format of /proc/self/mountinfo). Lines that do not parse
// are skipped. One entry per mount point, at the position of its first mount, holding
// the data of the last (visible) mount.
std::vector<MountEntry> ParseMountInfo(const std::string& text);
std::vector<MountEntry> ReadMountTable(const std::string& mountinfoPath = "/proc/self/mountinfo");

// Drive type code of a mounted file system; -1 for pseudo file systems that are never
// listed nor walked.
int DriveTypeOf(const MountEntry& m);

// True for file systems that are never walked (proc, sysfs, ...).
bool IsPseudoFileSystem(const std::string& fsType);

// The mount that holds the path (longest mount point that is a prefix); null when none.
const MountEntry* FindMountFor(const std::vector<MountEntry>& mounts, const std::string& absPath);

// Kind text of a code as a target list shows it (drive codes and 9/10/11).
std::string TargetKindText(int16_t code, bool network = false);
// Drive list text: "ローカル ディスク (/home)" and so on.
std::string DriveListText(int16_t code, const std::string& mountPoint, const std::string& source);

struct TargetKind {
  int16_t code = kKindError;
  std::string text;
};

// Classifies a target path: the mount point itself gives its drive code, anything else
// folder or file (by the file system, or by form when it does not exist).
TargetKind GetTargetKind(const std::string& path);
TargetKind GetTargetKind(const std::string& path, const std::vector<MountEntry>& mounts);

// The drive list: listed file systems in mount order; fixed drives get their sizes and
// are selected.
std::vector<SearchTarget> BuildDriveList();
std::vector<SearchTarget> BuildDriveList(const std::vector<MountEntry>& mounts);

}  // namespace platform
}  // namespace kensora
