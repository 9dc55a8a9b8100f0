/*
 * Saves a quick-search database's run index to a side file next to it and loads it back, tied to
 * the database file it was built from. QuickDatabaseKey turns the database's device, inode, size,
 * modification and change times and its 100-byte SQLite header into a key; WriteQuickIndexFile
 * writes magic, key, entry count and path bytes, one 40-byte record per live entry, the paths in
 * entry order and a checksum of all before it, into a temporary file renamed into place.
 * ReadQuickIndexFile and QuickIndexFileHasKey take the file only when its key equals the caller's,
 * so any change to the database that alters the key leaves the side file unused. An empty key
 * makes every writer and reader return false.
 */
#include "scan/quick_index_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "text/checksum64.h"
#include "text/le_bytes.h"

namespace kensora::scan {
namespace {

constexpr char kMagic[8] = {'K', 'Q', 'I', 'D', 'X', '0', '1', '\n'};
constexpr std::size_t kHeaderBytes = 100;  // the database's own header
constexpr std::size_t kEntryBytes = 40;
// rowid, modified, created, size (8 each), path length (4), status (2), which of the
// times and size are set (1), a zero byte.
constexpr uint8_t kHasModified = 1, kHasCreated = 2, kHasSize = 4;
// Far above the records an index holds (QuickLog::kMaxIndexedRecords and its paths).
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 32;

// pread reads at `at` without moving the file offset; a zero return (end of file before `size`
// bytes) fails, so a file cut short is never taken as whole.
bool ReadAll(int fd, char* out, std::size_t size, off_t at) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes from the current offset; EINTR retries, any other error or a zero write fails.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads of the entries, which are many: whole words on a little-endian host.
uint64_t Word64(const char* p) {
  // On a little-endian host the stored bytes are already the value; the branch is chosen at
  // compile time.
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return text::GetU64(p);
  }
}
uint32_t Word32(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return text::GetU32(p);
  }
}

// The part of the file before its entries: magic, key and the two counts.
std::size_t LeadBytes(std::size_t keyBytes) { return sizeof kMagic + 4 + keyBytes + 16; }

}  // namespace

std::string QuickIndexFilePath(const std::string& databasePath) { return databasePath + "-index"; }

std::string QuickDatabaseKey(const std::string& databasePath) {
  const int fd = ::open(databasePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  struct stat st {};
  char header[kHeaderBytes];
  const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, header, sizeof header, 0);
  ::close(fd);
  // The 16 compared bytes are SQLite's header string with its terminating zero.
  if (!read || std::memcmp(header, "SQLite format 3", 16) != 0) return {};
  // Bytes 18 and 19: the file format versions, 2 for a write-ahead log.
  if (header[18] != 1 || header[19] != 1) return {};
  // A write, replacement or move of the database changes its size, times or inode and so the key.
  std::string key;
  for (const uint64_t v :
       {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
        static_cast<uint64_t>(st.st_mtim.tv_sec), static_cast<uint64_t>(st.st_mtim.tv_nsec),
        static_cast<uint64_t>(st.st_ctim.tv_sec), static_cast<uint64_t>(st.st_ctim.tv_nsec)}) {
    text::PutU64(key, v);
  }
  key.append(header, sizeof header);
  return key;
}

bool WriteQuickIndexFile(const std::string& databasePath, std::string_view key,
                         const std::vector<QuickLog::IndexEntry>& entries, std::string_view paths) {
  if (key.empty()) return false;
  uint64_t count = 0, pathBytes = 0;
  for (const QuickLog::IndexEntry& e : entries) {
    // Only live entries are written, and their paths packed back to back, so the offsets are
    // renumbered on reading.
    if (!e.live) continue;
    ++count;
    pathBytes += e.length;
  }
  std::string out;
  // The trailing 8 bytes hold the checksum.
  out.reserve(LeadBytes(key.size()) + count * kEntryBytes + pathBytes + 8);
  out.append(kMagic, sizeof kMagic);
  text::PutU32(out, static_cast<uint32_t>(key.size()));
  out.append(key);
  text::PutU64(out, count);
  text::PutU64(out, pathBytes);
  for (const QuickLog::IndexEntry& e : entries) {
    if (!e.live) continue;
    char b[kEntryBytes] = {};
    char* p = text::PutU64(b, static_cast<uint64_t>(e.rowid));
    p = text::PutU64(p, static_cast<uint64_t>(e.modified.value_or(0)));
    p = text::PutU64(p, static_cast<uint64_t>(e.created.value_or(0)));
    p = text::PutU64(p, static_cast<uint64_t>(e.size.value_or(0)));
    p = text::PutU32(p, e.length);
    *p++ = static_cast<char>(static_cast<uint16_t>(e.status) & 0xFF);
    *p++ = static_cast<char>(static_cast<uint16_t>(e.status) >> 8);
    *p = static_cast<char>((e.modified ? kHasModified : 0) | (e.created ? kHasCreated : 0) |
                           (e.size ? kHasSize : 0));
    out.append(b, sizeof b);
  }
  for (const QuickLog::IndexEntry& e : entries) {
    if (e.live) out.append(paths.substr(e.offset, e.length));
  }
  // The checksum covers every byte before it, key and paths included.
  text::PutU64(out, text::Checksum64(out));

  const std::string final = QuickIndexFilePath(databasePath);
  std::string temp = final + ".part-XXXXXX";
  // The temporary file lies in the final file's folder, so rename replaces the old index in one
  // step and a reader sees either the old file or the new one.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  const bool written = WriteAll(fd, out);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), final.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool QuickIndexFileHasKey(const std::string& databasePath, std::string_view key) {
  if (key.empty()) return false;
  const int fd = ::open(QuickIndexFilePath(databasePath).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Only magic, key length and key are read (the two counts are not); a shorter file fails the
  // read.
  std::string lead(LeadBytes(key.size()) - 16, '\0');
  const bool read = ReadAll(fd, lead.data(), lead.size(), 0);
  ::close(fd);
  return read && std::memcmp(lead.data(), kMagic, sizeof kMagic) == 0 &&
         text::GetU32(lead.data() + sizeof kMagic) == key.size() &&
         std::string_view(lead).substr(sizeof kMagic + 4) == key;
}

bool ReadQuickIndexFile(const std::string& databasePath, std::string_view key, std::string& paths,
                        std::vector<QuickLog::IndexEntry>& entries) {
  if (key.empty()) return false;
  const int fd = ::open(QuickIndexFilePath(databasePath).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  const std::size_t lead = LeadBytes(key.size());
  // At least the lead and the checksum, and at most kMaxFileBytes, which bounds the allocation
  // below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < lead + 8 ||
      static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    return false;
  }
  // Read whole into the heap (not mapped: a mapping's teardown costs more here than the
  // copy, and a file cut short by another program meanwhile is a short read, not a fault).
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  std::unique_ptr<char[]> bytes(new char[size]);
  const bool read = ReadAll(fd, bytes.get(), size, 0);
  ::close(fd);
  if (!read) return false;
  const char* const b = bytes.get();
  if (std::memcmp(b, kMagic, sizeof kMagic) != 0 || text::GetU32(b + sizeof kMagic) != key.size() ||
      std::string_view(b + sizeof kMagic + 4, key.size()) != key) {
    return false;
  }
  const uint64_t count = text::GetU64(b + lead - 16);
  const uint64_t pathBytes = text::GetU64(b + lead - 8);
  // Example: a 156-byte key, 2 entries and 30 path bytes must make a file of exactly 184 + 80 + 30
  // + 8 = 302 bytes, and its checksum must match.
  if (count > static_cast<uint64_t>(QuickLog::kMaxIndexedRecords) || pathBytes > UINT32_MAX ||
      lead + count * kEntryBytes + pathBytes + 8 != size ||
      text::GetU64(b + size - 8) != text::Checksum64(std::string_view(b, size - 8))) {
    return false;
  }
  // On a later false return `entries` holds a partial list while `paths` is left as it was.
  entries.clear();
  entries.reserve(static_cast<std::size_t>(count));
  uint64_t offset = 0;
  // The exact-size check above guarantees `count` records lie before the paths.
  for (const char* p = b + lead; entries.size() < count; p += kEntryBytes) {
    QuickLog::IndexEntry e;
    e.rowid = static_cast<int64_t>(Word64(p));
    const uint8_t has = static_cast<uint8_t>(p[38]);
    if (has & kHasModified) e.modified = static_cast<int64_t>(Word64(p + 8));
    if (has & kHasCreated) e.created = static_cast<int64_t>(Word64(p + 16));
    if (has & kHasSize) e.size = static_cast<int64_t>(Word64(p + 24));
    e.length = Word32(p + 32);
    e.status = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(p[36]) |
                                                          static_cast<uint8_t>(p[37]) << 8));
    e.offset = static_cast<uint32_t>(offset);
    offset += e.length;
    // The path lengths must add up exactly to `pathBytes`; a running sum past it rejects the file
    // at once.
    if (offset > pathBytes) return false;
    entries.push_back(e);
  }
  if (offset != pathBytes) return false;
  paths.assign(b + lead + count * kEntryBytes, static_cast<std::size_t>(pathBytes));
  return true;
}

}  // namespace kensora::scan
