// Folder and temporary-file helpers used across the program (KVMDFILE, KVMDFLDR).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/data_root.h"

namespace kensora::app {

// 0 when nothing of that name exists, 1 for an existing file (anything that is not
// a folder), 2 for an existing folder.
int GetPathKind(std::string_view path);

// Reads a whole regular file (never a FIFO or device, which could block) of at most
// maxBytes. False when it cannot be read or is larger; `missing` (when given) tells
// whether nothing of that name exists.
bool ReadRegularFile(const std::string& path, std::string& bytes, std::uint64_t maxBytes,
                     bool* missing = nullptr);

// Deletes a folder with its content, or a file, silently; symbolic links inside are
// removed, never followed. Whether the deletion succeeded is not examined (test the
// path afterwards); false only when the operation itself failed unexpectedly.
bool DeleteFolderSilently(std::string_view path);

// Creates a new, empty file "sor*.tmp" (mode 0600) in the WORK/ folder of root and
// returns its full path; empty text on failure or when root is empty.
std::string MakeTempFileName(const DataRoot& root);

// Deletes every "sor*.tmp" file of the WORK/ folder of root, one by one; stops with
// false at the first one that cannot be deleted.
bool ClearTempFiles(const DataRoot& root);

// Whether bytes are text the program's own files can hold: code page 932 or UTF-8,
// with no control bytes other than tab, CR, LF and the old end-of-file mark (0x1A).
// Binary garbage and UTF-16 (NUL bytes, byte-order mark) are not.
bool IsPlainText(std::string_view bytes);

// Special folders by keyword: "PERSONAL" (documents), "DESKTOP", "APPDATA" (home),
// "DOC" (/home), "PROGRAM_FILES" (/opt), "WINDOWS" (/etc). Empty for any other
// keyword or when the folder cannot be found.
std::string GetSpecialFolder(std::string_view keyword);

}  // namespace kensora::app
