// Table-driven code page 932 decoding of detector windows: the same text the
// converter gives (FromSjisBytes), without a converter call per window.
#pragma once

#include <string>
#include <string_view>

namespace kensora::detect {

// Makes the decoding tables now instead of on their first use (learning them from
// the converter takes a few milliseconds): a search starts this on a helper
// thread while it sets itself up.
void PrepareSjisTables();

// The bytes decoded from code page 932 as FromSjisBytes decodes them (damaged
// bytes become "?").
std::u16string FastFromSjisBytes(std::string_view bytes);

// SjisWindow through the tables: `n` bytes from `pos`, decoded and trimmed.
std::u16string FastSjisWindow(std::string_view bytes, std::size_t pos, std::size_t n);
// The same decoded into a buffer kept by the caller; the window is a part of it.
std::u16string_view FastSjisWindow(std::string_view bytes, std::size_t pos, std::size_t n,
                                   std::u16string& buffer);

// GetAddressWindowView of SjisWindow(bytes, pos, n) straight from the bytes,
// in a buffer kept by the caller (which only grows); `sjisBytes` receives the
// window's SjisLength.
std::u16string_view FastSjisAddressWindow(std::string_view bytes, std::size_t pos, std::size_t n,
                                          std::u16string& buffer, std::size_t& sjisBytes);
// The start of SjisWindow(bytes, pos, n) the name window is cut from
// (GetNameWindowView of it is that of the whole window), in a buffer kept by
// the caller, which only grows.
std::u16string_view FastSjisNameCut(std::string_view bytes, std::size_t pos, std::size_t n,
                                    std::u16string& buffer);
// GetNameWindowView of SjisWindow(bytes, pos, n) straight from the bytes, in a
// buffer kept by the caller (which only grows); `sjisBytes` receives the
// window's SjisLength.
std::u16string_view FastSjisNameWindow(std::string_view bytes, std::size_t pos, std::size_t n,
                                       std::u16string& buffer, std::size_t& sjisBytes);
// The start of SjisWindow(bytes, pos, n), decoded only as far as the named window
// cut of the detector reads it: passing the result instead of the whole window to
// GetTelWindow, GetCardWindow or GetMailPart(..., 1) gives the same answer.
std::u16string FastSjisTelCut(std::string_view bytes, std::size_t pos, std::size_t n);
std::u16string FastSjisCardCut(std::string_view bytes, std::size_t pos, std::size_t n);
std::u16string FastSjisMailRightCut(std::string_view bytes, std::size_t pos, std::size_t n);

// A cheap look at a telephone or card window straight from the bytes, valid when
// the window's characters up to the end of the candidate are ASCII (which code
// page 932 and UTF-16 hold as themselves). When `decided`, `units` is the
// candidate's length in characters (all single-byte, so also its code page 932
// length) and `mayPass` is false where the candidate is bound to fail its check
// (too few digits); otherwise the window must be decoded as usual.
struct WindowLook {
  bool decided = false;
  std::size_t units = 0;
  bool mayPass = true;
};
// GetTelWindow(FastSjisTelCut(bytes, pos, 30)) and GetTelWindow(Utf16Window(bytes, pos, 30)).
WindowLook LookSjisTel(std::string_view bytes, std::size_t pos);
WindowLook LookUtf16Tel(std::string_view bytes, std::size_t pos);
// GetCardWindow(FastSjisCardCut(bytes, pos, 30)) and GetCardWindow(Utf16Window(bytes, pos, 60)).
WindowLook LookSjisCard(std::string_view bytes, std::size_t pos);
WindowLook LookUtf16Card(std::string_view bytes, std::size_t pos);
// The candidate of a decided card look that may pass, read in place: the
// first `units` digits of the run from `pos` (GetCardWindow of the window).
void LookCardDigits(std::string_view bytes, std::size_t pos, bool wide, std::size_t units, std::u16string& out);
// The telephone look and the in-place check of its candidate in one walk:
// kUndecided where the look is (the window must be decoded); otherwise `units`
// is the look's, and kPass exactly where the look may pass and
// FastTelCheckAscii of the `units` characters passes, with its `cut`.
enum class TelVerdict { kUndecided, kReject, kPass };
TelVerdict FastTelLookCheck(std::string_view bytes, std::size_t pos, bool wide, int telNoOnlyExc,
                            int telFreeExc, std::size_t& units, std::size_t& cut);
// False only where the mail candidate at an "@" found at `pos` is bound to fail
// its check: the run of address characters from the "@" on (the right part of
// the candidate, FastSjisMailRightCut(bytes, pos, 30) or GetMailPart of
// Utf16Window(bytes, pos, 30)) holds no "." after the "@".
bool SjisMailRightMayPass(std::string_view bytes, std::size_t pos);
bool Utf16MailRightMayPass(std::string_view bytes, std::size_t pos);

// The mail candidate around an "@" found at `at`: the trailing run of address
// characters of the window of `n` bytes from `start` and the leading run of
// the window from `at`, built without the intermediate texts. The same as
//   GetMailPart(FastSjisWindow(bytes, start, n), 2) + GetMailPart(FastSjisMailRightCut(bytes, at, 30), 1)
//   GetMailPart(Utf16Window(bytes, start, n), 2) + GetMailPart(Utf16Window(bytes, at, 30), 1)
std::u16string FastSjisMailCandidate(std::string_view bytes, std::size_t start, std::size_t n,
                                     std::size_t at);
std::u16string FastUtf16MailCandidate(std::string_view bytes, std::size_t start, std::size_t n,
                                      std::size_t at);
// When the code page 932 candidate is bytes of the block as they stand (ASCII
// address characters ending the left window, the "@" and the run after it):
// true, with the candidate's bytes [begin, end); false otherwise.
bool FastSjisMailSpan(std::string_view bytes, std::size_t start, std::size_t n, std::size_t at,
                      std::size_t& begin, std::size_t& end);
// SjisMailRightMayPass and FastSjisMailSpan in one look at the bytes: kReject
// where the first is false, kSpan with the span [begin, end) where the second
// holds (the span not yet checked), kUndecided otherwise.
enum class MailLook { kUndecided, kReject, kSpan };
MailLook FastSjisMailLook(std::string_view bytes, std::size_t start, std::size_t n, std::size_t at,
                          std::size_t& begin, std::size_t& end);
// SjisMailRightMayPass, FastSjisMailSpan and FastMailCheck of the span in one
// look at the bytes: kReject where the first is false or the span fails the
// check, kPass with the span [begin, end) where it passes, kUndecided where
// there is no span (the candidate must be decoded and checked).
enum class MailVerdict { kUndecided, kReject, kPass };
MailVerdict FastSjisMailLookCheck(std::string_view bytes, std::size_t start, std::size_t n, std::size_t at,
                                  std::size_t& begin, std::size_t& end);
// The same into a buffer the caller keeps between candidates.
void FastSjisMailCandidate(std::string_view bytes, std::size_t start, std::size_t n, std::size_t at,
                           std::u16string& cand);
void FastUtf16MailCandidate(std::string_view bytes, std::size_t start, std::size_t n, std::size_t at,
                            std::u16string& cand);

// FastUtf16MailCandidate when the candidate is ASCII: true, with its
// characters as bytes (also its UTF-8 text) in `out`; false (nothing to say
// of `out`) when it holds another character.
bool FastUtf16MailAscii(std::string_view bytes, std::size_t start, std::size_t n, std::size_t at,
                        std::string& out);

// GetMailCheck without its pattern matcher: the same answer for every candidate,
// in one pass over it.
bool FastMailCheck(std::u16string_view candidate);
// The same for a candidate of ASCII bytes.
bool FastMailCheck(std::string_view candidate);
// GetTelCheck with its exclusion patterns written as direct tests over the
// digits: the same answer and the same shortened candidate. `digits` is a
// buffer kept by the caller.
bool FastTelCheck(std::u16string& candidate, int telNoOnlyExc, int telFreeExc, std::u16string& digits);

// The UTF-16LE bytes of a block decoded as "UTF-8" or "ISO-2022-JP", the same as
// text::GetCharsetUtf16le gives: UTF-8 decoded directly (a damaged sequence becomes
// U+FFFD per maximal subpart, as the converter does), ISO-2022-JP decoded directly
// when the block holds no escape sequence; anything else through the converter.
std::string FastCharsetUtf16le(std::string_view block, const char* charset);

}  // namespace kensora::detect
