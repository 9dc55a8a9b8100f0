// The window cuts and checks of the detectors, as pure functions of text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rules/dictionary_tables.h"

namespace kensora::detect {

// Names: leading run of name characters of a window, trimmed.
std::u16string GetNameWindow(std::u16string_view window);
// The same as a part of `window`.
std::u16string_view GetNameWindowView(std::u16string_view window);
// True when the window holds a full name that starts with the surname; `given` receives it.
bool GetFullNameMatch(std::u16string_view window, std::u16string_view surname,
                      const rules::DictionaryTables& tables, std::u16string& given);
// The given names and the two exclusion lists in UTF-16, so that a full-name
// check asks a hash table per candidate length instead of converting each one;
// lengths above the longest given name are not asked at all.
class NameTables {
 public:
  explicit NameTables(const rules::DictionaryTables& tables);
  bool Given(std::u16string_view s) const;
  bool GivenExcluded(std::u16string_view s) const;
  bool FullExcluded(std::u16string_view s) const;
  std::size_t MaxGiven() const { return maxGiven_; }
  // False when no given name starts with `first` and has `length` characters
  // (true may still be a miss): the lengths not worth asking.
  bool MayBeGiven(char16_t first, std::size_t length) const { return given_.MayHold(first, length); }

 private:
  // A list's entries, or nothing when some entry does not survive the trip
  // through UTF-16 unchanged (then its UTF-8 set is asked, as before).
  // Names are a few code units long: a multiply-and-add hash over them is
  // cheaper than the library's byte hash and spreads them as well.
  struct ShortHash {
    std::size_t operator()(std::u16string_view s) const {
      uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
      for (const char16_t c : s) h = (h ^ c) * 0x100000001B3ull;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  struct Set {
    std::vector<std::u16string> texts;
    std::unordered_set<std::u16string_view, ShortHash> views;
    const std::unordered_set<std::string>* utf8 = nullptr;
    bool exact = true;
    // Per bucket of first characters, the lengths of the entries in it (every
    // length when the UTF-8 set is asked): most texts asked of the exclusion
    // lists are answered here without hashing them.
    std::vector<uint32_t> lengths;
    bool MayHold(char16_t first, std::size_t length) const {
      return (lengths[first % kLengthBuckets] & LengthBit(length)) != 0;
    }
    bool Contains(std::u16string_view s) const;
  };
  static void Fill(Set& set, const std::unordered_set<std::string>& source);
  static constexpr std::size_t kLengthBuckets = 4096;
  // Lengths 1 to 31 each have their bit; longer ones share the last.
  static uint32_t LengthBit(std::size_t length) {
    return length >= 32 ? 0x80000000u : (1u << (length - 1));
  }
  Set given_, givenExcl_, fullExcl_;
  std::size_t maxGiven_ = 0;
};
// The same check as above through the UTF-16 tables.
bool GetFullNameMatch(std::u16string_view window, std::u16string_view surname,
                      const NameTables& names, std::u16string& given);

// Addresses.
std::u16string GetAddressWindow(std::u16string_view window);
// The same into a buffer kept by the caller (which must not hold `window`).
void GetAddressWindow(std::u16string_view window, std::u16string& out);
// The same as a part of `window` (the address window is always one).
std::u16string_view GetAddressWindowView(std::u16string_view window);
// The part of the UTF-16LE window of `n` bytes from `pos` (Utf16Window) that
// the address window is cut from: GetAddressWindowView of it is that of the
// whole window. Kept in `buffer`, which only grows.
std::u16string_view Utf16AddressCut(std::string_view bytes, std::size_t pos, std::size_t n,
                                    std::u16string& buffer);
// GetAddressWindowView of that whole window, from the cut without walking it again.
std::u16string_view Utf16AddressWindow(std::string_view bytes, std::size_t pos, std::size_t n,
                                       std::u16string& buffer);
// The address window of a text that holds no ending character after its first
// one: trimmed of spaces, and shortened when it ends in ASCII letters.
std::u16string_view FinishAddressWindow(std::u16string_view head);
bool GetAddressCheck(std::u16string_view window, std::u16string_view name);
// The checks GetAddressCheck makes of the window's rest: the window without
// the name (removed from the left until none is left) and without spaces.
bool AddressRestPasses(std::u16string_view rest, std::u16string_view name);

// Telephone numbers. GetTelCheck may shorten the candidate in place.
std::u16string GetTelWindow(std::u16string_view window);
bool GetTelCheck(std::u16string& candidate, int telNoOnlyExc, int telFreeExc);
// The steps of GetTelCheck before its exclusion patterns: the candidate in
// half-width, cut at "--" or a third hyphen (written back), and the characters
// of the number; nothing when it is already rejected.
std::optional<std::u16string> GetTelDigits(std::u16string& candidate, int telNoOnlyExc);
// The final tests of GetTelCheck over the characters of the number: its length
// ("0*0" numbers have 11 digits, the others 10), digits only, and none of the
// excluded patterns (with `telFreeExc`, the free-dial prefixes too).
bool TelDigitsPass(std::u16string_view digits, int telFreeExc);
bool TelDigitsPass(std::string_view digits, int telFreeExc);
// GetTelCheck of a candidate of `n` ASCII characters read in place, character i
// at s[i * stride] (1: code page 932 bytes, 2: UTF-16LE code units); `cut`
// receives the length of the candidate as the check shortens it.
bool FastTelCheckAscii(const char* s, std::size_t n, std::size_t stride, int telNoOnlyExc,
                       int telFreeExc, std::size_t& cut);

// Credit card numbers.
std::u16string GetCardWindow(std::u16string_view window);
bool GetCardCheck(std::u16string_view candidate, const std::vector<rules::CardIssuer>& issuers,
                  int creditMode, std::u16string& namePart);
bool LuhnValid(std::u16string_view digits);
// The issuers by their six digits read as a number (the first entry of a
// prefix wins, as in the list walk), each with the name part its findings
// show; prefixes that are not six digits can never be asked for.
class CardIssuerIndex {
 public:
  // The name part of the issuer of `sixDigits`, or nullptr.
  const std::u16string* Find(uint32_t sixDigits) const {
    const auto it = namePart_.find(sixDigits);
    return it == namePart_.end() ? nullptr : &it->second;
  }

 private:
  friend CardIssuerIndex MakeCardIssuerIndex(const std::vector<rules::CardIssuer>& issuers);
  std::unordered_map<uint32_t, std::u16string> namePart_;
};
CardIssuerIndex MakeCardIssuerIndex(const std::vector<rules::CardIssuer>& issuers);
// The same check with the issuers looked up in the index; a candidate of
// digits only (as read from the block in place) is checked without copies.
bool GetCardCheck(std::u16string_view candidate, const CardIssuerIndex& index, int creditMode,
                  std::u16string& namePart);

// Mail addresses. side 1: leading run of mail characters; side 2: trailing run.
std::u16string GetMailPart(std::u16string_view text, int side);
bool GetMailCheck(std::u16string_view candidate);

// The free keyword list built from the free keyword text (at most 300 entries).
std::vector<std::string> GetFreeKeywordWords(std::string_view freeText);

}  // namespace kensora::detect
