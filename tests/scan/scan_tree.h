// Temporary trees for walk tests: a fresh folder with helpers to make files in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kensora::testing {

// Owns one uniquely named folder under the system temp directory for as long as the object lives;
// copying is deleted so that only one instance ever removes the folder.
class TempTree {
 public:
  TempTree() {
    // mkdtemp replaces the six X characters in place, so the string itself serves as the writable
    // buffer; if it fails, the test process aborts rather than run without a folder.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kensora-walk-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempTree() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // Before removal, owner read, write and execute are added to every entry, so folders a test
      // made unreadable (chmod 0) can be listed and emptied; all errors go to ec, so the
      // destructor never throws.
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& path() const { return path_; }
  // Joins with a plain slash and no normalisation: tree / "d/a.txt" gives "<path>/d/a.txt".
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes a file (creating its folders) and returns its full path.
  std::string Write(const std::string& rel, const std::string& content) const {
    const std::string full = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // when Write returns; binary mode keeps the bytes, such as CP932 text, unchanged.
    std::ofstream(full, std::ios::binary) << content;
    return full;
  }
  std::string Folder(const std::string& rel) const {
    const std::string full = *this / rel;
    std::filesystem::create_directories(full);
    return full;
  }

 private:
  std::string path_;
};

}  // namespace kensora::testing
