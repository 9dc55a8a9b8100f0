#include "detect/fast_decode.h"

#include <array>
#include <memory>
#include <vector>

#include "detect/detect_text.h"

namespace kensora::detect {
namespace {

// Learned once from the converter itself, byte by byte and pair by pair, so the
// tables hold exactly its answers (including those for damaged input):
//   alone[b]      the text of byte b alone (at the end of the input)
//   pair[l][t]    for a lead byte l: the one character l and t make together,
//                 or kSplit when the converter answers l alone and starts again at t
//   leadOut[l][t] what it answers for l alone in that case
struct Tables {
  static constexpr char16_t kSplit = 0xFFFF;
  std::array<std::u16string, 256> alone;
  std::array<bool, 256> lead{};
  std::vector<char16_t> pair;     // 256 * 256
  std::vector<std::u16string> leadOut;  // 256 * 256, only where split
  bool usable = true;
};

const Tables& Get() {
  static const std::unique_ptr<Tables> tables = [] {
    auto t = std::make_unique<Tables>();
    t->pair.assign(256 * 256, Tables::kSplit);
    t->leadOut.resize(256 * 256);
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      t->alone[static_cast<std::size_t>(b)] = FromSjisBytes(std::string_view(&c, 1));
    }
    for (int l = 0; l < 256; ++l) {
      for (int r = 0; r < 256; ++r) {
        const char two[2] = {static_cast<char>(l), static_cast<char>(r)};
        const std::u16string both = FromSjisBytes(std::string_view(two, 2));
        const std::size_t k = static_cast<std::size_t>(l * 256 + r);
        const std::u16string& rest = t->alone[static_cast<std::size_t>(r)];
        if (both.size() == 1 && both != t->alone[static_cast<std::size_t>(l)] + rest) {
          t->pair[k] = both[0];
          t->lead[static_cast<std::size_t>(l)] = true;
        } else if (both.size() >= rest.size() &&
                   both.compare(both.size() - rest.size(), rest.size(), rest) == 0) {
          t->leadOut[k] = both.substr(0, both.size() - rest.size());
        } else {
          t->usable = false;  // an answer the tables cannot hold: use the converter
        }
      }
      if (!t->lead[static_cast<std::size_t>(l)]) {
        for (int r = 0; r < 256; ++r) {
          if (t->leadOut[static_cast<std::size_t>(l * 256 + r)] != t->alone[static_cast<std::size_t>(l)]) {
            t->usable = false;
          }
        }
      }
    }
    return t;
  }();
  return *tables;
}

}  // namespace

std::u16string FastFromSjisBytes(std::string_view bytes) {
  const Tables& t = Get();
  if (!t.usable) return FromSjisBytes(bytes);
  std::u16string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (t.lead[b] && i + 1 < n) {
      const std::size_t k = static_cast<std::size_t>(b) * 256 + static_cast<uint8_t>(bytes[i + 1]);
      const char16_t c = t.pair[k];
      if (c != Tables::kSplit) {
        out.push_back(c);
        i += 2;
      } else {
        out += t.leadOut[k];
        i += 1;
      }
      continue;
    }
    if (!t.lead[b] || i + 1 == n) {
      // A non-lead byte never joins the next one (checked when the tables were made).
      out += t.alone[b];
      ++i;
    }
  }
  return out;
}

std::u16string FastSjisWindow(std::string_view bytes, std::size_t pos, std::size_t n) {
  if (pos >= bytes.size()) return {};
  return Trim(FastFromSjisBytes(bytes.substr(pos, n)));
}

}  // namespace kensora::detect
