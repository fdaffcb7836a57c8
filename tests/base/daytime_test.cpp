/*
 * Checks day numbers, time numbers and their calendar and clock forms, plus the clocks and
 * fixed-width text built on them. Day numbers run from 4 for 1801-01-01 to 109211 for 2099-12-31,
 * and time numbers count hundredths of a second from 1. A 0 in either means no value, both as
 * input to the conversions and as their result for anything out of range.
 */
#include "base/daytime.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/fixed_text.h"

namespace qv {
namespace {

TEST(DayNumber, FixedPoints) {
    EXPECT_EQ(dayNumber({1801, 1, 1}), 4);
    EXPECT_EQ(dayNumber({2000, 1, 1}), 72687);
    EXPECT_EQ(dayNumber({2099, 12, 31}), 109211);
    EXPECT_EQ(calendarDate(4), (CalendarDate{1801, 1, 1}));
    EXPECT_EQ(calendarDate(109211), (CalendarDate{2099, 12, 31}));
}

TEST(DayNumber, EveryDayFrom1801To2099RoundTrips) {
    // Walking every real date in order means consecutive dates must get consecutive numbers; 299
    // years with 73 leap days give 109208 days, so the count ends at 4 + 109208 = 109212.
    DayNumber expected = 4;
    for (int y = 1801; y <= 2099; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 31; ++d) {
                CalendarDate c{y, m, d};
                if (!isRealDate(c)) continue;
                ASSERT_EQ(dayNumber(c), expected) << y << '-' << m << '-' << d;
                ASSERT_EQ(calendarDate(expected), c);
                ++expected;
            }
    EXPECT_EQ(expected, 109212);
}

TEST(DayNumber, OutsideTheRangeIsNoDate) {
    struct Case { CalendarDate c; };
    for (CalendarDate c : {CalendarDate{1800, 12, 31}, CalendarDate{2100, 1, 1},
                           CalendarDate{1900, 2, 29}, CalendarDate{1992, 2, 30},
                           CalendarDate{1992, 13, 1}, CalendarDate{1992, 0, 1},
                           CalendarDate{1992, 4, 31}})
        EXPECT_EQ(dayNumber(c), 0) << c.year << '-' << c.month << '-' << c.day;
    // 2000 is a leap year while 1900 above is not, so 2000-02-29 comes straight after 2000-02-28.
    EXPECT_EQ(dayNumber({2000, 2, 29}), dayNumber({2000, 2, 28}) + 1);
    for (DayNumber d : {0, 3, 109212, -5})
        EXPECT_EQ(calendarDate(d), CalendarDate{}) << d;
}

TEST(TimeNumber, ConvertsBothWays) {
    EXPECT_EQ(timeNumber({0, 0, 0, 0}), 1);
    EXPECT_EQ(timeNumber({23, 59, 59, 99}), 8640000);
    // An hour is 360000 hundredths and a minute 6000; the final +1 keeps 0 free to mean no time.
    EXPECT_EQ(timeNumber({9, 5, 3, 0}), 9 * 360000 + 5 * 6000 + 300 + 1);
    // Parts out of range give 0 rather than wrapping into the next unit.
    EXPECT_EQ(timeNumber({24, 0, 0, 0}), 0);
    EXPECT_EQ(timeNumber({12, 60, 0, 0}), 0);
    EXPECT_EQ(clockTime(8640000), (ClockTime{23, 59, 59, 99}));
    EXPECT_EQ(clockTime(1), (ClockTime{0, 0, 0, 0}));
    EXPECT_EQ(clockTime(0), ClockTime{});
    EXPECT_EQ(clockTime(8640001), ClockTime{});
}

TEST(Clock, FixedClockAndSystemClockGiveValidNumbers) {
    FixedClock fixed(dayNumber({2026, 12, 12}), timeNumber({17, 0, 0, 0}));
    EXPECT_EQ(fixed.currentYear(), 2026);
    SystemClock sys;
    // The system clock changes from run to run, so only the validity of its numbers is checked.
    EXPECT_TRUE(isValidDay(sys.today()));
    EXPECT_TRUE(isValidTime(sys.now()));
}

TEST(FixedText, PadsCutsAndTrims) {
    // Shorter text is padded with spaces to the width, longer text is cut, and trimmed drops the
    // padding again.
    FixedText<5> t("ab");
    EXPECT_EQ(t.view(), "ab   ");
    EXPECT_EQ(t.trimmed(), "ab");
    t = "abcdefg";
    EXPECT_EQ(t.view(), "abcde");
    EXPECT_TRUE(FixedText<3>().blank());
}

}  // namespace
}  // namespace qv
