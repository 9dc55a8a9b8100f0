/*
 * Checks that the block decoders turn EUC-JP, ISO-2022-JP, UTF-8 and named-charset bytes back into
 * the original text, and that every block is decoded from the initial shift state. Also checks
 * that mail encoding escapes %, &, =, ?, comma and a CR LF pair while leaving other text alone.
 */
#include <gtest/gtest.h>

#include "detect_test_util.h"
#include "text/block_decode.h"

namespace kensora::text {
namespace {

using detect::dtest::Encode;

TEST(BlockDecode, CharsetsDecodeToUtf16) {
  const std::string t = "住所 東京都 ABC";
  EXPECT_EQ(GetUtf8Text(t), t);
  EXPECT_EQ(GetEucText(Encode(t, "EUC-JP")), t);
  EXPECT_EQ(GetJisText(Encode(t, "ISO-2022-JP")), t);
  EXPECT_EQ(GetCharsetUtf16le(Encode(t, "EUC-JP"), "EUC-JP"), ToUtf16leBytes(t));
  // An unknown charset yields an empty string rather than an error.
  EXPECT_EQ(GetCharsetText("abc", "NO-SUCH-CHARSET"), "");
  EXPECT_EQ(GetCharsetText("", "UTF-8"), "");
  // Malformed input still yields text, never a failure.
  EXPECT_FALSE(GetUtf8Text("a\xff\xfe" "b").empty());
}

TEST(BlockDecode, EachBlockStartsInTheInitialState) {
  const std::string jis = Encode("山田太郎", "ISO-2022-JP");  // ESC $ B ... ESC ( B
  // The 3-byte ESC $ B plus two 2-byte kanji make 7 bytes; the tail has no escape, so it is read
  // as ASCII and 太郎 cannot appear.
  const std::size_t cut = 3 + 4;                             // after the escape and two kanji
  const std::string second = GetJisText(jis.substr(cut));
  EXPECT_EQ(second.find("太郎"), std::string::npos);
  EXPECT_EQ(GetJisText(jis.substr(0, cut)), "山田");
}

TEST(MailEncode, SixEscapesOnly) {
  // CR LF together becomes %0D%0A, while the next case shows a lone LF left as it is.
  EXPECT_EQ(GetMailEncodeText("a%b&c=d?e,f\r\ng"), "a%25b%26c%3Dd%3Fe%2Cf%0D%0Ag");
  EXPECT_EQ(GetMailEncodeText("x\ny 日本 #+"), "x\ny 日本 #+");
  std::string s = "%%";
  // Returns the number of replacements made, here 2.
  EXPECT_EQ(SetReplaceText(s, "%", "%25"), 2);
  EXPECT_EQ(s, "%25%25");
}

}  // namespace
}  // namespace kensora::text
