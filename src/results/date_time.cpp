/*
 * Converts between local calendar values, time_t and fixed text forms for grids, file names, event
 * logs and list dialogs, counts spans in seconds and groups integer digits. Each formatter returns
 * an empty string for an unset value (year 0), which ToDateTime also returns when localtime_r
 * fails, so a failed conversion prints as nothing. Spans are counted from calendar day numbers
 * rather than through mktime, so daylight saving cannot shift them.
 */
#include "results/date_time.h"

#include <chrono>
#include <cstdio>

namespace kensora::results {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (for spans that must not depend on
// the host's time zone rules).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // January and February count as months 13 and 14 of the previous year, so the leap day ends the
  // counted year; era is floored for negative years. Example 1970-01-01: y becomes 1969, era 4,
  // yoe 369, doy 306, doe 135080, and 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

bool IsValidDateTime(const DateTime& t) {
  if (t.year < 100 || t.year > 9999 || t.month < 1 || t.month > 12) return false;
  if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
  return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
         t.second <= 59;
}

DateTime ToDateTime(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return {};
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::time_t ToTimeT(const DateTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A value of -1 lets mktime decide whether daylight saving applies to this local time.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

DateTime Now() { return ToDateTime(std::time(nullptr)); }

std::string FormatGridDate(const DateTime& t) {
  if (!t.IsSet()) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string FormatFileDate(const DateTime& t) {
  if (!t.IsSet()) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string FormatGeneralDate(const DateTime& t) {
  if (!t.IsSet()) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string FormatListDate(const DateTime& t) {
  if (!t.IsSet()) return {};
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d年%02d月%02d日 %02d時%02d分%02d秒", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return buf;
}

std::string FormatDay(const DateTime& t) {
  if (!t.IsSet()) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", t.year, t.month, t.day);
  return buf;
}

std::string FormatElapsed(std::int64_t seconds) {
  // Example: 90061 seconds gives 25時間1分1秒, with the whole day counted as 24 hours.
  if (seconds < 0) seconds = 0;
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 % 60;
  return std::to_string(hours) + "時間" + std::to_string(minutes) + "分" +
         std::to_string(seconds % 60) + "秒";
}

std::int64_t SecondsBetween(const DateTime& a, const DateTime& b) {
  auto secs = [](const DateTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
           t.second;
  };
  return secs(b) - secs(a);
}

std::string FormatThousands(std::int64_t value) {
  const bool negative = value < 0;
  // Negating value+1 and then adding 1 as unsigned keeps the most negative int64 from overflowing.
  std::string digits = std::to_string(negative ? -(value + 1) + 1ULL : static_cast<unsigned long long>(value));
  std::string out;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    // A comma goes before each digit that starts a remaining group of three: 1234567 has n=7, so
    // commas come at i=1 and i=4, giving 1,234,567.
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

}  // namespace kensora::results
