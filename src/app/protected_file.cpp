/*
 * Enciphers and deciphers files and byte buffers with RC4 keyed by the MD5 digest of a password's
 * code page 932 bytes, and inverts bytes and text. KVCLCRPT::Run streams one file through one key
 * stream in chunks. SetFileCrypt chains three such runs through two work-folder files and a hidden
 * file beside the output, then renames that file into place, flushing it when durable is set.
 * CryptBytes repeats the same three passes in memory. The UTF-8 GetInvertText decodes to UTF-16,
 * inverts each unit and re-encodes through the WTF-8 helpers so that unpaired surrogates survive.
 */
#include "app/protected_file.h"

#include <fcntl.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "app/file_helpers.h"
#include "app/replace_file.h"
#include "text/encoding.h"

namespace kensora::app {
namespace {

// The three passwords of the protected file format. Changing any of them makes every
// existing ".PID" and ".UDC" file unreadable. They deter casual editing only and
// protect no secret.
constexpr std::string_view kPassword1 = "kS7#pW2!mQ9&zR";
constexpr std::string_view kPassword2 = "Xv4$hN8@tL1*eJ";
constexpr std::string_view kPassword3 = "dF6%yB3^cU5(gA";
// The build fails if any password's length changes. Since the key is the MD5 digest of the
// password, every byte must stay as it is, not only the length, for existing files to decipher.
static_assert(kPassword1.size() == 14 && kPassword2.size() == 14 && kPassword3.size() == 14);

// Owns one descriptor and closes it on destruction unless Close already did. A negative value, as
// returned by a failed open, means there is no descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over to close exactly once and reports the result, so the caller sees a
  // failed close instead of the destructor dropping it.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads until n bytes are in buf or the file ends, retrying interrupted reads. Returns the count
// read, which is below n only at end of file, or -1 on any other error. Run relies on that short
// count to know the last chunk was read.
ssize_t ReadFull(int fd, uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Writes all n bytes, resuming after partial writes and retrying interrupted ones; false on any
// other write error.
bool WriteFull(int fd, const uint8_t* buf, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, buf, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    buf += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Appends a code unit sequence as UTF-8, unpaired surrogates as three-byte forms.
void AppendWtf8(std::string& out, std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, written as four bytes. A surrogate without its partner stays below 0x10000
    // and takes the three-byte form, so a lone D800 becomes ED A0 80.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

// Decodes UTF-8 that may hold three-byte surrogate forms; malformed bytes become U+FFFD.
std::u16string DecodeWtf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
  // cont checks the bound itself, so a sequence cut off at the end of s fails the test instead of
  // reading past it.
  const auto cont = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  while (i < s.size()) {
    const uint8_t b = byte(i);
    uint32_t c = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
      c = ((b & 0x1F) << 6) | (byte(i + 1) & 0x3F);
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
      c = ((b & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
      len = 3;
      if (c < 0x800) c = 0xFFFD;
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      c = ((b & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
          (byte(i + 3) & 0x3F);
      len = 4;
      // A four-byte form must hold a supplementary code point; otherwise all four bytes are
      // consumed as one U+FFFD.
      if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
    }
    // Supplementary code points are split back into a surrogate pair: 0x1F600 gives D83D DE00. A
    // decoded surrogate, being below 0x10000, is pushed as one unit.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += len;
  }
  return out;
}

// RC4 keyed with the MD5 digest of the password's code page 932 bytes.
void SetPasswordKey(arcfour_ctx& rc4, std::string_view password) {
  // The key depends on the code page 932 bytes of the password, not on its UTF-8 text.
  const std::string pw = text::ToCp932(password);
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, pw.size(), reinterpret_cast<const uint8_t*>(pw.data()));
  std::array<uint8_t, MD5_DIGEST_SIZE> digest{};
  md5_digest(&md5, digest.size(), digest.data());
  // The 16-byte digest is the whole RC4 key, and the context starts its key stream at byte 0.
  arcfour_set_key(&rc4, digest.size(), digest.data());
}

}  // namespace

bool KVCLCRPT::Encrypt() { return Run(); }
bool KVCLCRPT::Decrypt() { return Run(); }  // RC4 is its own inverse

bool KVCLCRPT::Run() {
  // Raises Crypted on every return path below, including the early false returns. Because it is
  // declared first it is destroyed last, after both descriptors are closed.
  struct Finally {
    const std::function<void()>& f;
    ~Finally() {
      if (f) f();
    }
  } raiseCrypted{Crypted};

  // Nothing is opened when either path is empty or the input has path kind 0.
  if (InFile.empty() || OutFile.empty() || GetPathKind(InFile) == 0) return false;
  Fd in(::open(InFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return false;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return false;
  // The output is checked only after the input is open and stat'ed; any output path of non-zero
  // kind ends the run.
  if (GetPathKind(OutFile) != 0) return false;
  // O_NOFOLLOW refuses a symbolic link as the last component of the output path. Mode 0666 is
  // reduced by the umask.
  Fd out(::open(OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) return false;

  arcfour_ctx rc4;
  SetPasswordKey(rc4, Password);

  // One context serves every chunk, so the key stream runs on across chunk boundaries.
  std::array<uint8_t, kChunkSize> buf{};
  int64_t total = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ReadFull(in.get(), buf.data(), buf.size());
    if (n < 0) {
      ok = false;
      break;
    }
    arcfour_crypt(&rc4, static_cast<std::size_t>(n), buf.data(), buf.data());
    if (!WriteFull(out.get(), buf.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
    total += n;
    if (Crypting) Crypting(static_cast<int64_t>(st.st_size), total);
    // A short read means end of file. A 2500-byte input gives chunks of 1002, 1002 and 496 and
    // stops after the third. A 2004-byte input needs a fourth read of 0 bytes, which still raises
    // Crypting with the full total. An empty file raises Crypting(0, 0) once.
    if (static_cast<std::size_t>(n) < kChunkSize) break;  // the final chunk
  }
  // Clears the key state before returning.
  std::memset(&rc4, 0, sizeof rc4);
  // The result of closing the output joins ok. The input closes in its destructor, unchecked.
  if (!out.Close()) ok = false;
  return ok;
}

bool SetFileCrypt(const DataRoot& root, std::string_view inFile, std::string_view outFile,
                  bool encipher, bool durable) {
  try {
    const auto trim = [](std::string_view s) {
      while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      return s;
    };
    // Only leading and trailing spaces are ignored in this comparison, so "a.PID " and "a.PID"
    // count as the same path. The untrimmed strings are used afterwards.
    if (trim(inFile) == trim(outFile)) return false;
    const std::string in(inFile), out(outFile);
    // An input of path kind 0 fails before any temporary name is made, and an output of path kind
    // 2 is refused.
    if (GetPathKind(in) == 0) return false;
    // An existing output is replaced only once the new content is complete: the last
    // pass writes beside it and is renamed over it, so a failure keeps the old file.
    if (GetPathKind(out) == 2) return false;
    // The last pass writes to a hidden name in the output's own folder, so the final rename stays
    // within that folder: "data/x.PID" gives "data/.sorx.PID.XXXXXX", with the Xs filled in by
    // mkstemp.
    const std::size_t slash = out.rfind('/');
    std::string t3 = (slash == std::string::npos ? std::string() : out.substr(0, slash + 1)) + ".sor" +
                     (slash == std::string::npos ? out : out.substr(slash + 1)) + ".XXXXXX";
    // mkstemp reserves a unique name. The file is closed and removed at once because Run refuses
    // an output path that already exists; only the name is kept.
    const int fd = ::mkstemp(t3.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(t3.c_str());
    // The two intermediate names are removed before use for the same reason.
    const std::string t1 = MakeTempFileName(root);
    const std::string t2 = MakeTempFileName(root);
    if (t1.empty() || t2.empty()) return false;
    ::unlink(t1.c_str());
    ::unlink(t2.c_str());

    // Deciphering runs the passwords in reverse order. Each pass XORs one key stream, so the three
    // passes together undo the encipherment.
    const std::string_view order[3] = {encipher ? kPassword1 : kPassword3, kPassword2,
                                       encipher ? kPassword3 : kPassword1};
    // Pass k reads paths[k] and writes paths[k + 1]: the input goes to t1, t1 to t2, and t2 to t3.
    const std::string paths[4] = {in, t1, t2, t3};
    for (int pass = 0; pass < 3; ++pass) {
      KVCLCRPT crypt;
      crypt.InFile = paths[pass];
      crypt.OutFile = paths[pass + 1];
      crypt.Password = std::string(order[pass]);
      // On a failed pass only t3 is removed here; out has not been touched yet.
      if (!(encipher ? crypt.Encrypt() : crypt.Decrypt())) {
        ::unlink(t3.c_str());
        return false;
      }
    }
    ::unlink(t1.c_str());
    ::unlink(t2.c_str());
    // Without durable, the rename alone replaces out, and t3 is removed if the rename fails.
    if (!durable) {
      if (::rename(t3.c_str(), out.c_str()) == 0) return true;
      ::unlink(t3.c_str());
      return false;
    }
    // Flushed and renamed over the old file, then the folder flushed: a power cut leaves
    // the old file or the new one, never a part.
    return CommitWrittenFile(t3, out).ok();
  } catch (...) {
    // Any exception, such as a failed allocation, becomes false.
    return false;
  }
}

std::string CryptBytes(std::string_view bytes, bool encipher) {
  const std::string_view order[3] = {encipher ? kPassword1 : kPassword3, kPassword2,
                                     encipher ? kPassword3 : kPassword1};
  std::string out(bytes);
  auto* data = reinterpret_cast<uint8_t*>(out.data());
  for (const std::string_view password : order) {
    // The key stream runs on across the file's chunks, so one call over the whole
    // buffer gives the bytes the chunked file pass gives.
    arcfour_ctx rc4;
    // A fresh context for each password restarts its key stream at byte 0, as each KVCLCRPT run
    // does.
    SetPasswordKey(rc4, password);
    arcfour_crypt(&rc4, out.size(), data, data);
    std::memset(&rc4, 0, sizeof rc4);
  }
  return out;
}

std::string GetInvertBytes(std::string_view bytes) {
  std::string out(bytes);
  // For a byte, ~b equals 255 - b, so 0x41 becomes 0xBE.
  for (auto& b : out) b = static_cast<char>(~static_cast<unsigned char>(b));
  return out;
}

std::u16string GetInvertText(std::u16string_view text) {
  std::u16string out(text);
  // Inverting both bytes of a UTF-16LE unit inverts the unit.
  for (auto& c : out) c = static_cast<char16_t>(~c);
  return out;
}

std::string GetInvertText(std::string_view utf8) {
  std::string out;
  // The reserved size is only a starting capacity. Inverted ASCII grows to three bytes per
  // character.
  out.reserve(utf8.size() + 8);
  // "A" (0x0041) inverts to 0xFFBE, written as EF BE BE; inverting that again gives "A" back.
  // Units that invert into surrogates, such as 0x2400 into 0xDBFF, keep their three-byte form so
  // the second inversion sees them.
  AppendWtf8(out, GetInvertText(std::u16string_view(DecodeWtf8(utf8))));
  return out;
}

}  // namespace kensora::app
