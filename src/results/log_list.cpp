/*
 * Lists the log files of a folder for the two log list dialogs. ListFiles reads the folder with
 * opendir/readdir and keeps regular files whose upper-cased name ends with the extension. It
 * decodes the search-ID part of each name into a display time, formats the size, and sorts by
 * upper-cased name. Search logs keep every .PLG file; event logs keep only .TXT files whose whole
 * base name decodes.
 */
#include "results/log_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "results/date_time.h"
#include "results/search_id.h"
#include "text/ascii.h"

namespace kensora::results {

namespace {

using text::AsciiUpper;

// Regular files of the folder whose upper-cased name ends with `ext`.
std::vector<LogListEntry> ListFiles(const std::string& folder, const std::string& ext,
                                    bool onlyIds, bool ascending) {
  std::vector<LogListEntry> rows;
  std::string dir = folder;
  // An empty folder path gives no rows, as does a folder opendir cannot open.
  if (dir.empty()) return rows;
  if (dir.back() != '/') dir += '/';
  DIR* d = ::opendir(dir.c_str());
  if (!d) return rows;
  while (const dirent* e = ::readdir(d)) {
    const std::string fileName = e->d_name;
    const std::string upper = AsciiUpper(fileName);
    // The name must be longer than the extension, so a file named only ".PLG" is skipped.
    if (upper.size() <= ext.size() || upper.compare(upper.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    struct stat st {};
    // stat follows links; folders and anything else that is not a regular file are skipped.
    if (::stat((dir + fileName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    LogListEntry row;
    row.name = upper.substr(0, upper.size() - ext.size());
    row.fileName = fileName;
    // Search logs decode only the first 14 characters, so a name with extra text after the ID
    // still gets a time.
    const auto decoded = onlyIds ? DecodeSearchId(row.name) : DecodeSearchId(row.name.substr(0, 14));
    if (onlyIds && !decoded) continue;
    row.time = decoded ? FormatListDate(*decoded) : std::string();
    row.size = FormatKiloSize(static_cast<unsigned long long>(st.st_size));
    rows.push_back(std::move(row));
  }
  ::closedir(d);
  // Sorting compares the upper-cased names, so letter case on disk does not affect the order.
  std::sort(rows.begin(), rows.end(), [ascending](const LogListEntry& a, const LogListEntry& b) {
    return ascending ? a.name < b.name : a.name > b.name;
  });
  return rows;
}

}  // namespace

std::string FormatKiloSize(unsigned long long bytes) {
  // Adding 999 rounds up: 1001 bytes give "2 K", 1000 give "1 K".
  return FormatThousands(static_cast<std::int64_t>((bytes + 999) / 1000)) + " K";
}

std::vector<LogListEntry> ListSearchLogs(const std::string& folder, bool ascending) {
  return ListFiles(folder, ".PLG", false, ascending);
}

std::vector<LogListEntry> ListEventLogs(const std::string& folder, bool ascending) {
  return ListFiles(folder, ".TXT", true, ascending);
}

}  // namespace kensora::results
