#include "detect/fast_literals.h"

#include <dirent.h>
#include <fcntl.h>
#include <hs/hs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>

#include "text/checksum64.h"

namespace kensora::detect {
namespace {

// ---- Cache of compiled literal databases ----------------------------------------
//
// File "<key as hex>.hsdb": a header of kHeaderSize bytes, the input the database
// was compiled from, then the database as hs_serialize_database wrote it.
//   0  magic "KSLITDB\0"
//   8  format version (u32, little endian), then 4 zero bytes
//  16  key: two 64-bit checksums (seeds 1 and 2) of the input
//  32  input length (u64), then 8 zero bytes
//  48  payload length (u64, little endian)
//  56  checksum of the payload (u64, text::Checksum64), then 24 zero bytes
//  88  input (see CompileKey), compared in full with the literals asked for
//      before the file is used: a file whose key is the same by chance never
//      gives another list's database
//  ..  payload

constexpr char kMagic[8] = {'K', 'S', 'L', 'I', 'T', 'D', 'B', '\0'};
constexpr uint32_t kFormatVersion = 3;
constexpr std::size_t kHeaderSize = 88;
constexpr uint64_t kMaxPayload = 1ull << 30;
constexpr const char* kCacheSuffix = ".hsdb";
// Temporary files of writers that died are removed after this many seconds.
constexpr time_t kStaleTempSeconds = 600;

using Digest = std::array<uint8_t, 16>;
// Cache files are named by their key in hex; files of the earlier format (a
// 32-byte key) are still recognised so that they age out of the folder.
constexpr std::size_t kNameDigits = 2 * sizeof(Digest);
constexpr std::size_t kOldNameDigits = 64;

void PutU32(std::string& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  out.append(b, 4);
}
void PutU64(std::string& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}
char* PutU32(char* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) *out++ = static_cast<char>(v >> (8 * k));
  return out;
}
char* PutU64(char* out, uint64_t v) { return PutU32(PutU32(out, static_cast<uint32_t>(v)), static_cast<uint32_t>(v >> 32)); }
uint64_t GetU64(const char* p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(p[k]);
  return v;
}
uint32_t GetU32(const char* p) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(p[k]);
  return v;
}

std::string Hex(const Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// The literals exactly as they go to the compiler.
struct CompileInput {
  std::vector<const char*> exprs;
  std::vector<std::size_t> lens;
  std::vector<unsigned> ids;
  std::vector<unsigned> flags;
  unsigned mode = HS_MODE_BLOCK;
};

// Everything that determines the compiled database, as bytes: the literals with
// their ids and flags, the mode, the library version and the platform the
// compiler targets (the host, whose CPU features select the matcher's code paths).
std::string CompileKey(const CompileInput& in) {
  std::string k("kensora literal database");
  k.push_back('\0');
  PutU32(k, kFormatVersion);
  k += hs_version();
  k.push_back('\0');
  hs_platform_info_t platform{};
  if (hs_populate_platform(&platform) == HS_SUCCESS) {
    PutU64(k, platform.tune);
    PutU64(k, platform.cpu_features);
    PutU64(k, platform.reserved1);
    PutU64(k, platform.reserved2);
  } else {
    k += "no platform";
  }
  PutU32(k, static_cast<uint32_t>(sizeof(void*)));
  PutU32(k, in.mode);
  PutU64(k, in.exprs.size());
  std::size_t total = k.size();
  for (std::size_t len : in.lens) total += 16 + len;
  std::size_t at = k.size();
  k.resize(total);
  char* out = k.data() + at;
  for (std::size_t i = 0; i < in.exprs.size(); ++i) {
    out = PutU32(out, in.ids[i]);
    out = PutU32(out, in.flags[i]);
    out = PutU64(out, in.lens[i]);
    std::memcpy(out, in.exprs[i], in.lens[i]);
    out += in.lens[i];
  }
  return k;
}

// The file key of an input: two checksums of it with different seeds.
Digest CacheKey(std::string_view input) {
  Digest d{};
  const uint64_t a = text::Checksum64(input, 1), b = text::Checksum64(input, 2);
  for (int k = 0; k < 8; ++k) {
    d[static_cast<std::size_t>(k)] = static_cast<uint8_t>(a >> (8 * k));
    d[static_cast<std::size_t>(k + 8)] = static_cast<uint8_t>(b >> (8 * k));
  }
  return d;
}

// True when exactly `size` bytes were read (no more are checked for: the size came
// from fstat and a grown file fails the length check of the header).
bool ReadAll(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The database of cache file `path` when it is this key's, else nullptr.
hs_database_t* LoadCached(const std::string& path, const Digest& key, std::string_view input) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Only a regular file this user wrote: the database drives the matcher's reads.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                  static_cast<uint64_t>(st.st_size) > kHeaderSize &&
                  static_cast<uint64_t>(st.st_size) <= kHeaderSize + input.size() + kMaxPayload;
  const std::size_t size = ok ? static_cast<std::size_t>(st.st_size) : 0;
  // Read, not mapped: a file cut short by someone else meanwhile must not fault.
  std::unique_ptr<char[]> bytes(ok ? new (std::nothrow) char[size] : nullptr);
  const bool read = bytes != nullptr && ReadAll(fd, bytes.get(), size);
  ::close(fd);
  if (!read) return nullptr;
  const char* h = bytes.get();
  hs_database_t* db = nullptr;
  const char zeros[24] = {};
  if (std::memcmp(h, kMagic, sizeof kMagic) == 0 && GetU32(h + 8) == kFormatVersion &&
      GetU32(h + 12) == 0 && std::memcmp(h + 16, key.data(), key.size()) == 0 &&
      GetU64(h + 32) == input.size() && GetU64(h + 40) == 0 &&
      size - kHeaderSize > input.size() && GetU64(h + 48) == size - kHeaderSize - input.size() &&
      std::memcmp(h + kHeaderSize, input.data(), input.size()) == 0) {
    const std::string_view payload(h + kHeaderSize + input.size(), size - kHeaderSize - input.size());
    if (GetU64(h + 56) != text::Checksum64(payload) || std::memcmp(h + 64, zeros, sizeof zeros) != 0 ||
        hs_deserialize_database(payload.data(), payload.size(), &db) != HS_SUCCESS) {
      db = nullptr;
    }
  }
  // Recently used: kept longest.
  if (db != nullptr) ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  return db;
}

// Keeps the newest kMaxLiteralCacheFiles cache files and removes stale temporary files.
void PruneCache(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::pair<struct timespec, std::string>> files;
  const time_t now = ::time(nullptr);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    bool cacheFile = false, tempFile = false;
    for (const std::size_t digits : {kNameDigits, kOldNameDigits}) {
      cacheFile |= name.size() == digits + std::strlen(kCacheSuffix) &&
                   name.compare(digits, std::string::npos, kCacheSuffix) == 0;
      tempFile |= name.size() > digits + 2 && name[0] == '.' && name.find(kCacheSuffix) == digits + 1;
    }
    if (!cacheFile && !tempFile) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (tempFile) {
      if (now - st.st_mtime > kStaleTempSeconds) ::unlink(path.c_str());
      continue;
    }
    files.emplace_back(st.st_mtim, path);
  }
  ::closedir(dir);
  if (files.size() <= kMaxLiteralCacheFiles) return;
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec
                                            : a.first.tv_nsec > b.first.tv_nsec;
  });
  for (std::size_t i = kMaxLiteralCacheFiles; i < files.size(); ++i) ::unlink(files[i].second.c_str());
}

// Writes `db` as this key's cache file: to a temporary name in the folder, then
// renamed, so readers see a whole file or none.
void StoreCached(const std::string& folder, const std::string& path, const Digest& key,
                 std::string_view input, const hs_database_t* db) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  char* serialized = nullptr;
  std::size_t length = 0;
  if (hs_serialize_database(db, &serialized, &length) != HS_SUCCESS || serialized == nullptr) return;
  const std::string_view payload(serialized, length);
  std::string header(kMagic, sizeof kMagic);
  PutU32(header, kFormatVersion);
  PutU32(header, 0);
  header.append(reinterpret_cast<const char*>(key.data()), key.size());
  PutU64(header, input.size());
  PutU64(header, 0);
  PutU64(header, length);
  PutU64(header, text::Checksum64(payload));
  header.append(24, '\0');

  std::string temp = folder + "/." + Hex(key) + kCacheSuffix + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd >= 0) {
    const bool written = WriteAll(fd, header.data(), header.size()) &&
                         WriteAll(fd, input.data(), input.size()) &&
                         WriteAll(fd, payload.data(), payload.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
  }
  std::free(serialized);
  PruneCache(folder);
}

// The compiled database for these literals: from the cache folder when it holds this
// key's file, else compiled (and stored there when a folder is given). nullptr when
// the compiler refuses the set.
hs_database_t* CompileOrLoad(const CompileInput& in, std::string_view cacheFolder, bool& fromCache) {
  fromCache = false;
  std::string folder(cacheFolder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  Digest key{};
  std::string path, input;
  if (!folder.empty()) {
    input = CompileKey(in);
    key = CacheKey(input);
    path = folder + "/" + Hex(key) + kCacheSuffix;
    if (hs_database_t* db = LoadCached(path, key, input)) {
      fromCache = true;
      return db;
    }
  }
  hs_compile_error_t* error = nullptr;
  hs_database_t* db = nullptr;
  if (hs_compile_lit_multi(in.exprs.data(), in.flags.data(), in.ids.data(), in.lens.data(),
                           static_cast<unsigned>(in.exprs.size()), in.mode, nullptr, &db,
                           &error) != HS_SUCCESS) {
    if (error != nullptr) hs_free_compile_error(error);
    return nullptr;
  }
  if (!folder.empty()) StoreCached(folder, path, key, input, db);
  return db;
}

}  // namespace

LiteralSet::LiteralSet(std::vector<std::string> patterns, std::vector<uint32_t> ids,
                       std::string_view cacheFolder) {
  for (std::size_t i = 0; i < patterns.size() && i < ids.size(); ++i) {
    if (patterns[i].empty()) continue;
    patterns_.push_back(std::move(patterns[i]));
    ids_.push_back(ids[i]);
  }
  if (patterns_.empty()) return;
  std::vector<const char*> exprs;
  std::vector<std::size_t> lens;
  std::vector<unsigned> hsIds;  // index into patterns_
  leadingZeros_.assign(patterns_.size(), 0);
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    const std::string& p = patterns_[i];
    if (p.size() == 1) {
      single_.push_back(i);
      continue;
    }
    const std::size_t zeros = p.find_first_not_of('\0');
    if (zeros == std::string::npos || p.size() - zeros < 2) {
      plain_.push_back(i);
      continue;
    }
    leadingZeros_[i] = static_cast<uint32_t>(zeros);
    exprs.push_back(p.data() + zeros);
    lens.push_back(p.size() - zeros);
    hsIds.push_back(static_cast<unsigned>(i));
  }
  if (exprs.empty()) return;
  // The matcher's patterns by their first two bytes (all have at least two),
  // for the search of the last bytes of a block.
  // Sorted by key, then by pattern index (a counting sort: hsIds ascend).
  auto keyOf = [this](unsigned i) {
    const std::string& p = patterns_[i];
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]));
  };
  std::vector<uint32_t> next(65536 + 1, 0);
  for (const unsigned i : hsIds) {
    ++next[keyOf(i) + 1u];
    longestMatcherPattern_ = std::max(longestMatcherPattern_, patterns_[i].size());
  }
  for (std::size_t k = 1; k < next.size(); ++k) next[k] += next[k - 1];
  tailFirst_.assign(257, 0);
  tailBits_.assign(65536 / 64, 0);
  tailKey_.resize(hsIds.size());
  tailPattern_.resize(hsIds.size());
  for (const unsigned i : hsIds) {
    const uint16_t key = keyOf(i);
    const uint32_t at = next[key]++;
    ++tailFirst_[(key >> 8) + 1u];
    tailBits_[key / 64] |= uint64_t{1} << (key % 64);
    tailKey_[at] = key;
    tailPattern_[at] = i;
  }
  for (std::size_t k = 1; k < tailFirst_.size(); ++k) tailFirst_[k] += tailFirst_[k - 1];
  const bool cacheable = exprs.size() >= kMinCachedPatterns;
  // Filler literals bring a small set up to the size the library handles well;
  // their matches are ignored.
  std::vector<std::string> filler;
  for (std::size_t k = exprs.size(); k < kMinMatcherPatterns; ++k) {
    filler.push_back(std::string("\xff\xfe\xfd\xfc", 4) + static_cast<char>(k) + "\x01\x02\x03");
  }
  for (std::size_t k = 0; k < filler.size(); ++k) {
    exprs.push_back(filler[k].data());
    lens.push_back(filler[k].size());
    hsIds.push_back(static_cast<unsigned>(patterns_.size() + k));
  }
  CompileInput in;
  in.exprs = std::move(exprs);
  in.lens = std::move(lens);
  in.ids = std::move(hsIds);
  in.flags.assign(in.exprs.size(), 0);
  // nullptr: plain byte searches give the same occurrences, only slower.
  db_ = CompileOrLoad(in, cacheable ? cacheFolder : std::string_view(), fromCache_);
}

void LiteralSet::ScanTail(std::string_view hay, std::size_t tailFrom, LiteralHit hit,
                          void* context) const {
  if (tailPattern_.empty() || hay.size() < 2) return;
  // An occurrence of length n that ends after tailFrom starts after tailFrom - n.
  const std::size_t first = tailFrom + 1 > longestMatcherPattern_ ? tailFrom + 1 - longestMatcherPattern_ : 0;
  for (std::size_t at = first; at + 1 < hay.size(); ++at) {
    const uint16_t key =
        static_cast<uint16_t>(static_cast<uint8_t>(hay[at]) << 8 | static_cast<uint8_t>(hay[at + 1]));
    if (((tailBits_[key / 64] >> (key % 64)) & 1u) == 0) continue;
    const uint16_t* const keys = tailKey_.data();
    const uint16_t* const last = keys + tailFirst_[(key >> 8) + 1u];
    const uint16_t* from = std::lower_bound(keys + tailFirst_[key >> 8], last, key);
    for (std::size_t k = static_cast<std::size_t>(from - keys); k < tailKey_.size() && keys[k] == key; ++k) {
      const uint32_t i = tailPattern_[k];
      const std::string& p = patterns_[i];
      const std::size_t stop = at + p.size();
      if (stop <= tailFrom || stop > hay.size()) continue;
      if (std::memcmp(hay.data() + at + 2, p.data() + 2, p.size() - 2) == 0) hit(context, ids_[i], stop);
    }
  }
}

LiteralSet::~LiteralSet() {
  if (db_ != nullptr) hs_free_database(db_);
}

std::shared_ptr<const LiteralSet> LiteralSet::Shared(const std::vector<std::string>& patterns,
                                                     const std::vector<uint32_t>& ids,
                                                     std::string_view cacheFolder) {
  // An entry is compared with the set's own patterns and ids (the input as the
  // constructor keeps it), so the word lists are not held a second time.
  struct Entry {
    std::size_t hash;
    std::shared_ptr<const LiteralSet> set;
  };
  static std::mutex mutex;
  static std::vector<Entry> cache;
  static constexpr std::size_t kCacheEntries = 8;

  const std::size_t n = std::min(patterns.size(), ids.size());
  std::size_t hash = 0, kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (patterns[i].empty()) continue;
    hash = hash * 1000003u ^ std::hash<std::string>{}(patterns[i]);
    hash = hash * 1000003u ^ ids[i];
    ++kept;
  }
  auto same = [&](const LiteralSet& set) {
    if (set.Patterns().size() != kept) return false;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (patterns[i].empty()) continue;
      if (set.Ids()[k] != ids[i] || set.Patterns()[k] != patterns[i]) return false;
      ++k;
    }
    return true;
  };
  std::lock_guard<std::mutex> lock(mutex);
  for (const Entry& e : cache) {
    if (e.hash == hash && same(*e.set)) return e.set;
  }
  auto set = std::make_shared<const LiteralSet>(patterns, ids, cacheFolder);
  if (cache.size() >= kCacheEntries) cache.erase(cache.begin());
  cache.push_back(Entry{hash, set});
  return set;
}

LiteralScanner::~LiteralScanner() {
  if (scratch_ != nullptr) hs_free_scratch(scratch_);
}

void LiteralScanner::Prepare(const LiteralSet& set) {
  if (set.Database() == nullptr) return;
  hs_scratch_t* s = scratch_;
  if (hs_alloc_scratch(set.Database(), &s) == HS_SUCCESS) scratch_ = s;
}

namespace {

struct HsContext {
  const uint32_t* ids;    // the set's ids by pattern index
  const uint32_t* zeros;  // leading zero bytes by pattern index
  std::size_t count;      // patterns (higher indices are filler literals)
  const LiteralSet* set;
  std::string_view hay;
  LiteralHit hit;
  void* context;
  std::size_t tailFrom;  // occurrences ending after this are ScanTail's
};

int OnMatch(unsigned index, unsigned long long /*from*/, unsigned long long to,
            unsigned /*flags*/, void* ctx) {
  const auto* c = static_cast<const HsContext*>(ctx);
  const std::size_t end = static_cast<std::size_t>(to);
  if (index >= c->count || end > c->tailFrom) return 0;  // a filler literal, or ScanTail's
  // The pattern text is only read for the rare patterns with leading zero
  // bytes: touching it for every hit costs a cache miss per hit.
  if (const uint32_t zeros = c->zeros[index]; zeros > 0) {
    const std::size_t len = c->set->Patterns()[index].size();
    if (end < len) return 0;
    for (std::size_t k = end - len; k < end - len + zeros; ++k) {
      if (c->hay[k] != '\0') return 0;
    }
  }
  c->hit(c->context, c->ids[index], end);
  return 0;
}

void ScanSingleBytes(const LiteralSet& set, std::string_view hay, LiteralHit hit, void* context) {
  const std::vector<std::size_t>& single = set.SingleBytePatterns();
  if (single.empty()) return;
  if (single.size() <= 4) {  // the usual case: "@" and a digit or two
    for (std::size_t i : single) {
      const char c = set.Patterns()[i][0];
      const uint32_t id = set.Ids()[i];
      const char* p = hay.data();
      const char* end = hay.data() + hay.size();
      while (p < end) {
        const void* f = std::memchr(p, c, static_cast<std::size_t>(end - p));
        if (f == nullptr) break;
        p = static_cast<const char*>(f);
        hit(context, id, static_cast<std::size_t>(p - hay.data()) + 1);
        ++p;
      }
    }
    return;
  }
  // Byte -> the one-byte patterns it is (a set may hold a byte under several ids).
  std::array<std::vector<uint32_t>, 256> table;
  for (std::size_t i : single) table[static_cast<uint8_t>(set.Patterns()[i][0])].push_back(set.Ids()[i]);
  for (std::size_t k = 0; k < hay.size(); ++k) {
    for (uint32_t id : table[static_cast<uint8_t>(hay[k])]) hit(context, id, k + 1);
  }
}

void ScanOne(const std::string& p, uint32_t id, std::string_view hay, LiteralHit hit,
             void* context) {
  std::size_t from = 0;
  while (from + p.size() <= hay.size()) {
    const void* f = memmem(hay.data() + from, hay.size() - from, p.data(), p.size());
    if (f == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(f) - hay.data());
    hit(context, id, at + p.size());
    from = at + 1;
  }
}

}  // namespace

bool LiteralScanner::Scan(const LiteralSet& set, std::string_view hay, LiteralHit hit,
                          void* context) {
  if (set.Empty() || hay.empty()) return true;
  if (set.Fallback() || hay.size() > 0xFFFFFFFFu) {
    ScanPlain(set, hay, hit, context);
    return true;
  }
  if (set.Database() != nullptr) {
    // The matcher gets the whole block (it would lose occurrences at the end of
    // a shorter one too); the last bytes are searched apart.
    const std::size_t tailFrom = hay.size() > LiteralSet::kTailBytes ? hay.size() - LiteralSet::kTailBytes : 0;
    if (tailFrom > 0) {
      if (scratch_ == nullptr) return false;
      const HsContext c{set.Ids().data(), set.LeadingZerosData(), set.Patterns().size(), &set, hay, hit,
                        context, tailFrom};
      if (hs_scan(set.Database(), hay.data(), static_cast<unsigned>(hay.size()), 0, scratch_,
                  OnMatch, const_cast<HsContext*>(&c)) != HS_SUCCESS) {
        return false;
      }
    }
    set.ScanTail(hay, tailFrom, hit, context);
  }
  for (std::size_t i : set.PlainPatterns()) ScanOne(set.Patterns()[i], set.Ids()[i], hay, hit, context);
  ScanSingleBytes(set, hay, hit, context);
  return true;
}

void LiteralScanner::ScanPlain(const LiteralSet& set, std::string_view hay, LiteralHit hit,
                               void* context) {
  const std::vector<std::string>& patterns = set.Patterns();
  for (std::size_t i = 0; i < patterns.size(); ++i) ScanOne(patterns[i], set.Ids()[i], hay, hit, context);
}

}  // namespace kensora::detect
