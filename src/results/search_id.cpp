/*
 * Builds and reads back search IDs. MakeSearchId writes the start date as the decimal number
 * yyyymmdd and the time as hhnnss, each in upper-case hex, followed by a random byte, giving 14
 * characters. The clock-seeded overload only picks the byte and then calls the explicit one.
 * DecodeSearchId turns the first 12 characters back into a checked DateTime. The path helpers
 * convert between an ID and the log and event-log file names that carry it.
 */
#include "results/search_id.h"
#include "text/ascii.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace kensora::results {

namespace {

using text::AsciiUpper;

// Strips only ASCII spaces from each end; tabs or full-width spaces stay in and make the later
// length or hex check refuse the text.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Accepts only 0-9 and A-F, which is why DecodeSearchId upper-cases first; an empty string fails.
// At most seven digits arrive, so `out` cannot overflow.
bool ParseHex(std::string_view s, long long& out) {
  out = 0;
  if (s.empty()) return false;
  for (char c : s) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    out = out * 16 + v;
  }
  return true;
}

}  // namespace

std::string MakeSearchId(const DateTime& start, unsigned randomByte) {
  // Example: 2024-03-05 12:34:56 gives 20240305 and 123456, which are written as 134D7B1 and
  // 1E240.
  const long date = start.year * 10000L + start.month * 100L + start.day;
  const long time = start.hour * 10000L + start.minute * 100L + start.second;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%07lX%05lX%02X", date & 0xFFFFFFFL, time & 0xFFFFFL,
                randomByte & 0xFFu);
  return buf;
}

std::string MakeSearchId(const DateTime& start) {
  const DateTime t = start.IsSet() ? start : Now();
  std::minstd_rand rng(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^
      std::chrono::system_clock::now().time_since_epoch().count()));
  return MakeSearchId(t, static_cast<unsigned>(rng() % 256));
}

std::optional<DateTime> DecodeSearchId(std::string_view text) {
  std::string s = AsciiUpper(TrimSpaces(text));
  // Every ".PLG" is removed, wherever it occurs, before the length is checked.
  for (std::size_t p; (p = s.find(".PLG")) != std::string::npos;) s.erase(p, 4);
  if (s.size() != 14) return std::nullopt;
  long long d, h;
  if (!ParseHex(std::string_view(s).substr(0, 7), d) ||
      !ParseHex(std::string_view(s).substr(7, 5), h)) {
    return std::nullopt;
  }
  DateTime t{static_cast<int>(d / 10000), static_cast<int>(d / 100 % 100),
             static_cast<int>(d % 100),   static_cast<int>(h / 10000),
             static_cast<int>(h / 100 % 100), static_cast<int>(h % 100)};
  if (!IsValidDateTime(t)) return std::nullopt;
  return t;
}

std::string SearchIdFromLogPath(std::string_view path) {
  const auto slash = path.find_last_of('/');
  std::string name = AsciiUpper(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // Unlike DecodeSearchId, only a trailing ".PLG" is dropped and the length is not checked.
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".PLG") == 0) name.resize(name.size() - 4);
  return name;
}

std::string LogFileName(std::string_view searchId) {
  return "LOG/" + std::string(searchId) + ".PLG";
}

std::string EventLogFileName(std::string_view searchId) {
  return "EVENTLOG/" + std::string(searchId) + ".TXT";
}

}  // namespace kensora::results
