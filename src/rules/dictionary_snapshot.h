// The system dictionary's word tables as one block of bytes, made at build time
// from the dictionary the program carries and read back at start-up instead of
// converting every word again.
//
// Layout (integers little endian):
//    0  magic "KSDICSNP"
//    8  format version (u32), then 4 zero bytes
//   16  size of the stored dictionary it was made from (u64)
//   24  checksum of those stored bytes (u64)
//   32  body length (u64)
//   40  checksum of the body (u64)
//   48  body: the tables in DictionaryTables order; a word list is a count (u32)
//       and per word the lengths (u32) of its text, UTF-16LE and code page 932
//       forms followed by those bytes; a set is a count and per entry a length
//       and its bytes; the card issuers a count and per issuer the lengths of
//       prefix and name followed by both.
#pragma once

#include <string>
#include <string_view>

#include "rules/dictionary_tables.h"

namespace kensora::rules {

inline constexpr uint32_t kDictionarySnapshotVersion = 1;

// The snapshot of `tables`, built from `storedDictionary` (the stored form).
std::string MakeDictionarySnapshot(const DictionaryTables& tables, std::string_view storedDictionary);

// Fills `tables` from `snapshot` when it is whole, of this format and made from
// exactly `storedDictionary`; otherwise false, and `tables` is left empty.
bool ReadDictionarySnapshot(std::string_view snapshot, std::string_view storedDictionary,
                            DictionaryTables& tables);

// The snapshot the program carries (empty when it carries none).
std::string_view GetSystemDicSnapshot();

}  // namespace kensora::rules
