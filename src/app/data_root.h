// The data root (the application folder of the original program, KVMDATEX) and its
// work-folder tree.
//
// The data root is chosen at start (--home, else $KENSORA_HOME, else
// $XDG_DATA_HOME/kensora, else ~/.local/share/kensora) and kept in the application
// context; every settings, list and work file lives under it, and every function that
// reaches one of them is given the root. Folder paths carry a trailing "/".
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kensora::app {

// Picks the data root: homeOption when not empty, else the environment as above.
// Empty when no home folder can be found.
std::string ChooseDataRoot(std::string_view homeOption);

// One data root, held with its trailing "/". Empty: none, so that settings read as
// empty texts, writes change nothing and no temporary file can be made.
class DataRoot {
 public:
  DataRoot() = default;
  // "/" is appended when missing.
  explicit DataRoot(std::string_view path);

  const std::string& Path() const { return path_; }
  bool Empty() const { return path_.empty(); }

  // Root + name, e.g. WorkFolder("LOG/") -> "<root>LOG/".
  std::string WorkFolder(std::string_view name) const { return path_ + std::string(name); }
  // The two work areas, held without a trailing "/": removed at start, after every
  // search and at program end; created on demand by their users.
  std::string WorkTempArea() const { return path_ + "WORK/TEMP"; }     // <root>WORK/TEMP
  std::string ExtractTempArea() const { return path_ + "EXTRACT/TEMP"; }  // <root>EXTRACT/TEMP

 private:
  std::string path_;
};

// Work folders created at start, in creation order (names as appended to the root).
inline constexpr std::array<const char*, 11> kWorkFolders{
    "SYSTEM/", "USERDIC/", "LOG/", "EVENTLOG/", "WORK/", "INST/",
    "EXTRACT/", "MOVE/", "PATTERN/", "SAVEDATA/", "QUICKLOG/"};

// Settings and list file names directly in the data root.
inline constexpr const char* kMainIniName = "KENSORA.INI";

// Creates the missing work folders in order and "KENSORA.INI" when missing (empty).
// False when any of them cannot be created (a data root that cannot be written).
bool CreateWorkFolders(const DataRoot& root);

// Removes both work areas (WORK/TEMP first).
void RemoveWorkAreas(const DataRoot& root);

}  // namespace kensora::app
