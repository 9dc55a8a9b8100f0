#include "detect/fast_literals.h"

#include <dirent.h>
#include <fcntl.h>
#include <hs/hs.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "text/checksum64.h"
#include "text/le_bytes.h"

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
// Payloads this large are checked on a helper thread while they are deserialised.
constexpr std::size_t kAsideBytes = std::size_t{1} << 20;
// Temporary files of writers that died are removed after this many seconds.
constexpr time_t kStaleTempSeconds = 600;

// Sets of this many patterns or more do parts of their start-up work on a helper
// thread; for smaller ones starting a thread costs more than it saves.
constexpr std::size_t kAsidePatterns = 4096;

// Runs `work` on a helper thread when `wanted` and one can be started, otherwise
// in Wait(); Wait() returns once it is done (so does the destructor).
class Aside {
 public:
  Aside(std::function<void()> work, bool wanted) : work_(std::move(work)) {
    if (!wanted) return;
    try {
      thread_ = std::thread(work_);
    } catch (const std::system_error&) {
    }
  }
  ~Aside() { Wait(); }
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  void Wait() {
    if (thread_.joinable()) {
      thread_.join();
    } else if (work_) {
      work_();
    }
    work_ = nullptr;
  }

 private:
  std::function<void()> work_;
  std::thread thread_;
};

using Digest = std::array<uint8_t, 16>;
// Cache files are named by their key in hex; files of the earlier format (a
// 32-byte key) are still recognised so that they age out of the folder.
constexpr std::size_t kNameDigits = 2 * sizeof(Digest);
constexpr std::size_t kOldNameDigits = 64;

using text::GetU32;
using text::GetU64;
using text::PutU32;
using text::PutU64;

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
    // The payload's checksum is taken beside its deserialisation (both only read
    // it); a database whose payload fails the checksum is dropped unused.
    uint64_t sum = 0;
    bool deserialized = false;
    {
      Aside check([&sum, payload] { sum = text::Checksum64(payload); }, payload.size() >= kAsideBytes);
      deserialized = std::memcmp(h + 64, zeros, sizeof zeros) == 0 &&
                     hs_deserialize_database(payload.data(), payload.size(), &db) == HS_SUCCESS;
    }
    if (!deserialized || GetU64(h + 56) != sum) {
      if (deserialized) hs_free_database(db);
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

// The first two bytes at p as one key (first byte high).
inline uint16_t PairKey(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]));
}

// The slot of a short pattern's first two bytes in LiteralSet's table.
inline std::size_t ShortSlotOf(uint16_t key) {
  return (static_cast<uint32_t>(key) * 0x9E37u >> 7) % 512u;
}

// The first slot to try for three bytes (first byte high) in a table of `size` slots.
inline std::size_t ThirdSlotOf(uint32_t key, std::size_t size) {
  return static_cast<std::size_t>(key * 0x9E3779B1u >> 8) & (size - 1);
}

// Two or three bytes, the first not zero. (Longer ones, such as the telephone
// prefixes in UTF-16LE, measured better in the matcher: their first two bytes
// are those of every digit of UTF-16LE text.)
bool IsShortPattern(const std::string& p) { return p.size() >= 2 && p.size() <= 3 && p[0] != '\0'; }

// Four bytes as a native-order word, and its hash: the hash's top bits pick
// the filter bit and the table slot.
inline uint32_t QuadWord(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
constexpr uint32_t kQuadMultiplier = 0x9E3779B1u;
inline uint32_t QuadHash(uint32_t word) { return word * kQuadMultiplier; }
// The filter is a blocked Bloom filter: the hash's top bits pick a 32-bit word
// of it, a second hash two bits in that word; four bytes pass when both are set.
constexpr uint32_t kQuadBitMultiplier = 0x85EBCA77u;
constexpr unsigned kQuadFilterWordBits = LiteralSet::kQuadFilterBits - 5;
inline uint32_t QuadFilterWord(uint32_t word) { return QuadHash(word) >> (32 - kQuadFilterWordBits); }
inline uint32_t QuadFilterBits(uint32_t word) {
  const uint32_t h = word * kQuadBitMultiplier;
  return 1u << (h >> 27) | 1u << ((h >> 22) & 31);
}

// Calls `hit` for each pattern of `index` that begins at `at` with first two
// bytes `key` (known to begin one), lies inside the bytes and ends after `after`.
void ReportAt(const LiteralSet::PrefixIndex& index, const std::vector<std::string>& patterns,
              const std::vector<uint32_t>& ids, std::string_view hay, std::size_t at, uint16_t key,
              std::size_t after, LiteralHit hit, void* context) {
  const uint16_t* const keys = index.key.data();
  const uint16_t* const last = keys + index.first[(key >> 8) + 1u];
  const uint16_t* const from = std::lower_bound(keys + index.first[key >> 8], last, key);
  // The four bytes after the first two (fewer at the end), to tell most
  // patterns apart without reading their text.
  const std::size_t room = hay.size() - at;
  uint32_t word = 0;
  if (room >= 6) {
    std::memcpy(&word, hay.data() + at + 2, 4);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  } else {
    for (std::size_t b = 2; b < room; ++b) word |= static_cast<uint32_t>(static_cast<uint8_t>(hay[at + b])) << (8 * (b - 2));
  }
  for (std::size_t k = static_cast<std::size_t>(from - keys); k < index.key.size() && keys[k] == key; ++k) {
    const std::size_t length = index.length[k];
    const std::size_t stop = at + length;
    if (stop <= after || length > room || (word & index.nextMask[k]) != index.next[k]) continue;
    const uint32_t i = index.pattern[k];
    if (length <= 6 || std::memcmp(hay.data() + at + 6, patterns[i].data() + 6, length - 6) == 0) {
      hit(context, ids[i], stop);
    }
  }
}

// Puts each distinct first-two-byte pair of `index` into one of eight groups,
// each time the one whose nibble masks it widens least (a group's masks pass
// the product of its four nibble sets' sizes). False when there are too many.
bool MakePairMasks(const LiteralSet::PrefixIndex& index, LiteralSet::PairMasks& masks) {
  std::vector<uint16_t> pairs(index.key.begin(), index.key.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  if (pairs.size() > LiteralSet::kMaxShortPrefixes) return false;
  masks = LiteralSet::PairMasks{};
  std::array<std::array<uint16_t, 4>, 8> sets{};  // per group: its four nibble sets
  auto size = [](const std::array<uint16_t, 4>& g) {
    std::size_t product = 1;
    for (const uint16_t set : g) product *= static_cast<std::size_t>(std::popcount(set));
    return product;
  };
  for (const uint16_t pair : pairs) {
    const unsigned p = pair;
    const unsigned nib[4] = {(p >> 8) & 15u, p >> 12, p & 15u, (p >> 4) & 15u};
    std::size_t best = 0, bestCost = SIZE_MAX;
    for (std::size_t g = 0; g < sets.size(); ++g) {
      std::array<uint16_t, 4> widened = sets[g];
      for (int k = 0; k < 4; ++k) widened[static_cast<std::size_t>(k)] |= static_cast<uint16_t>(1u << nib[k]);
      const std::size_t cost = size(widened) - (sets[g][0] == 0 ? 0 : size(sets[g]));
      if (cost < bestCost) {
        bestCost = cost;
        best = g;
      }
    }
    for (int k = 0; k < 4; ++k) sets[best][static_cast<std::size_t>(k)] |= static_cast<uint16_t>(1u << nib[k]);
    const auto bit = static_cast<uint8_t>(1u << best);
    masks.lo0[nib[0]] |= bit;
    masks.hi0[nib[1]] |= bit;
    masks.lo1[nib[2]] |= bit;
    masks.hi1[nib[3]] |= bit;
  }
  return true;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define KENSORA_PAIR_AVX2 1
bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

// For each of `chunks` runs of 32 positions: a bit per position whose first two
// bytes pass the group masks (reads bytes [0, 32 * chunks + 1)).
__attribute__((target("avx2"))) void PairCandidatesAvx2(const LiteralSet::PairMasks& m,
                                                        const uint8_t* p, std::size_t chunks,
                                                        uint32_t* out) {
  const __m256i lo0 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m.lo0)));
  const __m256i hi0 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m.hi0)));
  const __m256i lo1 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m.lo1)));
  const __m256i hi1 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m.hi1)));
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  for (std::size_t c = 0; c < chunks; ++c) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * c));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * c + 1));
    const __m256i r0 = _mm256_and_si256(_mm256_shuffle_epi8(lo0, _mm256_and_si256(a, low)),
                                        _mm256_shuffle_epi8(hi0, _mm256_and_si256(_mm256_srli_epi16(a, 4), low)));
    const __m256i r1 = _mm256_and_si256(_mm256_shuffle_epi8(lo1, _mm256_and_si256(b, low)),
                                        _mm256_shuffle_epi8(hi1, _mm256_and_si256(_mm256_srli_epi16(b, 4), low)));
    const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(r0, r1), zero);
    out[c] = ~static_cast<uint32_t>(_mm256_movemask_epi8(none));
  }
}

// For each of `chunks` runs of 8 positions: a bit per position whose first four
// bytes pass `filter` (reads bytes [0, 8 * chunks + 8)).
__attribute__((target("avx2"))) void QuadCandidatesAvx2(const uint32_t* filter, const uint8_t* p,
                                                        std::size_t chunks, uint8_t* out) {
  // Each 128-bit half of the register takes four overlapping windows of 16 bytes:
  // the low half those at 0 to 3, the high half those at 4 to 7.
  const __m256i windows = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6,
                                           4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10);
  const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(kQuadMultiplier));
  const __m256i bitMultiplier = _mm256_set1_epi32(static_cast<int>(kQuadBitMultiplier));
  const __m256i low5 = _mm256_set1_epi32(31);
  const __m256i one = _mm256_set1_epi32(1);
  const int* const words = reinterpret_cast<const int*>(filter);
  for (std::size_t c = 0; c < chunks; ++c) {
    const __m256i bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * c)));
    const __m256i w = _mm256_shuffle_epi8(bytes, windows);
    const __m256i index = _mm256_srli_epi32(_mm256_mullo_epi32(w, multiplier), 32 - kQuadFilterWordBits);
    const __m256i word = _mm256_i32gather_epi32(words, index, 4);
    const __m256i h = _mm256_mullo_epi32(w, bitMultiplier);
    const __m256i bits = _mm256_or_si256(_mm256_sllv_epi32(one, _mm256_srli_epi32(h, 27)),
                                         _mm256_sllv_epi32(one, _mm256_and_si256(_mm256_srli_epi32(h, 22), low5)));
    const __m256i pass = _mm256_cmpeq_epi32(_mm256_and_si256(word, bits), bits);
    out[c] = static_cast<uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
  }
}
// kBitPositions[m]: the positions of m's set bits, lowest first, one per byte.
constexpr std::array<uint64_t, 256> MakeBitPositions() {
  std::array<uint64_t, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned b = 0; b < 8; ++b) {
      if ((m >> b) & 1u) t[m] |= uint64_t{b} << (8 * n++);
    }
  }
  return t;
}
constexpr std::array<uint64_t, 256> kBitPositions = MakeBitPositions();

// Writes base + the position of every set bit of the `count` bytes of bit masks
// at `bits` (byte k covers positions 8k to 8k + 7) to `out`, ascending, without
// a branch per bit; returns how many. `out` needs room for 8 more.
__attribute__((target("avx2"))) std::size_t BitPositionsAvx2(const uint8_t* bits, std::size_t count, uint32_t base,
                                                             uint32_t* out) {
  std::size_t n = 0;
  __m256i at = _mm256_set1_epi32(static_cast<int>(base));
  const __m256i eight = _mm256_set1_epi32(8);
  for (std::size_t k = 0; k < count; ++k) {
    const unsigned m = bits[k];
    const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kBitPositions[m])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n), _mm256_add_epi32(v, at));
    n += static_cast<std::size_t>(std::popcount(m));
    at = _mm256_add_epi32(at, eight);
  }
  return n;
}
#else
#define KENSORA_PAIR_AVX2 0
#endif

}  // namespace

LiteralSet::LiteralSet(std::vector<std::string> patterns, std::vector<uint32_t> ids,
                       std::string_view cacheFolder) {
  const std::size_t n = std::min(patterns.size(), ids.size());
  if (patterns.size() == n && ids.size() == n &&
      std::none_of(patterns.begin(), patterns.end(), [](const std::string& p) { return p.empty(); })) {
    patterns_ = std::move(patterns);  // the usual case: taken as they are
    ids_ = std::move(ids);
  } else {
    patterns_.reserve(n);
    ids_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (patterns[i].empty()) continue;
      patterns_.push_back(std::move(patterns[i]));
      ids_.push_back(ids[i]);
    }
  }
  if (patterns_.empty()) return;
  // Room for every pattern in each list it may go to, so none grows step by step.
  std::vector<const char*> exprs;
  std::vector<std::size_t> lens;
  std::vector<unsigned> hsIds;  // index into patterns_
  std::vector<uint32_t> shortOnes, quads;
  exprs.reserve(patterns_.size() + kMinMatcherPatterns);
  lens.reserve(patterns_.size() + kMinMatcherPatterns);
  hsIds.reserve(patterns_.size() + kMinMatcherPatterns);
  shortOnes.reserve(patterns_.size());
  quads.reserve(patterns_.size());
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
    if (IsShortPattern(p)) {
      shortOnes.push_back(static_cast<uint32_t>(i));
      continue;
    }
    if (p.size() >= 4) quads.push_back(static_cast<uint32_t>(i));
    leadingZeros_[i] = static_cast<uint32_t>(zeros);
    exprs.push_back(p.data() + zeros);
    lens.push_back(p.size() - zeros);
    hsIds.push_back(static_cast<unsigned>(i));
  }
  if (quads.size() >= kMinQuadPatterns) {
    // Taken out of the matcher's literals (which are still in pattern order).
    std::size_t kept = 0;
    for (std::size_t k = 0, q = 0; k < exprs.size(); ++k) {
      if (q < quads.size() && hsIds[k] == quads[q]) {
        ++q;
        continue;
      }
      exprs[kept] = exprs[k];
      lens[kept] = lens[k];
      hsIds[kept] = hsIds[k];
      ++kept;
    }
    exprs.resize(kept);
    lens.resize(kept);
    hsIds.resize(kept);
    BuildQuad(quads);
  }
  // Cached as when the short patterns were compiled too (their share of the
  // compile time is small; which sets are kept stays the same).
  const bool cacheable = exprs.size() + shortOnes.size() >= kMinCachedPatterns;
  if (!shortOnes.empty()) {
    PrefixIndex index;
    index.Build(patterns_, shortOnes);
    if (MakePairMasks(index, shortMasks_)) {
      shortBits_ = index.bits;
      shortSlots_.assign(kShortSlots, ShortSlot{});
      auto slotOf = [this](uint16_t key) -> ShortSlot& {
        std::size_t slot = ShortSlotOf(key);
        while (shortSlots_[slot].used != 0 && shortSlots_[slot].key != key) slot = (slot + 1) % kShortSlots;
        ShortSlot& s = shortSlots_[slot];
        if (s.used == 0) s = ShortSlot{key, 1, 0, static_cast<uint32_t>(shortIds_.size()), 0};
        return s;
      };
      // Two-byte patterns first, run by run (the index is in order of key).
      std::vector<uint64_t> threes;  // (three bytes << 32 | pattern), three-byte ones
      for (std::size_t k = 0; k < index.key.size(); ++k) {
        const uint32_t i = index.pattern[k];
        ShortSlot& s = slotOf(index.key[k]);
        if (patterns_[i].size() == 3) {
          s.third = 1;
          threes.push_back(uint64_t{static_cast<uint32_t>(index.key[k]) << 8 | static_cast<uint8_t>(patterns_[i][2])} << 32 | i);
          continue;
        }
        shortIds_.push_back(ids_[i]);
        ++s.count;
      }
      std::sort(threes.begin(), threes.end());
      std::size_t size = 4;
      while (size < 2 * threes.size()) size *= 2;
      thirdSlots_.assign(size, ThirdSlot{});
      for (std::size_t k = 0; k < threes.size(); ++k) {
        const uint32_t key = static_cast<uint32_t>(threes[k] >> 32);
        if (k == 0 || static_cast<uint32_t>(threes[k - 1] >> 32) != key) {
          std::size_t slot = ThirdSlotOf(key, size);
          while (thirdSlots_[slot].key != 0) slot = (slot + 1) & (size - 1);
          thirdSlots_[slot] = ThirdSlot{key + 1, static_cast<uint32_t>(shortIds_.size()), 0};
        }
        std::size_t slot = ThirdSlotOf(key, size);
        while (thirdSlots_[slot].key != key + 1) slot = (slot + 1) & (size - 1);
        ++thirdSlots_[slot].count;
        shortIds_.push_back(ids_[static_cast<uint32_t>(threes[k])]);
      }
    } else {
      // Too many different beginnings for the vector scan: the matcher takes them.
      for (const uint32_t i : shortOnes) {
        exprs.push_back(patterns_[i].data());
        lens.push_back(patterns_[i].size());
        hsIds.push_back(i);
      }
    }
  }
  if (exprs.empty()) return;
  // The matcher's patterns by their first two bytes (all have at least two), for
  // the search of the last bytes of a block; a large set's is built on a helper
  // thread while its database is read or compiled.
  const std::vector<uint32_t> tailIds(hsIds.begin(), hsIds.end());
  Aside tail([this, &tailIds] { tail_.Build(patterns_, tailIds); }, tailIds.size() >= kAsidePatterns);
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
  tail.Wait();
}

void LiteralSet::BuildQuad(const std::vector<uint32_t>& which) {
  // The patterns grouped by their first four bytes, each group in pattern order:
  // sorted as (first four bytes << 32 | pattern).
  // `which` is in pattern order, so a stable sort on the four bytes alone gives
  // that order: three counting passes of 11, 11 and 10 bits (a comparison sort
  // of tens of thousands of keys costs several times as much).
  std::vector<uint64_t> keyed, other(which.size());
  keyed.reserve(which.size());
  for (const uint32_t i : which) keyed.push_back(uint64_t{QuadWord(patterns_[i].data())} << 32 | i);
  for (const unsigned shift : {32u, 43u, 54u}) {
    std::array<uint32_t, 2048> start{};
    for (const uint64_t v : keyed) ++start[(v >> shift) & 2047u];
    uint32_t sum = 0;
    for (uint32_t& c : start) sum += std::exchange(c, sum);
    for (const uint64_t v : keyed) other[start[(v >> shift) & 2047u]++] = v;
    keyed.swap(other);
  }
  auto wordOf = [&keyed](std::size_t k) { return static_cast<uint32_t>(keyed[k] >> 32); };
  std::size_t groups = 0;
  for (std::size_t k = 0; k < keyed.size(); ++k) groups += k == 0 || wordOf(k) != wordOf(k - 1);
  quadSlotBits_ = 4;
  while ((std::size_t{1} << quadSlotBits_) < 2 * groups) ++quadSlotBits_;
  quadSlots_.assign(std::size_t{1} << quadSlotBits_, QuadSlot{});
  quadFilter_.assign((std::size_t{1} << kQuadFilterBits) / 32, 0);
  quadEntries_.reserve(keyed.size());
  const std::size_t mask = quadSlots_.size() - 1;
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    const uint32_t word = wordOf(k), i = static_cast<uint32_t>(keyed[k]);
    const std::string& p = patterns_[i];
    QuadEntry e{ids_[i], static_cast<uint32_t>(p.size()), 0, 0, i};
    for (std::size_t b = 4; b < p.size() && b < 8; ++b) {
      e.next |= static_cast<uint32_t>(static_cast<uint8_t>(p[b])) << (8 * (b - 4));
      e.nextMask |= 0xFFu << (8 * (b - 4));
    }
    if (k + 1 == keyed.size() || wordOf(k + 1) != word) e.length |= kQuadLast;
    if (k == 0 || wordOf(k - 1) != word) {
      const uint32_t hash = QuadHash(word);
      quadFilter_[QuadFilterWord(word)] |= QuadFilterBits(word);
      std::size_t slot = hash >> (32 - quadSlotBits_);
      while (quadSlots_[slot].start != 0) slot = (slot + 1) & mask;
      quadSlots_[slot] = QuadSlot{word, static_cast<uint32_t>(quadEntries_.size() + 1)};
    }
    quadEntries_.push_back(e);
  }
}

void LiteralSet::PrefixIndex::Build(const std::vector<std::string>& patterns,
                                    const std::vector<uint32_t>& which) {
  // Sorted by key, then by pattern index: a counting sort on the key, stable over
  // `which`.
  std::vector<uint32_t> start(65536 + 1, 0);
  for (const uint32_t i : which) {
    ++start[PairKey(patterns[i].data()) + 1u];
    longest = std::max(longest, patterns[i].size());
  }
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<std::pair<uint16_t, uint32_t>> keyed(which.size());
  for (const uint32_t i : which) {
    const uint16_t k = PairKey(patterns[i].data());
    keyed[start[k]++] = {k, i};
  }
  // Short patterns the matcher took back come after the others in `which`.
  if (!std::is_sorted(which.begin(), which.end())) std::sort(keyed.begin(), keyed.end());
  first.assign(257, 0);
  bits.assign(65536 / 64, 0);
  key.reserve(keyed.size());
  pattern.reserve(keyed.size());
  for (const auto& [k, i] : keyed) {
    ++first[(k >> 8) + 1u];
    bits[k / 64] |= uint64_t{1} << (k % 64);
    key.push_back(k);
    pattern.push_back(i);
    const std::string& p = patterns[i];
    uint32_t bytes = 0, mask = 0;
    for (std::size_t b = 2; b < p.size() && b < 6; ++b) {
      bytes |= static_cast<uint32_t>(static_cast<uint8_t>(p[b])) << (8 * (b - 2));
      mask |= 0xFFu << (8 * (b - 2));
    }
    next.push_back(bytes);
    nextMask.push_back(mask);
    length.push_back(static_cast<uint32_t>(p.size()));
  }
  for (std::size_t b = 1; b < first.size(); ++b) first[b] += first[b - 1];
}

void LiteralSet::ScanTail(std::string_view hay, std::size_t tailFrom, LiteralHit hit,
                          void* context) const {
  if (tail_.pattern.empty() || hay.size() < 2) return;
  // An occurrence of length n that ends after tailFrom starts after tailFrom - n.
  const std::size_t first = tailFrom + 1 > tail_.longest ? tailFrom + 1 - tail_.longest : 0;
  for (std::size_t at = first; at + 1 < hay.size(); ++at) {
    const uint16_t key = PairKey(hay.data() + at);
    if (!tail_.Has(key)) continue;
    ReportAt(tail_, patterns_, ids_, hay, at, key, tailFrom, hit, context);
  }
}

inline void LiteralSet::ReportShort(std::string_view hay, std::size_t at, uint16_t key, LiteralHit hit,
                             void* context) const {
  std::size_t slot = ShortSlotOf(key);
  while (shortSlots_[slot].key != key) slot = (slot + 1) % kShortSlots;  // there (an empty slot's key 0 begins no pattern)
  const ShortSlot s = shortSlots_[slot];
  for (const uint32_t* id = shortIds_.data() + s.start, *end = id + s.count; id != end; ++id) hit(context, *id, at + 2);
  if (s.third == 0 || hay.size() - at < 3) return;
  const uint32_t three = static_cast<uint32_t>(key) << 8 | static_cast<uint8_t>(hay[at + 2]);
  const std::size_t mask = thirdSlots_.size() - 1;
  for (std::size_t t = ThirdSlotOf(three, thirdSlots_.size());; t = (t + 1) & mask) {
    const ThirdSlot ts = thirdSlots_[t];
    if (ts.key == 0) return;
    if (ts.key == three + 1) {
      for (const uint32_t* id = shortIds_.data() + ts.start, *end = id + ts.count; id != end; ++id) hit(context, *id, at + 3);
      return;
    }
  }
}

void LiteralSet::ScanShort(std::string_view hay, LiteralHit hit, void* context) const {
  if (shortIds_.empty() || hay.size() < 2) return;
  const std::size_t n = hay.size();
  std::size_t at = 0;
#if KENSORA_PAIR_AVX2
  if (HaveAvx2() && n >= 33 && n <= 0xFFFFFFFFu) {  // positions are kept as 32-bit numbers
    // Candidates 32 positions at a time (both loads stay inside the bytes),
    // each checked against the exact first-two-byte bits.
    const std::size_t chunks = (n - 1) / 32;
    thread_local std::vector<uint32_t> masks;
    thread_local std::vector<uint32_t> positions;
    masks.resize(chunks);
    PairCandidatesAvx2(shortMasks_, reinterpret_cast<const uint8_t*>(hay.data()), chunks, masks.data());
    // In batches of kBatch chunks: the candidates' positions, then those that
    // begin a pattern, then their patterns (no branch per candidate that way).
    constexpr std::size_t kBatch = 64;
    positions.resize(kBatch * 32 + 8);
    uint32_t* const pos = positions.data();
    for (std::size_t c0 = 0; c0 < chunks; c0 += kBatch) {
      const std::size_t cn = std::min(kBatch, chunks - c0);
      const std::size_t found = BitPositionsAvx2(reinterpret_cast<const uint8_t*>(masks.data() + c0), 4 * cn,
                                                 static_cast<uint32_t>(c0 * 32), pos);
      std::size_t kept = 0;
      for (std::size_t i = 0; i < found; ++i) {
        const uint16_t key = PairKey(hay.data() + pos[i]);
        pos[kept] = pos[i];
        kept += (shortBits_[key / 64] >> (key % 64)) & 1u;
      }
      for (std::size_t i = 0; i < kept; ++i) ReportShort(hay, pos[i], PairKey(hay.data() + pos[i]), hit, context);
    }
    at = chunks * 32;
  }
#endif
  for (; at + 1 < n; ++at) {
    const uint16_t key = PairKey(hay.data() + at);
    if (((shortBits_[key / 64] >> (key % 64)) & 1u) != 0) ReportShort(hay, at, key, hit, context);
  }
}

inline uint32_t LiteralSet::FindQuad(uint32_t word) const {
  const std::size_t mask = quadSlots_.size() - 1;
  for (std::size_t slot = QuadHash(word) >> (32 - quadSlotBits_);; slot = (slot + 1) & mask) {
    const QuadSlot s = quadSlots_[slot];
    if (s.start == 0 || s.bytes == word) return s.start;
  }
}

inline void LiteralSet::ReportQuadRun(std::string_view hay, std::size_t at, uint32_t start, LiteralHit hit,
                                      void* context) const {
  // The four bytes after the first four (fewer at the end).
  const std::size_t room = hay.size() - at;
  uint32_t next = 0;
  if (room >= 8) {
    next = QuadWord(hay.data() + at + 4);
    if constexpr (std::endian::native == std::endian::big) next = __builtin_bswap32(next);
  } else {
    for (std::size_t b = 4; b < room; ++b) next |= static_cast<uint32_t>(static_cast<uint8_t>(hay[at + b])) << (8 * (b - 4));
  }
  for (const QuadEntry* e = quadEntries_.data() + start - 1;; ++e) {
    const std::size_t length = e->length & ~kQuadLast;
    if (length <= room && (next & e->nextMask) == e->next &&
        (length <= 8 || std::memcmp(hay.data() + at + 8, patterns_[e->pattern].data() + 8, length - 8) == 0)) {
      hit(context, e->id, at + length);
    }
    if ((e->length & kQuadLast) != 0) return;
  }
}

void LiteralSet::ScanQuad(std::string_view hay, LiteralHit hit, void* context) const {
  if (quadEntries_.empty() || hay.size() < 4) return;
  const char* const p = hay.data();
  const uint32_t* const filter = quadFilter_.data();
  const std::size_t last = hay.size() - 4;
  std::size_t at = 0;
#if KENSORA_PAIR_AVX2
  if (HaveAvx2() && hay.size() >= 16 && hay.size() <= 0xFFFFFFFFu) {  // positions are kept as 32-bit numbers
    // Candidates 8 positions at a time (each run reads 16 bytes), each checked
    // exactly. The tables are larger than the first-level cache and a candidate
    // may touch two lines of them (its slot, then its run), so the candidates
    // are taken in batches: their slots are fetched together, then looked up
    // while their runs are fetched, then the runs are read.
    const std::size_t chunks = (hay.size() - 8) / 8;
    thread_local std::vector<uint8_t> masks;
    thread_local std::vector<uint32_t> positions, runs;
    masks.resize(chunks);
    QuadCandidatesAvx2(filter, reinterpret_cast<const uint8_t*>(p), chunks, masks.data());
    constexpr std::size_t kBatch = 128;
    positions.resize(kBatch * 8 + 8);
    runs.resize(kBatch * 8);
    uint32_t* const pos = positions.data();
    uint32_t* const run = runs.data();
    const QuadSlot* const slots = quadSlots_.data();
    const QuadEntry* const entries = quadEntries_.data();
    const unsigned shift = 32 - quadSlotBits_;
    for (std::size_t c0 = 0; c0 < chunks; c0 += kBatch) {
      const std::size_t cn = std::min(kBatch, chunks - c0);
      const std::size_t found = BitPositionsAvx2(masks.data() + c0, cn, static_cast<uint32_t>(c0 * 8), pos);
      for (std::size_t i = 0; i < found; ++i) __builtin_prefetch(slots + (QuadHash(QuadWord(p + pos[i])) >> shift));
      std::size_t kept = 0;
      for (std::size_t i = 0; i < found; ++i) {
        const uint32_t start = FindQuad(QuadWord(p + pos[i]));
        __builtin_prefetch(entries + (start != 0 ? start - 1 : 0));
        pos[kept] = pos[i];
        run[kept] = start;
        kept += start != 0;
      }
      for (std::size_t i = 0; i < kept; ++i) ReportQuadRun(hay, pos[i], run[i], hit, context);
    }
    at = chunks * 8;
  }
#endif
  for (; at <= last; ++at) {
    const uint32_t word = QuadWord(p + at);
    const uint32_t bits = QuadFilterBits(word);
    if ((filter[QuadFilterWord(word)] & bits) == bits) {
      if (const uint32_t start = FindQuad(word); start != 0) ReportQuadRun(hay, at, start, hit, context);
    }
  }
}

LiteralSet::~LiteralSet() {
  if (db_ != nullptr) hs_free_database(db_);
}

std::shared_ptr<const LiteralSet> LiteralSet::Shared(std::vector<std::string> patterns,
                                                     std::vector<uint32_t> ids,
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
    // The length, id and first eight bytes only: an entry whose key matches is
    // still compared in full, and hashing every byte of every pattern cost more.
    uint64_t head = 0;
    std::memcpy(&head, patterns[i].data(), std::min<std::size_t>(patterns[i].size(), 8));
    hash = hash * 1000003u ^ (head * 0x9E3779B97F4A7C15ull >> 16) ^ patterns[i].size();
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
  auto set = std::make_shared<const LiteralSet>(std::move(patterns), std::move(ids), cacheFolder);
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
  set.ScanShort(hay, hit, context);
  set.ScanQuad(hay, hit, context);
  return true;
}

void LiteralScanner::ScanPlain(const LiteralSet& set, std::string_view hay, LiteralHit hit,
                               void* context) {
  const std::vector<std::string>& patterns = set.Patterns();
  for (std::size_t i = 0; i < patterns.size(); ++i) ScanOne(patterns[i], set.Ids()[i], hay, hit, context);
}

}  // namespace kensora::detect
