// Local date and time values and the text forms the results, reports and logs use.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kensora::results {

// A local calendar date and time (no time zone; what the operator's clock shows).
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

  bool IsSet() const { return year != 0; }
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// True for a real calendar date (years 100 to 9999) and a time of day 00:00:00 to 23:59:59.
bool IsValidDateTime(const DateTime& t);

DateTime ToDateTime(std::time_t t);  // local time
std::time_t ToTimeT(const DateTime& t);  // local time; -1 when not representable
DateTime Now();

// "yyyy/mm/dd hh:nn:ss" (grids and reports); empty for an unset value.
std::string FormatGridDate(const DateTime& t);
// "yyyymmddhhnnss" (file names); empty for an unset value.
std::string FormatFileDate(const DateTime& t);
// The general date format of a Japanese desktop: "yyyy/mm/dd h:nn:ss" (hour without a
// leading zero); used for event log time stamps.
std::string FormatGeneralDate(const DateTime& t);
// "yyyy年mm月dd日 hh時nn分ss秒" (list dialogs); empty for an unset value.
std::string FormatListDate(const DateTime& t);
// "yyyy/mm/dd" (the search day of a date-specified search).
std::string FormatDay(const DateTime& t);

// Elapsed seconds as hours + "時間" + minutes + "分" + seconds + "秒", no leading zeros;
// hours count whole days as 24 hours each. Negative spans count as 0.
std::string FormatElapsed(std::int64_t seconds);

// Seconds from a to b (local times).
std::int64_t SecondsBetween(const DateTime& a, const DateTime& b);

// "#,##0".
std::string FormatThousands(std::int64_t value);

}  // namespace kensora::results
