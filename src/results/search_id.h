// The search ID ("検索処理ID"): 14 upper-case hexadecimal characters made from the
// start time of a search; it names the search history log and the event log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "results/date_time.h"

namespace kensora::results {

// yyyymmdd in hex (7 characters), hhnnss in hex (5 characters), random byte (2 characters).
std::string MakeSearchId(const DateTime& start, unsigned randomByte);
// As above with a random byte from a generator seeded from the clock; an unset start
// time takes the present time.
std::string MakeSearchId(const DateTime& start);

// Decodes a search ID or a log file name ("134D6F316B48A7.PLG") into its date and time:
// upper-cased, trimmed of spaces, every ".PLG" removed; exactly 14 characters must remain,
// the date and time must be valid. Anything else gives nothing.
std::optional<DateTime> DecodeSearchId(std::string_view text);

// The ID of a log path: the file name without its folder and without ".PLG", upper case.
std::string SearchIdFromLogPath(std::string_view path);

// Data-root-relative names of a search's files.
std::string LogFileName(std::string_view searchId);       // "LOG/" + ID + ".PLG"
std::string EventLogFileName(std::string_view searchId);  // "EVENTLOG/" + ID + ".TXT"

}  // namespace kensora::results
