// MD5 digest of a text (KVMDMD5), on nettle.
#include "app/md5_text.h"

#include <nettle/md5.h>

#include <cstdint>

#include "text/encoding.h"

namespace kensora::app {

// Hashes the bytes in one nettle pass, then writes each of the 16 digest bytes as two digits, high
// nibble first; a byte 0x3C gives "3C", or "3c" in lower case.
std::string GetMd5Hex(std::string_view bytes, bool upperCase) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof digest, digest);
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(2 * MD5_DIGEST_SIZE);
  for (uint8_t b : digest) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

// Valid UTF-8 is hashed as its code page 932 bytes; anything else is hashed unchanged.
std::string GetMd5Text(std::string_view text, bool upperCase) {
  if (!text::IsValidUtf8(text)) return GetMd5Hex(text, upperCase);
  return GetMd5Hex(text::ToCp932(text), upperCase);
}

}  // namespace kensora::app
