/*
 * Decodes byte blocks to UTF-8 or to UTF-16LE bytes. Each call goes through DecodeFresh, which
 * opens and closes its own ICU converter, so calls share no converter state. The rest is plain
 * string work: in-place replacement, and mailto escaping built on it.
 */
#include "text/block_decode.h"

#include <unicode/ucnv.h>

#include <memory>

#include "text/encoding.h"

namespace kensora::text {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// Decodes with a converter opened for this call alone (initial shift state).
std::u16string DecodeFresh(std::string_view bytes, const char* charset) {
  if (bytes.empty() || charset == nullptr) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(charset, &status));
  if (U_FAILURE(status) || !conv) return {};
  std::u16string out;
  // No charset decodes to more UTF-16 units than it has bytes (plus a final flush).
  out.resize(bytes.size() + 16);
  status = U_ZERO_ERROR;
  const int32_t len =
      ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out.data()),
                    static_cast<int32_t>(out.size()), bytes.data(),
                    static_cast<int32_t>(bytes.size()), &status);
  // A result longer than the buffer sized above also shows up as an ICU error, so it too ends as
  // the empty text.
  if (U_FAILURE(status) || len < 0) return {};
  out.resize(static_cast<std::size_t>(len));
  return out;
}

}  // namespace

std::string GetCharsetText(std::string_view bytes, const char* charset) {
  return Utf16ToUtf8(DecodeFresh(bytes, charset));
}

std::string GetUtf8Text(std::string_view bytes) { return GetCharsetText(bytes, "UTF-8"); }
std::string GetEucText(std::string_view bytes) { return GetCharsetText(bytes, "EUC-JP"); }
std::string GetJisText(std::string_view bytes) { return GetCharsetText(bytes, "ISO-2022-JP"); }

std::string GetCharsetUtf16le(std::string_view bytes, const char* charset) {
  const std::u16string u = DecodeFresh(bytes, charset);
  std::string out(u.size() * 2, '\0');
  for (std::size_t i = 0; i < u.size(); ++i) {
    // Low byte first: U+3042 gives 0x42 then 0x30.
    out[2 * i] = static_cast<char>(u[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(u[i] >> 8);
  }
  return out;
}

int SetReplaceText(std::string& text, std::string_view find, std::string_view replacement) {
  if (find.empty()) return 0;
  int count = 0;
  std::size_t pos = 0;
  while ((pos = text.find(find, pos)) != std::string::npos) {
    text.replace(pos, find.size(), replacement);
    // Scanning resumes past the inserted text, so a replacement that contains `find` is not
    // matched again. Replacing "%" by "%25" therefore ends instead of looping.
    pos += replacement.size();
    ++count;
  }
  return count;
}

std::string GetMailEncodeText(std::string_view text) {
  std::string s(text);
  // Percent goes first so that the "%" signs inserted by later steps are left alone: "&" becomes
  // "%26", not "%2526".
  SetReplaceText(s, "%", "%25");
  SetReplaceText(s, "&", "%26");
  SetReplaceText(s, "=", "%3D");
  SetReplaceText(s, "?", "%3F");
  SetReplaceText(s, ",", "%2C");
  // Only the CR LF pair is escaped; a lone CR or LF passes through.
  SetReplaceText(s, "\r\n", "%0D%0A");
  return s;
}

}  // namespace kensora::text
