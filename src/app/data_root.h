// The data root (the application folder of the original program, KVMDATEX) and its
// work-folder tree.
//
// The data root is chosen once at start (--home, else $KENSORA_HOME, else
// $XDG_DATA_HOME/kensora, else ~/.local/share/kensora) and set process-wide; every
// settings, list and work file lives under it. Folder paths carry a trailing "/".
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kensora::app {

// Picks the data root: homeOption when not empty, else the environment as above.
// Empty when no home folder can be found.
std::string ChooseDataRoot(std::string_view homeOption);

// Sets the process-wide data root ("/" is appended when missing). Set once at start;
// tests set it to a temporary folder.
void SetDataRoot(std::string_view root);
// The process-wide data root with its trailing "/", empty when not set.
std::string GetDataRoot();

// Work folders created at start, in creation order (names as appended to the root).
inline constexpr std::array<const char*, 11> kWorkFolders{
    "SYSTEM/", "USERDIC/", "LOG/", "EVENTLOG/", "WORK/", "INST/",
    "EXTRACT/", "MOVE/", "PATTERN/", "SAVEDATA/", "QUICKLOG/"};

// Data root + name, e.g. WorkFolder("LOG/") -> "<root>LOG/".
std::string WorkFolder(std::string_view name);
// The two work areas, held without a trailing "/": removed at start, after every
// search and at program end; created on demand by their users.
std::string WorkTempArea();     // <root>WORK/TEMP
std::string ExtractTempArea();  // <root>EXTRACT/TEMP

// Settings and list file names directly in the data root.
inline constexpr const char* kMainIniName = "KENSORA.INI";

// Creates the missing work folders in order and "KENSORA.INI" when missing (empty).
// False when any of them cannot be created (a data root that cannot be written).
bool CreateWorkFolders();

// Removes both work areas (WORK/TEMP first).
void RemoveWorkAreas();

}  // namespace kensora::app
