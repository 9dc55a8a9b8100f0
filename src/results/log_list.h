// The rows of the search history log list (KVFMLOGS) and the event log list (KVFMEVLG):
// which files of a folder are listed and how. The dialogs themselves are windows.
#pragma once

#include <string>
#include <vector>

namespace kensora::results {

struct LogListEntry {
  std::string name;      // file name upper-cased, without its extension
  std::string fileName;  // the file's name as it is on disk
  std::string time;      // decoded search time "yyyy年mm月dd日 hh時nn分ss秒", or empty
  std::string size;      // size in units of 1,000 bytes rounded up, "#,##0" + " K"
};

// "*.PLG" files of a folder: every log is listed; the time column is empty when the first
// 14 characters of the name do not decode as a search ID. Sorted by name, descending
// unless `ascending`. A folder that does not exist gives no rows.
std::vector<LogListEntry> ListSearchLogs(const std::string& folder, bool ascending = false);

// "*.TXT" files of a folder whose name decodes as a search ID (other files are not listed).
std::vector<LogListEntry> ListEventLogs(const std::string& folder, bool ascending = false);

// Size in units of 1,000 bytes rounded up: 1 -> "1 K", 1500 -> "2 K", 0 -> "0 K".
std::string FormatKiloSize(unsigned long long bytes);

}  // namespace kensora::results
