// A fast 64-bit checksum of bytes, on the construction of XXH64 (four lanes of
// multiply-rotate rounds over 8-byte words, merged and mixed): several times
// cheaper than a cryptographic digest over the megabytes checked at every start.
// It tells damaged or different bytes apart by chance alone, so whatever it keys
// is compared in full before it is used where a mix-up would matter.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kensora::text {

inline uint64_t Checksum64(std::string_view bytes, uint64_t seed = 0) {
  constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full,
                     kP3 = 0x165667B19E3779F9ull, kP4 = 0x85EBCA77C2B2AE63ull,
                     kP5 = 0x27D4EB2F165667C5ull;
  auto rotl = [](uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
  auto round = [&](uint64_t acc, uint64_t in) { return rotl(acc + in * kP2, 31) * kP1; };
  auto word = [](const char* p) {  // little endian on every host
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return std::endian::native == std::endian::little ? v : __builtin_bswap64(v);
  };
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  uint64_t h = seed + kP5;
  if (bytes.size() >= 32) {
    uint64_t v1 = seed + kP1 + kP2, v2 = seed + kP2, v3 = seed, v4 = seed - kP1;
    for (; end - p >= 32; p += 32) {
      v1 = round(v1, word(p));
      v2 = round(v2, word(p + 8));
      v3 = round(v3, word(p + 16));
      v4 = round(v4, word(p + 24));
    }
    h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
    for (const uint64_t v : {v1, v2, v3, v4}) h = (h ^ round(0, v)) * kP1 + kP4;
  }
  h += bytes.size();
  for (; end - p >= 8; p += 8) h = rotl(h ^ round(0, word(p)), 27) * kP1 + kP4;
  for (; p < end; ++p) h = rotl(h ^ static_cast<uint8_t>(*p) * kP5, 11) * kP1;
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  return h ^ (h >> 32);
}

}  // namespace kensora::text
