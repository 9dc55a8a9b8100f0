// The table-driven code page 932 decoding gives the converter's text for every
// byte pair and for random windows full of lead bytes, damaged pairs and ASCII.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <random>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "detect/fast_decode.h"
#include "rules/dictionary_tables.h"
#include "text/block_decode.h"
#include "text/encoding.h"

namespace kensora::detect {
namespace {

TEST(FastSjisDecode, SameTextAsTheConverter) {
  for (int l = 0; l < 256; ++l) {
    for (int r = 0; r < 256; ++r) {
      const char two[2] = {static_cast<char>(l), static_cast<char>(r)};
      const std::string_view s(two, 2);
      ASSERT_EQ(FastFromSjisBytes(s), FromSjisBytes(s)) << l << " " << r;
      ASSERT_EQ(FastFromSjisBytes(s.substr(0, 1)), FromSjisBytes(s.substr(0, 1))) << l;
    }
  }
  std::mt19937 rng(3);
  const uint8_t interesting[] = {0x81, 0x82, 0x88, 0x9F, 0xE0, 0xEF, 0xFC, 0xFD, 0x80, 0xA0,
                                 0x40, 0x7F, 0x20, 0x30, 0x0A, 0x00, 0xFF, 0xA5, 0xDF, 0x5C};
  for (int round = 0; round < 100000; ++round) {
    std::string s(rng() % 40, '\0');
    for (char& c : s) {
      c = static_cast<char>(rng() % 2 ? interesting[rng() % sizeof interesting] : rng() % 256);
    }
    ASSERT_EQ(FastFromSjisBytes(s), FromSjisBytes(s)) << "round " << round;
    const std::size_t pos = s.empty() ? 0 : rng() % s.size();
    ASSERT_EQ(FastSjisWindow(s, pos, 30), SjisWindow(s, pos, 30));
  }
}

// UTF-8 and ISO-2022-JP blocks decoded directly give the converter's bytes:
// valid text, every kind of damaged sequence, truncated ends, escapes.
TEST(FastBlockDecode, SameBytesAsTheConverter) {
  std::mt19937 rng(8);
  const std::string samples[] = {"山田太郎 横浜市", "abc\r\n", "\xF0\x9F\x98\x80", "\xE3\x81",
                                 "\xED\xA0\x80", "\xC0\xAF", "\x1B$B8=\x1B(B", "\x0E\x0F",
                                 "\xF4\x90\x80\x80", "\xEF\xBB\xBF", "\x82\xa0\x8e\x52"};
  for (int round = 0; round < 60000; ++round) {
    std::string s;
    const int parts = static_cast<int>(rng() % 8);
    for (int k = 0; k < parts; ++k) {
      if (rng() % 2) {
        s += samples[rng() % (sizeof samples / sizeof samples[0])];
      } else {
        const int n = static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(rng() % (rng() % 2 ? 128 : 256)));
      }
    }
    for (const char* cs : {"UTF-8", "ISO-2022-JP", "EUC-JP"}) {
      ASSERT_EQ(FastCharsetUtf16le(s, cs), text::GetCharsetUtf16le(s, cs)) << cs << " round " << round;
    }
  }
}

// The table count of code page 932 bytes is the converter's for every BMP
// character (some it writes nothing for) and for texts mixing them with
// supplementary characters and damaged UTF-8.
// The code page 932 value of every code unit is the converter's answer for the
// unit alone: its one or two bytes, 63 where it has no mapping.
TEST(SjisCodeTable, SameValuesAsTheConverterUnitByUnit) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("cp932", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const UChar u = static_cast<UChar>(c);
    char out[8];
    status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(conv);
    const int32_t len = ucnv_fromUChars(conv, out, sizeof out, &u, 1, &status);
    uint16_t want = 63;
    if (U_SUCCESS(status) && len == 1) want = static_cast<uint8_t>(out[0]);
    if (U_SUCCESS(status) && len == 2) {
      want = static_cast<uint16_t>((static_cast<uint8_t>(out[0]) << 8) | static_cast<uint8_t>(out[1]));
    }
    ASSERT_EQ(SjisCode(static_cast<char16_t>(c)), want) << std::hex << c;
  }
  ucnv_close(conv);
}

TEST(SjisTextLength, SameCountAsTheConverter) {
  for (uint32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string s = U8(std::u16string(1, static_cast<char16_t>(c)));
    ASSERT_EQ(SjisTextLength(s), text::GetSjisByteLength(s)) << std::hex << c;
  }
  std::mt19937 rng(5);
  const std::string pieces[] = {"山田", ", ", "\xC2\xAD", "\xF0\x9F\x98\x80", "\xE3\x81", "\xFF",
                                "abc", "ｶﾀｶﾅ", "\xED\xA0\x80", "①"};
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    for (int k = static_cast<int>(rng() % 6); k > 0; --k) s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    ASSERT_EQ(SjisTextLength(s), text::GetSjisByteLength(s)) << s;
  }
}

// Windows made of the pieces the telephone, card and mail looks care about:
// digits, separators, spaces of both widths, full-width digits, kanji, the
// control codes the converter swaps, lone lead bytes and random bytes.
std::string WindowBytes(std::mt19937& rng, bool utf16) {
  static const char16_t* const kPieces[] = {u"0", u"3", u"4", u"5", u"9", u"-", u"_", u"*", u" ",
                                            u"(", u")", u"\u3000", u"\uFF10", u"山", u"@", u".",
                                            u"a", u"Z", u"+", u"\x1A", u"\x1C", u"\x7F", u"?"};
  std::string out;
  const int n = static_cast<int>(rng() % 36);
  for (int i = 0; i < n; ++i) {
    if (rng() % 8 == 0) {
      out.push_back(static_cast<char>(rng() % 256));
      continue;
    }
    // Digits dominate so that long numbers turn up often.
    const std::u16string piece = rng() % 2 ? std::u16string(1, static_cast<char16_t>(u'0' + rng() % 10))
                                           : std::u16string(kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])]);
    if (utf16) {
      for (char16_t c : piece) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
      }
    } else {
      out += text::ToCp932(U8(piece));
    }
  }
  return out;
}

// The telephone and card looks read a whole window in a few vector steps where
// the block holds the bytes they load: on long runs of digits and separators,
// at every offset (so with windows ending in every way, at and past the block's
// end), the same decisions, lengths and cuts as the decoded windows give.
TEST(WindowLooks, LongWindowsAgreeWithTheDecodedWindows) {
  std::mt19937 rng(23);
  rules::DictionaryTables none;
  int passed = 0, cards = 0;
  for (int round = 0; round < 6000; ++round) {
    const bool utf16 = round % 2 == 1;
    // Runs of digits and separators up to 90 characters, broken now and then.
    static const char16_t kBreaks[] = {u'a', u'.', u'\u3000', u'\uFF10', u'\u5C71', u'\x7F'};
    // The separators of telephone numbers or of card numbers, taking a third
    // of the characters or more than half.
    const int style = round / 2 % 4;
    const unsigned digitShare = style < 2 ? 26 : 16;
    const std::u16string_view separators = style % 2 == 0 ? u"--()" : u"-_* ";
    std::u16string text;
    for (int n = static_cast<int>(rng() % 90); n > 0; --n) {
      const unsigned r = rng() % 40;
      text += r < digitShare ? static_cast<char16_t>(u'0' + r % 10)
              : r < 38 ? separators[r % 4]
                       : kBreaks[rng() % (sizeof kBreaks / sizeof kBreaks[0])];
    }
    const std::string w = utf16 ? text::ToUtf16leBytes(U8(text)) : text::ToCp932(U8(text));
    for (std::size_t p = 0; p < w.size(); ++p) {
      const std::u16string tel = utf16 ? GetTelWindow(Utf16Window(w, p, 30)) : GetTelWindow(SjisWindow(w, p, 30));
      for (int onlyExc : {0, 1}) {
        for (int freeExc : {0, 1}) {
          std::size_t units = 0, cut = 0;
          const TelVerdict v = FastTelLookCheck(w, p, utf16, onlyExc, freeExc, units, cut);
          const WindowLook t = utf16 ? LookUtf16Tel(w, p) : LookSjisTel(w, p);
          ASSERT_EQ(v != TelVerdict::kUndecided, t.decided) << round << " " << p;
          if (v == TelVerdict::kUndecided) continue;
          ASSERT_EQ(units, utf16 ? tel.size() : SjisLength(tel)) << round << " " << p;
          std::u16string slow = tel;
          const bool pass = GetTelCheck(slow, onlyExc, freeExc);
          ASSERT_EQ(v == TelVerdict::kPass, pass) << round << " " << p;
          if (pass) {
            ++passed;
            ASSERT_EQ(cut, slow.size()) << round << " " << p;
          }
        }
      }
      const std::u16string card = utf16 ? GetCardWindow(Utf16Window(w, p, 60)) : GetCardWindow(SjisWindow(w, p, 30));
      const WindowLook c = utf16 ? LookUtf16Card(w, p) : LookSjisCard(w, p);
      if (!c.decided) continue;
      ASSERT_EQ(c.units, utf16 ? card.size() : SjisLength(card)) << round << " " << p;
      std::u16string name;
      if (!c.mayPass) {
        ASSERT_FALSE(GetCardCheck(card, none.cardIssuers, 0, name)) << round << " " << p;
      } else {
        ++cards;
        std::u16string digits = u"left over";
        LookCardDigits(w, p, utf16, c.units, digits);
        ASSERT_EQ(digits, card) << round << " " << p;
      }
    }
  }
  EXPECT_GT(passed, 100);
  EXPECT_GT(cards, 20);
}

// The shortened decodings and the looks agree with the decoded windows: each
// cut gives its window function's answer, a decided look the candidate and its
// length, "cannot pass" only where the real check fails, the mail candidate the
// two mail parts.
TEST(WindowLooks, AgreeWithTheDecodedWindows) {
  std::mt19937 rng(11);
  rules::DictionaryTables none;
  int decided = 0;
  std::u16string cutBuffer;  // kept between windows, as the engine keeps it
  for (int round = 0; round < 40000; ++round) {
    const bool utf16 = round % 2 == 1;
    const std::string w = WindowBytes(rng, utf16);
    for (std::size_t p = 0; p < w.size(); ++p) {
      if (!utf16) {
        // Each cut decodes only as far as its window function reads: the same
        // answers as from the whole decoded window.
        const std::u16string whole30 = SjisWindow(w, p, 30);
        ASSERT_EQ(GetTelWindow(FastSjisTelCut(w, p, 30)), GetTelWindow(whole30)) << round << " " << p;
        ASSERT_EQ(GetCardWindow(FastSjisCardCut(w, p, 30)), GetCardWindow(whole30)) << round << " " << p;
        ASSERT_EQ(GetMailPart(FastSjisMailRightCut(w, p, 30), 1), GetMailPart(whole30, 1)) << round << " " << p;
        std::size_t addressBytes = 0;
        const std::u16string address = GetAddressWindow(SjisWindow(w, p, 100));
        ASSERT_EQ(FastSjisAddressWindow(w, p, 100, cutBuffer, addressBytes), address) << round << " " << p;
        ASSERT_EQ(addressBytes, SjisLength(address)) << round << " " << p;
        const std::u16string whole20 = SjisWindow(w, p, 20);
        ASSERT_EQ(GetNameWindowView(FastSjisNameCut(w, p, 20, cutBuffer)), GetNameWindow(whole20))
            << round << " " << p;
        std::size_t nameBytes = 0;
        const std::u16string name = GetNameWindow(whole20);
        ASSERT_EQ(FastSjisNameWindow(w, p, 20, cutBuffer, nameBytes), name) << round << " " << p;
        ASSERT_EQ(nameBytes, SjisLength(name)) << round << " " << p;
        ASSERT_EQ(FastSjisWindow(w, p, 20, cutBuffer), whole20) << round << " " << p;
      } else {
        ASSERT_EQ(GetAddressWindowView(Utf16AddressCut(w, p, 100, cutBuffer)),
                  GetAddressWindow(Utf16Window(w, p, 100)))
            << round << " " << p;
        ASSERT_EQ(Utf16AddressWindow(w, p, 100, cutBuffer), GetAddressWindow(Utf16Window(w, p, 100)))
            << round << " " << p;
      }
      std::u16string tel = utf16 ? GetTelWindow(Utf16Window(w, p, 30))
                                 : GetTelWindow(FastSjisTelCut(w, p, 30));
      const std::size_t telLen = utf16 ? tel.size() : SjisLength(tel);
      const WindowLook t = utf16 ? LookUtf16Tel(w, p) : LookSjisTel(w, p);
      if (t.decided) {
        ++decided;
        ASSERT_EQ(t.units, telLen) << round << " " << p;
        // The candidate is the window's own ASCII characters.
        const std::u16string fromBytes = utf16 ? FromUtf16le(w.substr(p, t.units * 2))
                                               : std::u16string(w.begin() + p, w.begin() + p + t.units);
        ASSERT_EQ(fromBytes, tel) << round << " " << p;
        // Checked in place: the same answer and the same shortened candidate.
        for (int onlyExc : {0, 1}) {
          for (int freeExc : {0, 1}) {
            std::u16string slow = tel;
            std::size_t cut = 0;
            const bool pass = GetTelCheck(slow, onlyExc, freeExc);
            ASSERT_EQ(FastTelCheckAscii(w.data() + p, t.units, utf16 ? 2 : 1, onlyExc, freeExc, cut), pass)
                << round << " " << p;
            if (pass) {
              ASSERT_EQ(cut, slow.size()) << round << " " << p;
            }
          }
        }
        if (!t.mayPass) {
          for (int onlyExc : {0, 1}) ASSERT_FALSE(GetTelCheck(tel, onlyExc, 0)) << round << " " << p;
        }
      }
      // The look and the in-place check in one walk: the same decision, units and cut.
      for (int onlyExc : {0, 1}) {
        for (int freeExc : {0, 1}) {
          std::size_t units = 0, cut = 0, slowCut = 0;
          const TelVerdict v = FastTelLookCheck(w, p, utf16, onlyExc, freeExc, units, cut);
          ASSERT_EQ(v != TelVerdict::kUndecided, t.decided) << round << " " << p;
          if (!t.decided) continue;
          ASSERT_EQ(units, t.units) << round << " " << p;
          const bool pass = t.mayPass && FastTelCheckAscii(w.data() + p, t.units, utf16 ? 2 : 1,
                                                           onlyExc, freeExc, slowCut);
          ASSERT_EQ(v == TelVerdict::kPass, pass) << round << " " << p;
          if (pass) {
            ASSERT_EQ(cut, slowCut) << round << " " << p;
          }
        }
      }
      const std::u16string card = utf16 ? GetCardWindow(Utf16Window(w, p, 60))
                                        : GetCardWindow(FastSjisCardCut(w, p, 30));
      const WindowLook c = utf16 ? LookUtf16Card(w, p) : LookSjisCard(w, p);
      if (c.decided) {
        ASSERT_EQ(c.units, utf16 ? card.size() : SjisLength(card)) << round << " " << p;
        std::u16string name;
        if (!c.mayPass) {
          ASSERT_FALSE(GetCardCheck(card, none.cardIssuers, 0, name)) << round << " " << p;
        }
      }
      const std::u16string right = utf16 ? Utf16Window(w, p, 30) : FastSjisMailRightCut(w, p, 30);
      const std::size_t start = p > 40 ? p - 40 : 0;
      const std::size_t n = std::max<std::size_t>(1, p - start);
      const std::u16string left = utf16 ? Utf16Window(w, start, n) : FastSjisWindow(w, start, n);
      const std::u16string cand = GetMailPart(left, 2) + GetMailPart(right, 1);
      ASSERT_EQ(utf16 ? FastUtf16MailCandidate(w, start, n, p) : FastSjisMailCandidate(w, start, n, p), cand)
          << round << " " << p;
      if (utf16) {
        std::string ascii = "left over";
        const bool isAscii = std::all_of(cand.begin(), cand.end(), [](char16_t c) { return c < 0x80; });
        ASSERT_EQ(FastUtf16MailAscii(w, start, n, p, ascii), isAscii) << round << " " << p;
        if (isAscii) {
          ASSERT_EQ(ascii, std::string(cand.begin(), cand.end())) << round << " " << p;
        }
      }
      ASSERT_EQ(FastMailCheck(cand), GetMailCheck(cand)) << round << " " << p;
      std::size_t begin = 0, end = 0;
      if (!utf16 && FastSjisMailSpan(w, start, n, p, begin, end)) {
        // The candidate as the block's bytes, checked as they stand.
        const std::string_view bytes = std::string_view(w).substr(begin, end - begin);
        ASSERT_EQ(U16(std::string(bytes)), cand) << round << " " << p;
        ASSERT_EQ(FastMailCheck(bytes), GetMailCheck(cand)) << round << " " << p;
      }
      for (int onlyExc : {0, 1}) {
        for (int freeExc : {0, 1}) {
          std::u16string fast = tel, slow = tel, digits;
          const bool pass = GetTelCheck(slow, onlyExc, freeExc);
          ASSERT_EQ(FastTelCheck(fast, onlyExc, freeExc, digits), pass) << round << " " << p;
          if (pass) {
            ASSERT_EQ(fast, slow) << round << " " << p;
          }
        }
      }
      if (!utf16) {
        // The three looks at the bytes in one: the same decision and span.
        std::size_t vb = 0, ve = 0, lb = 0, le = 0;
        const MailVerdict v = FastSjisMailLookCheck(w, start, n, p, vb, ve);
        const MailLook look = FastSjisMailLook(w, start, n, p, lb, le);
        const bool span = FastSjisMailSpan(w, start, n, p, begin, end);
        if (!SjisMailRightMayPass(w, p)) {
          ASSERT_EQ(v, MailVerdict::kReject) << round << " " << p;
          ASSERT_EQ(look, MailLook::kReject) << round << " " << p;
        } else if (!span) {
          ASSERT_EQ(v, MailVerdict::kUndecided) << round << " " << p;
          ASSERT_EQ(look, MailLook::kUndecided) << round << " " << p;
        } else {
          ASSERT_EQ(look, MailLook::kSpan) << round << " " << p;
          ASSERT_EQ(lb, begin) << round << " " << p;
          ASSERT_EQ(le, end) << round << " " << p;
          const std::string_view bytes = std::string_view(w).substr(begin, end - begin);
          ASSERT_EQ(v, FastMailCheck(bytes) ? MailVerdict::kPass : MailVerdict::kReject) << round << " " << p;
          if (v == MailVerdict::kPass) {
            ASSERT_EQ(vb, begin) << round << " " << p;
            ASSERT_EQ(ve, end) << round << " " << p;
          }
        }
      }
      const bool mail = utf16 ? Utf16MailRightMayPass(w, p) : SjisMailRightMayPass(w, p);
      if (!mail) {
        ASSERT_FALSE(GetMailCheck(cand)) << round << " " << p;
      }
    }
  }
  EXPECT_GT(decided, 100000);  // the looks do decide the common windows
}

// Numbers at the edges of the telephone check's exclusions, checked in place
// (both widths) and as text: the same answers and the same shortened candidates.
TEST(WindowLooks, TelephoneChecksAgreeOnTheExclusions) {
  const char* const numbers[] = {
      "0312345678", "03-1234-5678", "(03)1234-5678", "0123456789", "01234567891", "0212345678",
      "0412345678", "0512345678", "06012345678", "0601234567", "01201234567", "0120-123-456",
      "08001234567", "0800-123-4567", "05701234567", "09901234567", "0990123456", "0311111123",
      "0311111178", "0310101010", "0320202034", "0300000012", "0301020304", "09012345678",
      "090-1234-5678", "090-1234-5678-9", "03--1234-5678", "--0312345678", "03-1234--5678",
      "031234567", "031234567890", "0-3-1-2345678", "(0)3)1234)5678", "0312345678-",
      "0123456789-", "0312-345678", "3123456789", "00123456789", "0001234567", "0901234567",
  };
  for (const char* number : numbers) {
    const std::string narrow = number;
    std::string wide;
    for (char ch : narrow) {
      wide += ch;
      wide += '\0';
    }
    for (int onlyExc : {0, 1}) {
      for (int freeExc : {0, 1}) {
        std::u16string slow = U16(narrow), fast = slow, digits;
        const bool pass = GetTelCheck(slow, onlyExc, freeExc);
        EXPECT_EQ(FastTelCheck(fast, onlyExc, freeExc, digits), pass) << number;
        for (std::size_t stride : {1u, 2u}) {
          std::size_t cut = 0;
          const std::string& bytes = stride == 1 ? narrow : wide;
          EXPECT_EQ(FastTelCheckAscii(bytes.data(), narrow.size(), stride, onlyExc, freeExc, cut), pass)
              << number << " " << onlyExc << freeExc << " stride " << stride;
          if (pass) {
            EXPECT_EQ(cut, slow.size()) << number;
            EXPECT_EQ(fast, slow) << number;
          }
        }
      }
    }
  }
}

// The mail candidate read straight from the bytes where the byte before the
// address characters may be the lead of a double-byte character: that
// character takes the first of them as its trail, and when nothing is left
// after it (a full-width space, trimmed) the run before it counts.
TEST(WindowLooks, MailCandidateNextToDoubleByteCharacters) {
  const std::string cases[] = {
      std::string("42\x81\x40@ab.example.jp"),      // "42", a full-width space, "@"
      std::string("x\x82\x60" "bc@ab.example.jp"),   // a full-width letter, then "bc@"
      std::string("\x82\x60\x82\x60" "A@ab.example.jp"),
      std::string("\x93\x63taro@ab.example.jp"),     // a kanji before the address
      std::string("\x81@@ab.example.jp"),            // a lead byte taking the first "@"
      std::string(" ab @cd.example.jp"),
  };
  for (const std::string& w : cases) {
    for (std::size_t at = 0; at < w.size(); ++at) {
      if (w[at] != '@') continue;
      const std::size_t start = at > 40 ? at - 40 : 0;
      const std::size_t n = std::max<std::size_t>(1, at - start);
      const std::u16string expected = GetMailPart(FastSjisWindow(w, start, n), 2) +
                                      GetMailPart(FastSjisMailRightCut(w, at, 30), 1);
      EXPECT_EQ(FastSjisMailCandidate(w, start, n, at), expected) << w << " " << at;
      std::size_t begin = 0, end = 0;
      if (FastSjisMailSpan(w, start, n, at, begin, end)) {
        EXPECT_EQ(U16(w.substr(begin, end - begin)), expected) << w << " " << at;
      }
    }
  }
}

}  // namespace
}  // namespace kensora::detect
