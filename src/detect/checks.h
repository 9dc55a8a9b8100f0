// The window cuts and checks of the detectors, as pure functions of text.
#pragma once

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
// True when the window holds a full name that starts with the surname; `given` receives it.
bool GetFullNameMatch(std::u16string_view window, std::u16string_view surname,
                      const rules::DictionaryTables& tables, std::u16string& given);

// Addresses.
std::u16string GetAddressWindow(std::u16string_view window);
bool GetAddressCheck(std::u16string_view window, std::u16string_view name);

// Telephone numbers. GetTelCheck may shorten the candidate in place.
std::u16string GetTelWindow(std::u16string_view window);
bool GetTelCheck(std::u16string& candidate, int telNoOnlyExc, int telFreeExc);
// The steps of GetTelCheck before its exclusion patterns: the candidate in
// half-width, cut at "--" or a third hyphen (written back), and the characters
// of the number; nothing when it is already rejected.
std::optional<std::u16string> GetTelDigits(std::u16string& candidate, int telNoOnlyExc);

// Credit card numbers.
std::u16string GetCardWindow(std::u16string_view window);
bool GetCardCheck(std::u16string_view candidate, const std::vector<rules::CardIssuer>& issuers,
                  int creditMode, std::u16string& namePart);
bool LuhnValid(std::u16string_view digits);
// The same check with the issuers looked up by their six digits (the first entry
// of a prefix wins, as in the list walk).
using CardIssuerIndex = std::unordered_map<std::string, const rules::CardIssuer*>;
CardIssuerIndex MakeCardIssuerIndex(const std::vector<rules::CardIssuer>& issuers);
bool GetCardCheck(std::u16string_view candidate, const CardIssuerIndex& index, int creditMode,
                  std::u16string& namePart);

// Mail addresses. side 1: leading run of mail characters; side 2: trailing run.
std::u16string GetMailPart(std::u16string_view text, int side);
bool GetMailCheck(std::u16string_view candidate);

// The free keyword list built from the free keyword text (at most 300 entries).
std::vector<std::string> GetFreeKeywordWords(std::string_view freeText);

}  // namespace kensora::detect
