// Enciphered data files and byte inversion (KVCLCRPT, KVMDCRPT).
//
// Protected files (the ".PID" lists and ".UDC" user dictionaries) are the plain
// bytes combined with an RC4 key stream keyed with the MD5 digest of a password's
// code page 932 bytes; no header, the length of the plain file. SetFileCrypt applies
// three passes with three fixed passwords. This only deters casual editing: the
// passwords are part of the file format, not secrets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/data_root.h"

namespace kensora::app {

// File cipher: enciphers or deciphers InFile into a new OutFile with Password.
class KVCLCRPT {
 public:
  std::string InFile;
  std::string OutFile;
  std::string Password;  // UTF-8; hashed as its code page 932 bytes

  // Raised after each chunk with the input size and the bytes processed so far.
  std::function<void(int64_t fileSize, int64_t processed)> Crypting;
  // Raised when Encrypt or Decrypt ends, whatever the outcome.
  std::function<void()> Crypted;

  // InFile must exist and OutFile must not. A failure after OutFile was created
  // leaves the partly written file in place.
  bool Encrypt();
  bool Decrypt();

  static constexpr std::size_t kChunkSize = 1002;

 private:
  bool Run();
};

// Enciphers (encipher = true) or deciphers inFile into outFile in three passes.
// False when inFile and outFile are the same path, inFile does not exist, an
// existing outFile cannot be replaced, or a pass fails. An existing outFile is
// replaced only by a complete result; after a failure it is still as it was. The two
// intermediate results are temporary files of root's WORK/ folder (MakeTempFileName).
// durable: the result and its folder are flushed around the rename that puts it in
// place (a list or dictionary being saved); false for a temporary result read back at
// once and deleted, where the flushes would only make every start wait for the disk.
bool SetFileCrypt(const DataRoot& root, std::string_view inFile, std::string_view outFile,
                  bool encipher, bool durable = true);

// The three passes of SetFileCrypt applied in memory: for the same bytes the result is
// what SetFileCrypt writes, with no file (and no plain text on disk) on the way.
std::string CryptBytes(std::string_view bytes, bool encipher);

// Every byte b replaced by 255 - b.
std::string GetInvertBytes(std::string_view bytes);

// The text whose UTF-16LE bytes are the inverted UTF-16LE bytes of the given text.
std::u16string GetInvertText(std::u16string_view text);
// The same on UTF-8 text. Inversion can produce unpaired surrogates; they are
// written as three-byte sequences (WTF-8) so that inverting twice gives back the
// original text exactly.
std::string GetInvertText(std::string_view utf8);

}  // namespace kensora::app
