// SaveSearchLog / OpenSearchLog of the main window, on the program's own log format.
#include "results/search_log.h"

#include "app/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "app/replace_file.h"
#include "results/search_id.h"

namespace kensora::results {

namespace {

constexpr char kSignature[16] = {'K', 'E', 'N', 'S', 'O', 'R', 'A', ' ',
                                 'P', 'L', 'G', '\r', '\n', 0x1A, '\n', 0};
// 32 bytes: signature, U32 version, U64 payload length, U32 CRC, the same order LogHeader writes.
constexpr std::size_t kHeaderSize = 16 + 4 + 8 + 4;
// Files larger than this are not read by OpenSearchLog.
constexpr std::uint64_t kMaxLogBytes = std::uint64_t{1} << 31;
// Column counts ReadSheet insists on for sheets 0, 1 and 2, in the order of kSheetNames.
constexpr int kExpectedColumns[3] = {25, 10, 8};
constexpr std::string_view kSheetNames[3] = {kFindingsSheetName, kErrorSheetName,
                                             kReportSheetName};

// CRC-32 (the zip polynomial), eight bytes a step through eight derived tables. `c` is
// the running value before its final inversion (0xFFFFFFFF at the start).
std::uint32_t Crc32Tables(std::uint32_t c, const unsigned char* p, std::size_t n) {
  // Built once on first use. t[0] is the byte-wise CRC table, and each t[k] advances t[k-1] by one
  // further zero byte, so one lookup covers a byte k positions before the end of an 8-byte step.
  static const auto tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
      for (std::uint32_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
    }
    return t;
  }();
  for (; n >= 8; p += 8, n -= 8) {
    // The running value is folded into the first four bytes, read little-endian; the last four
    // bytes only need plain lookups.
    const std::uint32_t lo = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                  std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    c = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^
        tables[4][lo >> 24] ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^
        tables[0][p[7]];
  }
  // Bytes left over after the 8-byte steps, and all input shorter than 8 bytes, go one at a time.
  for (; n > 0; ++p, --n) c = tables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}

#if defined(__x86_64__)
// The same value with carry-less multiplication: four 16-byte lanes folded 64 bytes a
// step, folded into one lane, then reduced to 32 bits (Barrett). `n` is a multiple of 16
// and at least 64. A log of a few megabytes is summed in a fraction of the tables' time.
#define KENSORA_CLMUL __attribute__((target("pclmul,sse4.1")))
KENSORA_CLMUL inline __m128i Load16(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// One lane carried forward over the distance `k` stands for, with the next data added.
KENSORA_CLMUL inline __m128i Fold16(__m128i lane, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

KENSORA_CLMUL std::uint32_t Crc32Folded(std::uint32_t c, const unsigned char* p, std::size_t n) {
  // k1k2 carries a lane across a 64-byte step (used in the four-lane loop), k3k4 across 16 bytes
  // (used to merge lanes and for single blocks); k5 and poly serve only the final reduction.
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  // The running CRC enters the low 32 bits of the first block, just as the table version XORs it
  // into the first four bytes.
  __m128i x1 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = Load16(p + 16);
  __m128i x3 = Load16(p + 32);
  __m128i x4 = Load16(p + 48);
  // The first 64 bytes are now held in the lanes, which is why at least 64 bytes are required.
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x1 = Fold16(x1, k1k2, Load16(p));
    x2 = Fold16(x2, k1k2, Load16(p + 16));
    x3 = Fold16(x3, k1k2, Load16(p + 32));
    x4 = Fold16(x4, k1k2, Load16(p + 48));
  }
  x1 = Fold16(x1, k3k4, x2);
  x1 = Fold16(x1, k3k4, x3);
  x1 = Fold16(x1, k3k4, x4);
  // Any 16-byte blocks left after the 64-byte loop are folded into the single lane one by one.
  for (; n >= 16; p += 16, n -= 16) x1 = Fold16(x1, k3k4, Load16(p));
  // 128 bits to 64, then the Barrett reduction to 32.
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k5, 0x00), _mm_srli_si128(x1, 4));
  __m128i x2r = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), poly, 0x10);
  x2r = _mm_clmulepi64_si128(_mm_and_si128(x2r, mask), poly, 0x00);
  x1 = _mm_xor_si128(x1, x2r);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}
#undef KENSORA_CLMUL
#endif

std::uint32_t Crc32Update(std::uint32_t c, std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
#if defined(__x86_64__)
  // CPU support is checked once, on the first call.
  static const bool folded = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  if (folded && n >= 64) {
    // Example: n = 100 sends 96 bytes through the folded path and leaves 4 for the tables.
    const std::size_t whole = n & ~std::size_t{15};
    c = Crc32Folded(c, p, whole);
    p += whole;
    n -= whole;
  }
#endif
  // Takes the whole input when the folded path is unavailable or n < 64.
  return Crc32Tables(c, p, n);
}

// The value before the final inversion is what Crc32Update passes on, so WriteSearchLog can sum
// the payload piece by piece and invert once at the end.
std::uint32_t Crc32Of(std::string_view data) { return Crc32Update(0xFFFFFFFFu, data) ^ 0xFFFFFFFFu; }

// Little-endian fields appended to a buffer. With a drain, the buffer is handed to it
// whenever it holds kChunk bytes or more (and at Drain), so that a large payload passes
// through a small buffer instead of being held whole.
class Writer {
 public:
  // 256 KiB. Only Str checks the size, so fixed-size fields never drain; the buffer can exceed
  // kChunk by one string plus the fields written since, hence the reserve of two chunks.
  static constexpr std::size_t kChunk = std::size_t{256} << 10;
  Writer() = default;
  explicit Writer(std::function<void(std::string_view)> drain) : drain_(std::move(drain)) {
    out_.reserve(2 * kChunk);
  }
  void Drain() {
    if (drain_ && !out_.empty()) drain_(out_);
    out_.clear();
  }
  void U8(std::uint8_t v) { out_ += static_cast<char>(v); }
  void U32(std::uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out_.append(b, sizeof b);
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U64(bits);
  }
  void Str(std::string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
    if (drain_ && out_.size() >= kChunk) Drain();
  }
  // Direct access to the buffer: EncodeSearchLog fills it in place, and LogHeader moves it out.
  std::string& Bytes() { return out_; }

 private:
  std::string out_;
  std::function<void(std::string_view)> drain_;
};

// Each method returns false when the input is too short and then stops decoding. Str gives up
// after its length has been read, so a failed read is never retried.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool U8(std::uint8_t& v) {
    if (pos_ >= in_.size()) return false;
    v = static_cast<std::uint8_t>(in_[pos_++]);
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (Remaining() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<std::uint8_t>(in_[pos_ + i])} << (8 * i);
    pos_ += 4;
    return true;
  }
  bool U64(std::uint64_t& v) {
    if (Remaining() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<std::uint8_t>(in_[pos_ + i])} << (8 * i);
    pos_ += 8;
    return true;
  }
  bool I32(std::int32_t& v) {
    std::uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
  }
  bool F64(double& v) {
    std::uint64_t bits;
    if (!U64(bits)) return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  bool Str(std::string& s) {
    std::uint32_t n;
    if (!U32(n) || n > Remaining()) return false;
    s.assign(in_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  template <typename E>
  bool Enum(E& e, std::uint8_t max) {
    std::uint8_t v;
    if (!U8(v) || v > max) return false;
    e = static_cast<E>(v);
    return true;
  }
  std::size_t Remaining() const { return in_.size() - pos_; }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
};

void WriteSheet(Writer& w, const Sheet& s) {
  w.Str(s.name);
  w.I32(s.headerSpanFirst);
  w.I32(s.headerSpanLast);
  w.U32(static_cast<std::uint32_t>(s.columns.size()));
  for (const Column& c : s.columns) {
    w.Str(c.caption);
    w.F64(c.width);
    w.U8(c.hidden ? 1 : 0);
    w.U8(static_cast<std::uint8_t>(c.align));
    w.U8(static_cast<std::uint8_t>(c.kind));
  }
  w.U32(static_cast<std::uint32_t>(s.rows.size()));
  for (const auto& row : s.rows) {
    // Each row is written with exactly columns.size() cells: short rows are padded with empty
    // cells, and cells beyond the last column are not written.
    for (std::size_t c = 0; c < s.columns.size(); ++c) {
      static const Cell kEmpty;
      const Cell& cell = c < row.size() ? row[c] : kEmpty;
      w.Str(cell.text);
      w.Str(cell.note);
      w.U32(cell.colour);
      w.U8(static_cast<std::uint8_t>(cell.align));
      w.U8(static_cast<std::uint8_t>(cell.kind));
    }
  }
}

// The bytes WriteSheet writes for a sheet.
std::size_t SheetBytes(const Sheet& s) {
  // 4-byte name length plus the name, then 12 bytes for the two header-span I32s and the column
  // count.
  std::size_t n = 4 + s.name.size() + 12;
  // Per column: caption length and caption, then 8 bytes of width and three single bytes.
  for (const Column& c : s.columns) n += 4 + c.caption.size() + 11;
  n += 4;
  for (const auto& row : s.rows) {
    // Each cell has 14 fixed bytes (three U32 and two U8). Only the texts of cells that WriteSheet
    // takes from the row add more, matching its padding.
    n += (s.columns.size()) * 14;
    for (std::size_t c = 0; c < row.size() && c < s.columns.size(); ++c) {
      n += row[c].text.size() + row[c].note.size();
    }
  }
  return n;
}

bool ReadSheet(Reader& r, int index, Sheet& s) {
  // A sheet name must equal the fixed name for its position, and the column count must equal
  // kExpectedColumns.
  if (!r.Str(s.name) || s.name != kSheetNames[index]) return false;
  if (!r.I32(s.headerSpanFirst) || !r.I32(s.headerSpanLast)) return false;
  std::uint32_t cols;
  if (!r.U32(cols) || cols != static_cast<std::uint32_t>(kExpectedColumns[index])) return false;
  s.columns.assign(cols, Column{});
  for (Column& c : s.columns) {
    std::uint8_t hidden;
    if (!r.Str(c.caption) || !r.F64(c.width) || !r.U8(hidden) || hidden > 1 ||
        !r.Enum(c.align, 2) || !r.Enum(c.kind, 4)) {
      return false;
    }
    // The width must be a finite number from 0 to 100000; NaN fails the isfinite test.
    if (!std::isfinite(c.width) || c.width < 0 || c.width > 100000) return false;
    c.hidden = hidden == 1;
  }
  std::uint32_t rows;
  if (!r.U32(rows)) return false;
  // Each cell takes at least 14 bytes: refuse counts the remaining bytes cannot hold.
  if (std::uint64_t{rows} * cols * 14 > r.Remaining()) return false;
  s.rows.assign(rows, std::vector<Cell>(cols));
  for (auto& row : s.rows) {
    for (Cell& cell : row) {
      if (!r.Str(cell.text) || !r.Str(cell.note) || !r.U32(cell.colour) ||
          !r.Enum(cell.align, 2) || !r.Enum(cell.kind, 4)) {
        return false;
      }
      // Colours must fit in 24 bits.
      if (cell.colour > 0xFFFFFF) return false;
    }
  }
  return true;
}


bool MakeFolder(const std::string& folder) {
  // An empty folder (a path with no slash) needs nothing.
  if (folder.empty()) return true;
  struct stat st {};
  // An existing path succeeds only if it is a directory.
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = folder.find_last_of('/');
  // Parents are created first, recursively. slash > 0 stops at a root, so "/a" does not recurse
  // into an empty name.
  if (slash != std::string::npos && slash > 0 && !MakeFolder(folder.substr(0, slash))) return false;
  // EEXIST counts as success when the folder appears between stat and mkdir.
  return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

std::uint32_t LogChecksum(std::string_view bytes) { return Crc32Of(bytes); }

namespace {

// The payload: properties, active sheet, grid lines, search columns and the three sheets.
void WritePayload(Writer& p, const ResultsGrid& grid) {
  p.U32(static_cast<std::uint32_t>(grid.Properties().size()));
  for (const auto& [key, value] : grid.Properties()) {
    p.Str(key);
    p.Str(value);
  }
  p.U8(static_cast<std::uint8_t>(grid.ActiveSheet()));
  p.U8(grid.GridLines() ? 1 : 0);
  std::uint32_t selected = 0;
  // The 11 selection flags are packed into bits 0-10; DecodeSearchLog refuses any higher bit.
  for (int i = 0; i < 11; ++i) {
    if (grid.Columns().selected[i]) selected |= 1u << i;
  }
  p.U32(selected);
  // No count is written: the reader reads one string for each entry of a fresh SearchColumns'
  // udicNames, so both sides depend on that container having the same number of entries.
  for (const std::string& name : grid.Columns().udicNames) p.Str(name);
  // Sheet count; DecodeSearchLog requires exactly 3.
  p.U32(3);
  for (int i = 0; i < 3; ++i) WriteSheet(p, grid.GetSheet(i));
}

// The header: signature, format version, payload length and its CRC-32.
std::string LogHeader(std::uint64_t payloadSize, std::uint32_t crc) {
  Writer h;
  h.Bytes().append(kSignature, sizeof kSignature);
  h.U32(kLogFormatVersion);
  h.U64(payloadSize);
  h.U32(crc);
  return std::move(h.Bytes());
}

}  // namespace

std::string EncodeSearchLog(const ResultsGrid& grid) {
  // The payload is written after room for the header, which is filled in at the end.
  std::size_t size = kHeaderSize + 64;
  for (const auto& [key, value] : grid.Properties()) size += 8 + key.size() + value.size();
  for (const std::string& name : grid.Columns().udicNames) size += 4 + name.size();
  for (int i = 0; i < 3; ++i) size += SheetBytes(grid.GetSheet(i));
  Writer p;
  p.Bytes().reserve(size);
  // Zero bytes hold the header's place, so the payload is written once and never shifted.
  p.Bytes().resize(kHeaderSize);
  WritePayload(p, grid);
  std::string& bytes = p.Bytes();
  const std::string_view payload = std::string_view(bytes).substr(kHeaderSize);
  // The 32-byte header replaces 32 bytes, and its arguments are computed before the call, while
  // `payload` still views the payload.
  bytes.replace(0, kHeaderSize, LogHeader(payload.size(), Crc32Of(payload)));
  return std::move(bytes);
}

bool DecodeSearchLog(std::string_view bytes, ResultsGrid& grid) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) {
    return false;
  }
  // Reads version, length and CRC from the 16 bytes after the signature.
  Reader h(bytes.substr(sizeof kSignature, kHeaderSize - sizeof kSignature));
  std::uint32_t version, crc;
  std::uint64_t length;
  if (!h.U32(version) || !h.U64(length) || !h.U32(crc)) return false;
  if (version != kLogFormatVersion) return false;
  const std::string_view payload = bytes.substr(kHeaderSize);
  // The length must match what follows the header exactly, so a truncated file or trailing bytes
  // fail before the CRC is even compared.
  if (length != payload.size() || Crc32Of(payload) != crc) return false;

  Reader r(payload);
  // Everything is decoded into a scratch grid, so `grid` is only written to once the whole file
  // has passed.
  ResultsGrid loaded;
  std::uint32_t count;
  // Each property takes at least 8 bytes (two length prefixes), which bounds the count against the
  // bytes left.
  if (!r.U32(count) || std::uint64_t{count} * 8 > r.Remaining()) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string key, value;
    if (!r.Str(key) || !r.Str(value)) return false;
    loaded.Properties()[key] = value;
  }
  std::uint8_t active, lines;
  std::uint32_t selected;
  // The active sheet must be 0-2, the grid-line flag 0 or 1, and the selection must fit in 11
  // bits.
  if (!r.U8(active) || active > 2 || !r.U8(lines) || lines > 1 || !r.U32(selected) ||
      selected >= (1u << 11)) {
    return false;
  }
  SearchColumns columns;
  for (int i = 0; i < 11; ++i) columns.selected[i] = (selected >> i) & 1;
  for (std::string& name : columns.udicNames) {
    if (!r.Str(name)) return false;
  }
  if (!r.U32(count) || count != 3) return false;
  for (int i = 0; i < 3; ++i) {
    if (!ReadSheet(r, i, loaded.GetSheet(i))) return false;
  }
  // Bytes left after the three sheets make the file invalid.
  if (r.Remaining() != 0) return false;
  loaded.SetColumns(columns);
  loaded.SetActiveSheet(active);
  loaded.ApplyGridLook(lines == 1);

  // Keep the caller's observer and counters; take everything the file holds.
  for (int i = 0; i < 3; ++i) grid.GetSheet(i) = std::move(loaded.GetSheet(i));
  grid.Properties() = std::move(loaded.Properties());
  // Only sheets and properties are moved across, so the settings are applied again to the caller's
  // grid.
  grid.SetColumns(columns);
  grid.SetActiveSheet(active);
  grid.ApplyGridLook(lines == 1);
  return true;
}

namespace {

// The bytes of EncodeSearchLog written to a new file that replaces `path`, without holding
// them whole: the payload passes once through a small buffer, each piece written and
// taken into its length and CRC; the header before it, which holds them, is written
// over the room left for it before the file is committed.
bool WriteSearchLog(const ResultsGrid& grid, const std::string& path) {
  app::FileReplacement file(path, {app::FileAccess::Private});
  if (!file.Write(std::string(kHeaderSize, '\0')).ok()) return false;
  std::uint64_t size = 0;
  std::uint32_t crc = 0xFFFFFFFFu;
  bool ok = true;
  Writer out([&](std::string_view piece) {
    size += piece.size();
    crc = Crc32Update(crc, piece);
    // After the first failed write, later pieces are no longer written, but size and crc still run
    // on; the result is false.
    ok = ok && file.Write(piece).ok();
  });
  WritePayload(out, grid);
  // Sends whatever is left in the buffer, which is below kChunk.
  out.Drain();
  // The final inversion is applied here. Nothing is committed unless every piece and the header
  // were written.
  return ok && file.WriteAt(0, LogHeader(size, crc ^ 0xFFFFFFFFu)).ok() && file.Commit().ok();
}

}  // namespace

bool SaveSearchLog(ResultsGrid& grid, const std::string& path, std::string* message) {
  const auto slash = path.find_last_of('/');
  // A path with no slash gives an empty folder, which MakeFolder accepts.
  bool ok = MakeFolder(slash == std::string::npos ? std::string() : path.substr(0, slash));
  // Set before writing, so the saved active sheet is always the report sheet.
  grid.SetActiveSheet(kReportSheet);
  grid.ClearIcons();
  // The log holds the detected strings (names, card numbers): readable by its owner only.
  if (ok) ok = WriteSearchLog(grid, path);
  struct stat st {};
  // Success also requires a regular file to exist at the path afterwards.
  ok = ok && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  grid.RebuildIcons();
  if (!ok && message) *message = std::string(kMsgLogWriteFailed);
  return ok;
}

OpenLogResult OpenSearchLog(const std::string& path, ResultsGrid& grid) {
  OpenLogResult result;
  // Reset first, so every failure below leaves the grid empty.
  grid.ResetResultsGrid();
  std::string bytes;
  bool missing = false;
  if (!app::ReadRegularFile(path, bytes, kMaxLogBytes, &missing)) {
    result.status = missing ? LogOpenStatus::Missing : LogOpenStatus::Invalid;
    result.message = std::string(missing ? kMsgLogMissing : kMsgLogInvalid);
  } else if (!DecodeSearchLog(bytes, grid) || grid.GetSheet(kReportSheet).RowCount() <= 5) {
    grid.ResetResultsGrid();
    result.status = LogOpenStatus::Invalid;
    result.message = std::string(kMsgLogInvalid);
  } else {
    grid.SetActiveSheet(kReportSheet);
    result.status = LogOpenStatus::Ok;
    result.info = GetLogInfo(grid);
  }
  // Icons are rebuilt on every path, including after a reset.
  grid.RebuildIcons();
  return result;
}

std::string SearchLogPath(const std::string& dataRoot, const std::string& recordedPath,
                          std::string_view searchId) {
  // A recorded path is used as given, without checking it.
  if (!recordedPath.empty()) return recordedPath;
  std::string root = dataRoot;
  // An empty dataRoot yields the relative path "LOG/<ID>.PLG".
  if (!root.empty() && root.back() != '/') root += '/';
  return root + LogFileName(searchId);
}

}  // namespace kensora::results
