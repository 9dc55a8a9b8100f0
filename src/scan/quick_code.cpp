// Search condition code (GetQuickLogFileName, GetQuickCode).
#include "scan/quick_code.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "text/encoding.h"

namespace kensora::scan {
namespace {

// Code page 932 lead-byte ranges; a lead byte that is the last byte of the text is counted alone
// as a one-byte character.
bool IsSjisLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

char Flag(bool on) { return on ? '1' : '0'; }
// Only the value 1 counts as on; 0, 2, -1 or any other value gives '0'.
char SettingFlag(int16_t value) { return value == 1 ? '1' : '0'; }

// Simple per-character upper case of every letter that has one.
std::string UpperCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  while (i < n) {
    UChar32 c;
    // U8_NEXT leaves `c` negative on an ill-formed sequence, which becomes U+FFFD, so the result
    // is always well-formed UTF-8.
    U8_NEXT(s, i, n, c);
    if (c < 0) c = 0xFFFD;
    c = u_toupper(c);
    char buf[4];
    int32_t len = 0;
    // A code point takes at most four bytes in UTF-8, which `buf` holds.
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), len, c);
    out.append(buf, static_cast<size_t>(len));
  }
  return out;
}

}  // namespace

std::string GetQuickCode(std::string_view text) {
  // The same result the sums below give for no characters.
  if (text.empty()) return "000000";
  const std::string bytes = text::ToCp932(text);
  uint32_t sums[3] = {0, 0, 0};
  size_t position = 0;
  for (size_t i = 0; i < bytes.size(); ++position) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    uint32_t value;
    if (IsSjisLeadByte(lead) && i + 1 < bytes.size()) {
      // Example: code 0x889F is 0x8000 or more, so its value is 0x10000 - 0x889F = 0x7761, adding
      // 0x61 to its position's sum.
      const uint32_t code = (uint32_t{lead} << 8) | static_cast<unsigned char>(bytes[i + 1]);
      // The 16-bit code read as a signed number and made positive.
      value = code >= 0x8000 ? 0x10000 - code : code;
      i += 2;
    } else {
      value = lead;
      i += 1;
    }
    // Example: "ABCD" gives sums 0x41+0x44=0x85, 0x42 and 0x43, so the code "854243".
    sums[position % 3] = (sums[position % 3] + value) % 256;
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint32_t sum : sums) {
    // Each sum is below 256, so both digits index within the sixteen characters.
    out.push_back(kHex[sum >> 4]);
    out.push_back(kHex[sum & 0x0F]);
  }
  return out;
}

std::string GetQuickFreeKeywordText(std::string_view keywords) {
  std::string kept;
  kept.reserve(keywords.size());
  static constexpr std::string_view kWideBlank = "\xE3\x80\x80";  // U+3000
  for (size_t i = 0; i < keywords.size();) {
    // The three-byte blank is dropped whole; blank and comma are single bytes that never occur
    // inside a multi-byte UTF-8 character.
    if (keywords.substr(i, kWideBlank.size()) == kWideBlank) {
      i += kWideBlank.size();
      continue;
    }
    const char c = keywords[i++];
    if (c == ' ' || c == ',') continue;
    kept.push_back(c);
  }
  return UpperCase(kept);
}

std::string GetQuickLogFileName(const QuickCondition& c, const SystemSettings& s) {
  std::string code;
  // 7 item characters, four underscores, two six-digit codes, 4 more item flags and 12 setting
  // flags: 39.
  code.reserve(39);
  code += Flag(c.fullName);
  code += Flag(c.lastName);
  const bool names = c.fullName || c.lastName;
  // The level digit counts only while a name item is on and the level is 1 to 9; otherwise '0'.
  code += (names && c.nameLevel > 0 && c.nameLevel <= 9) ? static_cast<char>('0' + c.nameLevel) : '0';
  code += Flag(c.address);
  code += Flag(c.tel);
  code += Flag(c.credit);
  code += Flag(c.mail);
  code += '_';
  // Free keywords on but empty (or only blanks and commas) also give "000000", the same as free
  // keywords off.
  code += c.free ? GetQuickCode(GetQuickFreeKeywordText(c.freeKeywords)) : "000000";
  code += '_';
  code += Flag(c.bank);
  code += Flag(c.confDoc);
  code += Flag(c.password);
  code += Flag(c.piInfo);
  code += '_';
  std::string dictionaries;
  // The entries are joined without separators, so only their characters in order enter the code.
  for (const auto& d : c.userDictionaries) dictionaries += d;
  code += GetQuickCode(dictionaries);
  code += '_';
  for (int16_t v : {s.ONENAMEFLG, s.JUSHOMODE, s.CREDITMODE, s.TELNOONLYEXC, s.TELFREEEXC,
                    s.OFFICEMODE, s.ICHITAROMODE, s.DOCUWORKSMODE, s.CODE_UTF8, s.CODE_EUC,
                    s.CODE_JIS, s.USERDICMODE}) {
    code += SettingFlag(v);
  }
  return code;
}

std::string GetQuickLogPath(std::string_view dataRoot, std::string_view code) {
  std::string path(dataRoot);
  // An empty data root leaves a relative "QUICKLOG/…" path.
  if (!path.empty() && path.back() != '/') path += '/';
  path += "QUICKLOG/";
  path += code;
  path += ".pql";
  return path;
}

}  // namespace kensora::scan
