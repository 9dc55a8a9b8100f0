#include "app/protected_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "app/file_helpers.h"
#include "temp_root.h"
#include "text/encoding.h"

using namespace kensora;
using namespace kensora::app;
using kensora::testing::ReadAll;
using kensora::testing::TempRoot;
using kensora::testing::WriteAll;

namespace {
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h.push_back(d[c >> 4]);
    h.push_back(d[c & 15]);
  }
  return h;
}

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

int CountTempFiles(const TempRoot& root) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(root / "WORK/")) {
    if (e.path().filename().string().rfind("sor", 0) == 0) ++n;
  }
  return n;
}
}  // namespace

TEST(Kvclcrpt, MatchesRc4KeyedWithMd5OfPassword) {
  TempRoot root;
  WriteAll(root / "plain", "Plaintext");
  KVCLCRPT c;
  c.InFile = root / "plain";
  c.OutFile = root / "out";
  c.Password = "Key";
  ASSERT_TRUE(c.Encrypt());
  // RC4(key = MD5("Key")) over "Plaintext", computed independently.
  EXPECT_EQ(Hex(ReadAll(root / "out")), "bc2f3bb6a18c0d9919");
}

TEST(Kvclcrpt, ProgressPerChunkAndCompletion) {
  TempRoot root;
  WriteAll(root / "plain", Pattern(2004));
  std::vector<std::pair<int64_t, int64_t>> progress;
  int crypted = 0;
  KVCLCRPT c;
  c.InFile = root / "plain";
  c.OutFile = root / "out";
  c.Password = "x";
  c.Crypting = [&](int64_t size, int64_t done) { progress.emplace_back(size, done); };
  c.Crypted = [&] { ++crypted; };
  ASSERT_TRUE(c.Encrypt());
  // Two full chunks, then the empty final chunk.
  const std::vector<std::pair<int64_t, int64_t>> expected{{2004, 1002}, {2004, 2004}, {2004, 2004}};
  EXPECT_EQ(progress, expected);
  EXPECT_EQ(crypted, 1);

  // An existing output file is refused and left untouched; the completion still fires.
  WriteAll(root / "keep", "operator data");
  c.OutFile = root / "keep";
  EXPECT_FALSE(c.Decrypt());
  EXPECT_EQ(ReadAll(root / "keep"), "operator data");
  EXPECT_EQ(crypted, 2);

  c.InFile = root / "missing";
  c.OutFile = root / "new";
  EXPECT_FALSE(c.Encrypt());
  EXPECT_EQ(GetPathKind(root / "new"), 0);
}

TEST(SetFileCrypt, RoundTripsEverySize) {
  TempRoot root;
  for (std::size_t n : {0u, 1u, 1001u, 1002u, 1003u, 2004u, 70000u}) {
    const std::string plain = Pattern(n);
    WriteAll(root / "plain", plain);
    ASSERT_TRUE(SetFileCrypt(root, root / "plain", root / "enc", true)) << n;
    const std::string enc = ReadAll(root / "enc");
    EXPECT_EQ(enc.size(), n);
    if (n > 0) {
      EXPECT_NE(enc, plain);
    }
    ASSERT_TRUE(SetFileCrypt(root, root / "enc", root / "dec", false)) << n;
    EXPECT_EQ(ReadAll(root / "dec"), plain) << n;
    EXPECT_EQ(CountTempFiles(root), 0) << n;
    // A temporary result, not flushed, replacing the one before: the same bytes.
    ASSERT_TRUE(SetFileCrypt(root, root / "enc", root / "dec", false, false)) << n;
    EXPECT_EQ(ReadAll(root / "dec"), plain) << n;
    EXPECT_EQ(CountTempFiles(root), 0) << n;
    // In memory the same passes give the same bytes.
    EXPECT_EQ(CryptBytes(plain, true), enc) << n;
    EXPECT_EQ(CryptBytes(enc, false), plain) << n;
  }
}

TEST(SetFileCrypt, FileFormatIsFixed) {
  // Enciphered lists written by any earlier build must stay readable: the three
  // passes and passwords are pinned by this vector (computed independently).
  TempRoot root;
  WriteAll(root / "EXT_INC.txt", text::ToCp932("EXE\r\nＺＩＰ\r\n"));
  ASSERT_TRUE(SetFileCrypt(root, root / "EXT_INC.txt", root / "EXT_INC.PID", true));
  EXPECT_EQ(Hex(ReadAll(root / "EXT_INC.PID")), "2a8d6d31f22da1d895900be556");
  EXPECT_EQ(Hex(CryptBytes(text::ToCp932("EXE\r\nＺＩＰ\r\n"), true)), "2a8d6d31f22da1d895900be556");
}

TEST(SetFileCrypt, RefusalsAndReplacement) {
  TempRoot root;
  WriteAll(root / "a", "data");
  // The same path (blanks around it ignored) is refused and the file is unchanged.
  EXPECT_FALSE(SetFileCrypt(root, root / "a", " " + (root / "a") + " ", true));
  EXPECT_EQ(ReadAll(root / "a"), "data");
  EXPECT_FALSE(SetFileCrypt(root, root / "missing", root / "b", true));
  EXPECT_EQ(GetPathKind(root / "b"), 0);
  // An existing output file is replaced.
  WriteAll(root / "b", "old content that is longer");
  ASSERT_TRUE(SetFileCrypt(root, root / "a", root / "b", true));
  ASSERT_TRUE(SetFileCrypt(root, root / "b", root / "c", false));
  EXPECT_EQ(ReadAll(root / "c"), "data");
  // A failing pass (the input is a folder) keeps the existing output as it was.
  std::filesystem::create_directories(root / "indir");
  const std::string before = ReadAll(root / "b");
  EXPECT_FALSE(SetFileCrypt(root, root / "indir", root / "b", true));
  EXPECT_EQ(ReadAll(root / "b"), before);
  for (const auto& e : std::filesystem::directory_iterator(root.path())) {
    EXPECT_NE(e.path().filename().string().rfind(".sor", 0), 0u) << e.path();
  }
  // An output that cannot be replaced (a folder) fails.
  std::filesystem::create_directories(root / "d/x");
  EXPECT_FALSE(SetFileCrypt(root, root / "a", root / "d", true));
}

TEST(SetFileCrypt, CutShortFileYieldsPrefix) {
  TempRoot root;
  const std::string plain = Pattern(3000);
  WriteAll(root / "plain", plain);
  ASSERT_TRUE(SetFileCrypt(root, root / "plain", root / "enc", true));
  WriteAll(root / "cut", ReadAll(root / "enc").substr(0, 1500));
  ASSERT_TRUE(SetFileCrypt(root, root / "cut", root / "dec", false));
  EXPECT_EQ(ReadAll(root / "dec"), plain.substr(0, 1500));
}

TEST(Invert, BytesAndText) {
  EXPECT_EQ(GetInvertBytes(std::string("\x00\xFF\x41", 3)), std::string("\xFF\x00\xBE", 3));
  EXPECT_EQ(GetInvertText(std::string()), "");
  EXPECT_EQ(GetInvertText(std::u16string(u"A")), std::u16string(1, char16_t(0xFFBE)));
  // Texts whose inversion holds unpaired surrogates (①, ※, “) or pairs (emoji)
  // come back exactly.
  for (const char* t : {"山田太郎", "A", "①※“”", "😀x", "a\u2400b", "ﾀﾛｳ 03-1234"}) {
    const std::string inv = GetInvertText(std::string(t));
    EXPECT_NE(inv, t);
    EXPECT_EQ(GetInvertText(inv), t) << t;
  }
}
