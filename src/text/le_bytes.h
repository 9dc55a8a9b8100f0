// Little-endian integers appended to and read from byte strings (the cache and
// snapshot files' headers and counts).
#pragma once

#include <cstdint>
#include <string>

namespace kensora::text {

inline char* PutU32(char* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) *out++ = static_cast<char>(v >> (8 * k));
  return out;
}
inline char* PutU64(char* out, uint64_t v) {
  return PutU32(PutU32(out, static_cast<uint32_t>(v)), static_cast<uint32_t>(v >> 32));
}
inline void PutU32(std::string& out, uint32_t v) {
  char b[4];
  PutU32(b, v);
  out.append(b, 4);
}
inline void PutU64(std::string& out, uint64_t v) {
  char b[8];
  PutU64(b, v);
  out.append(b, 8);
}
inline uint32_t GetU32(const char* p) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(p[k]);
  return v;
}
inline uint64_t GetU64(const char* p) { return GetU32(p) | uint64_t{GetU32(p + 4)} << 32; }

}  // namespace kensora::text
