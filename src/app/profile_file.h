// Private profile files ("INI" files) read and written as Windows does it.
//
// Files are code page 932 text: "[section]" lines and "key=value" lines. Section and
// key names are compared case-insensitively, blanks and tabs around names and values
// are ignored, the first matching section and the first matching key in it win, and
// a value enclosed in one pair of double or single quotes loses the quotes when
// read. Writing changes only the affected line: comments (";" lines), unknown lines,
// their order and their line ends stay as they were; new lines end in CR LF; a
// missing file or section is created. A write that changes nothing leaves the file
// untouched; a changed file is written beside, flushed and renamed over the old one
// (app/replace_file.h), so that a failed write never leaves it half written.
//
// Names and values are UTF-8 in the interface and code page 932 in the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/status.h"

namespace kensora::app {

// The value of key in section, at most 1023 bytes in code page 932, cut at the first
// NUL; empty when the file, section or key is missing.
std::string GetProfileString(const std::string& file, std::string_view section,
                             std::string_view key);

// Sets key=value in section. CR and LF in the value become blanks (a value cannot
// start another line). False when the file cannot be written or a name cannot be
// held by the format (empty, or holding "=", "]", CR or LF where they would change
// the layout).
bool WriteProfileString(const std::string& file, std::string_view section,
                        std::string_view key, std::string_view value);

// Removes the first matching key line of the section.
bool DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key);

// Removes the first matching section with all its lines.
bool DeleteProfileSection(const std::string& file, std::string_view section);

// One change of a batch: set a value, remove a key, or remove a section (key and value
// unused).
struct ProfileChange {
  enum class Kind { Set, DeleteKey, DeleteSection };
  Kind kind = Kind::Set;
  std::string section, key, value;
};

// The changes to one file, applied in order.
struct ProfileFileChanges {
  std::string file;
  std::vector<ProfileChange> changes;
};

// Applies every change to its file in memory and writes each changed file once. All new
// contents are written and flushed beside their files before the first is renamed, so a
// failure (a full disk, a file that is not text, a name the format cannot hold) writes
// nothing and the status says which file failed and why. A file whose content does not
// change is not touched.
Status WriteProfileFiles(const std::vector<ProfileFileChanges>& files);

// The file's bytes as DeleteProfileSection would leave them, without writing anything;
// empty when the file cannot be read. For a caller that replaces a section whole in one
// write.
std::optional<std::string> ProfileBytesWithoutSection(const std::string& file,
                                                      std::string_view section);

// Every key and value of the first matching section in file order (values as read).
std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& file,
                                                                   std::string_view section);

// A profile file read once into memory, for many look-ups: one read per operation
// instead of one per key. Look-ups give what GetProfileString and GetProfileSection
// give for the file as it was when read.
class ProfileSnapshot {
 public:
  enum class Status {
    Ok,        // read (an empty file too)
    Missing,   // no such file: every value is empty
    NotText,   // not code page 932 or UTF-8 text (binary garbage, UTF-16); read as
               // GetProfileString reads it, for callers that still want the values
    Unreadable // not a regular file, too large, or cannot be opened: values empty
  };

  explicit ProfileSnapshot(const std::string& file);

  Status status() const { return status_; }
  const std::string& file() const { return file_; }

  std::string Get(std::string_view section, std::string_view key) const;
  // Whether the section (its first occurrence, as the writers find it) holds the key,
  // with any value; and whether the file holds the section.
  bool Has(std::string_view section, std::string_view key) const;
  bool Has(std::string_view section) const;
  std::vector<std::pair<std::string, std::string>> Section(std::string_view section) const;

 private:
  struct Entries {
    std::vector<std::pair<std::string, std::string>> ordered;  // key, value in file order
    std::unordered_map<std::string, std::size_t> index;        // folded key -> first entry
  };
  const Entries* Find(std::string_view section) const;

  std::string file_;
  Status status_ = Status::Missing;
  std::unordered_map<std::string, Entries> sections_;  // folded name -> first section
};

// What kind of file a profile path holds (Missing, Ok for a regular text file, NotText,
// Unreadable), so that a caller can leave a damaged settings file as it is.
ProfileSnapshot::Status ProfileFileStatus(const std::string& file);

}  // namespace kensora::app
