// The run index of a quick-search database kept in a file beside it ("<database>-index"),
// so that the next search over the same records reads them at once instead of stepping
// through every row. The file holds the database file's identity when it was written:
// it is used only while the database file is exactly that (same device, inode, size,
// times and header, whose change counter moves with every committed write), and only
// whole (its size and checksum).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scan/quick_log.h"

namespace kensora::scan {

// The index file of a database.
std::string QuickIndexFilePath(const std::string& databasePath);

// The database file's identity: device, inode, size, modification and change times and
// its 100-byte header. Empty when the file cannot be read, is no database, or keeps a
// write-ahead log (whose commits leave the file itself as it was).
std::string QuickDatabaseKey(const std::string& databasePath);

// Writes `entries` (offsets and lengths into `paths`; only live ones are written) under
// `key`, through a temporary file renamed over the old one. False when not written.
bool WriteQuickIndexFile(const std::string& databasePath, std::string_view key,
                         const std::vector<QuickLog::IndexEntry>& entries, std::string_view paths);

// True when the index file was written under `key` (its beginning alone is read).
bool QuickIndexFileHasKey(const std::string& databasePath, std::string_view key);

// Reads the index file when it was written under `key` and is whole: the entries with
// their offsets and lengths into `paths` (hash not set). False: nothing usable.
bool ReadQuickIndexFile(const std::string& databasePath, std::string_view key, std::string& paths,
                        std::vector<QuickLog::IndexEntry>& entries);

}  // namespace kensora::scan
