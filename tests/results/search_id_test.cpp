/*
 * Checks the search ID codec and the date-text helpers. MakeSearchId turns a time and a byte into
 * 14 upper-case hexadecimal digits: the first 12 depend only on the time and the last 2 on the
 * byte. DecodeSearchId reverses this. It accepts a bare ID or a log file name and refuses any text
 * that does not give a real date and time. The remaining helpers map IDs to log paths and format
 * dates, spans and numbers.
 */
#include <gtest/gtest.h>

#include "results/date_time.h"
#include "results/search_id.h"

namespace kensora::results {
namespace {

TEST(SearchId, EncodesDateTimeAndRandomByteInFixedWidths) {
  const DateTime t{2024, 1, 15, 9, 30, 0};
  EXPECT_EQ(MakeSearchId(t, 0xA7), "134D6F316B48A7");
  EXPECT_EQ(MakeSearchId(DateTime{2024, 1, 15, 0, 0, 1}, 0), "134D6F30000100");  // padded
  const std::string random = MakeSearchId(t);
  ASSERT_EQ(random.size(), 14u);
  EXPECT_EQ(random.substr(0, 12), "134D6F316B48");
  EXPECT_EQ(MakeSearchId(DateTime{}).size(), 14u);  // no start time yet: the present time
  // Text order is time order.
  EXPECT_LT(MakeSearchId(DateTime{2024, 1, 15, 9, 59, 59}, 255),
            MakeSearchId(DateTime{2024, 1, 15, 10, 0, 0}, 0));
}

TEST(SearchId, DecodesIdsAndLogFileNames) {
  struct Case {
    const char* text;
    bool valid;
    DateTime expected;
  };
  // Case, surrounding spaces and a .PLG suffix are ignored. Length, digits and each date field are
  // checked.
  const Case cases[] = {
      {"134D6F316B48A7", true, {2024, 1, 15, 9, 30, 0}},
      {"134d6f316b48a7.plg", true, {2024, 1, 15, 9, 30, 0}},
      {"  134D6F316B48A7.PLG ", true, {2024, 1, 15, 9, 30, 0}},
      {"134D6F316B48", false, {}},           // too short
      {"134D6F316B48A7X", false, {}},        // too long
      {"134D6F3ZZZZZA7", false, {}},         // not hexadecimal
      {"134DBA316B48A7", false, {}},         // 2024/13/15: no month 13
      {"134D76616B48A7", false, {}},         // 2024/02/30
      {"134D6F33A980A7", false, {}},         // 24:00:00 is not a time of day
      {"", false, {}},
  };
  for (const Case& c : cases) {
    const auto decoded = DecodeSearchId(c.text);
    EXPECT_EQ(decoded.has_value(), c.valid) << c.text;
    if (c.valid && decoded) {
      EXPECT_EQ(*decoded, c.expected) << c.text;
    }
  }
  EXPECT_EQ(FormatGridDate(*DecodeSearchId("134D6F316B48A7")), "2024/01/15 09:30:00");
}

TEST(SearchId, LogPathsAndIds) {
  EXPECT_EQ(SearchIdFromLogPath("/h/LOG/134d6f316b48a7.plg"), "134D6F316B48A7");
  // A name that is not an ID comes back unchanged.
  EXPECT_EQ(SearchIdFromLogPath("OTHER"), "OTHER");
  EXPECT_EQ(LogFileName("134D6F316B48A7"), "LOG/134D6F316B48A7.PLG");
  EXPECT_EQ(EventLogFileName("134D6F316B48A7"), "EVENTLOG/134D6F316B48A7.TXT");
}

// The grid form pads the hour and the general form does not; a zero DateTime formats as empty in
// the grid.
TEST(DateTexts, FormatsOfGridsFilesEventLogsAndSpans) {
  const DateTime t{2024, 1, 5, 9, 3, 7};
  EXPECT_EQ(FormatGridDate(t), "2024/01/05 09:03:07");
  EXPECT_EQ(FormatFileDate(t), "20240105090307");
  EXPECT_EQ(FormatGeneralDate(t), "2024/01/05 9:03:07");
  EXPECT_EQ(FormatListDate(t), "2024年01月05日 09時03分07秒");
  EXPECT_EQ(FormatGridDate(DateTime{}), "");
  EXPECT_EQ(FormatElapsed(303), "0時間5分3秒");
  // 2024 is a leap year, so 23:00 on 28 February to 01:02:03 on 1 March spans 26 hours and 123
  // seconds.
  EXPECT_EQ(SecondsBetween({2024, 2, 28, 23, 0, 0}, {2024, 3, 1, 1, 2, 3}), 26 * 3600 + 123);
  EXPECT_EQ(FormatElapsed(SecondsBetween({2024, 2, 28, 23, 0, 0}, {2024, 3, 1, 1, 2, 3})),
            "26時間2分3秒");
  EXPECT_EQ(FormatThousands(1234), "1,234");
  EXPECT_EQ(FormatThousands(0), "0");
  EXPECT_EQ(FormatThousands(-1234567), "-1,234,567");
  EXPECT_TRUE(IsValidDateTime({2024, 2, 29, 0, 0, 0}));
  EXPECT_FALSE(IsValidDateTime({2023, 2, 29, 0, 0, 0}));
}

}  // namespace
}  // namespace kensora::results
