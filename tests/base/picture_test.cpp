/*
 * Checks the field pictures that format values for display and read typed text back: dates, times,
 * problem numbers in hundredths, small counts and fixed-width text. Formatting a missing or
 * out-of-range value gives just the literals or a row of stars, and reading text that makes no
 * valid value gives 0. Two-digit years are read through a century window set by the year passed to
 * readValue. The last tests tie formatting and reading together by round trips and by which
 * positions take a typed digit.
 */
#include "base/picture.h"

#include <gtest/gtest.h>

#include "base/daytime.h"

namespace qv {
namespace {

constexpr int kYear = 2026;  // the current year for two-digit years

// Turn a calendar date or clock time into the numbers the pictures format.
DayNumber day(int y, int m, int d) { return dayNumber({y, m, d}); }
TimeNumber hms(int h, int m, int s) { return timeNumber({h, m, s, 0}); }

struct FormatCase {
    const Picture* pic;
    std::int64_t value;
    const char* text;
};

TEST(Picture, FormatsEveryWorkedExample) {
    // Day numbers 0, 3 and 109212 fall outside 1801 to 2099 and times 0 and 8640001 are no time,
    // so only the separators show. A value too wide for its picture fills it with stars: 1000000
    // hundredths is 10000.00, one digit more than 9999.99. A negative count loses its sign.
    const FormatCase cases[] = {
        {&kDatePicture, day(1992, 1, 5), " 1/05/92"},
        {&kDatePicture, day(1992, 12, 25), "12/25/92"},
        {&kDatePicture, day(2000, 1, 1), " 1/01/00"},
        {&kDatePicture, day(2005, 6, 30), " 6/30/05"},
        {&kDatePicture, 0, "  /  /  "},
        {&kDatePicture, 3, "  /  /  "},
        {&kDatePicture, 109212, "  /  /  "},
        {&kTimePicture, hms(9, 5, 3), " 9:05:03"},
        {&kTimePicture, hms(13, 5, 9), "13:05:09"},
        {&kTimePicture, hms(0, 0, 1), " 0:00:01"},
        {&kTimePicture, kMidnight, "24:00:00"},
        {&kTimePicture, 50, "24:00:00"},  // under a second past midnight
        {&kTimePicture, kLastTime, "23:59:59"},
        {&kTimePicture, 0, "  :  :  "},
        {&kTimePicture, 8640001, "  :  :  "},
        {&kProblemNumberPicture, 100, "   1.00"},
        {&kProblemNumberPicture, 12345, " 123.45"},
        {&kProblemNumberPicture, 0, "    .00"},
        {&kProblemNumberPicture, 7, "    .07"},
        {&kProblemNumberPicture, 999999, "9999.99"},
        {&kProblemNumberPicture, 1000000, "*******"},
        {&kProblemNumberPicture, 1234567, "*******"},
        {&kTwoDigitPicture, 5, " 5"},
        {&kTwoDigitPicture, 12, "12"},
        {&kTwoDigitPicture, 0, " 0"},
        {&kTwoDigitPicture, 100, "**"},
        {&kTwoDigitPicture, 150, "**"},
        {&kTwoDigitPicture, -5, " 5"},
        {&kThreeDigitPicture, 1, "  1"},
        {&kThreeDigitPicture, 999, "999"},
        {&kThreeDigitPicture, 1000, "***"},
    };
    // Times under one full second, including midnight, show as 24:00:00; the first time shown with
    // hour 0 is 0:00:01.
    for (const FormatCase& c : cases)
        EXPECT_EQ(formatValue(*c.pic, c.value), c.text) << c.pic->tmpl << " " << c.value;
}

TEST(Picture, TextPicturesCutOrFill) {
    // Text is padded with spaces or cut to the picture's width, and empty text still gives the
    // full width.
    EXPECT_EQ(formatText(kText15Picture, "ABC"), "ABC            ");
    EXPECT_EQ(formatText(kText1Picture, "OPEN"), "O");
    EXPECT_EQ(formatText(kText30Picture, std::string(31, 'x')), std::string(30, 'x'));
    EXPECT_EQ(formatText(kText25Picture, "").size(), 25u);
}

struct ReadCase {
    const Picture* pic;
    const char* text;
    std::int64_t value;
};

TEST(Picture, ReadsBackAsTyped) {
    // An impossible date or time, a blank field or a partly blank date reads as 0; 24:00:00 reads
    // as midnight, while 00:00:00 is not a time.
    const ReadCase cases[] = {
        {&kDatePicture, " 1/05/92", day(1992, 1, 5)},
        {&kDatePicture, "12/25/92", day(1992, 12, 25)},
        {&kDatePicture, " 1/01/00", day(2000, 1, 1)},
        // The century window of 2026: 1946 to 2045.
        {&kDatePicture, "12/25/05", day(2005, 12, 25)},
        {&kDatePicture, " 1/01/45", day(2045, 1, 1)},
        {&kDatePicture, "12/31/45", day(2045, 12, 31)},
        {&kDatePicture, " 1/01/46", day(1946, 1, 1)},
        {&kDatePicture, " 6/15/26", day(2026, 6, 15)},
        {&kDatePicture, " 2/30/92", 0},
        {&kDatePicture, " 2/29/00", day(2000, 2, 29)},
        {&kDatePicture, " 2/29/01", 0},
        {&kDatePicture, "13/01/92", 0},
        {&kDatePicture, " 0/10/92", 0},
        {&kDatePicture, "  /  /  ", 0},
        {&kDatePicture, " 1/  /92", 0},
        {&kDatePicture, "1-5-1992", day(1992, 1, 5)},  // runs of digits, any separator
        {&kTimePicture, " 9:05:03", hms(9, 5, 3)},
        {&kTimePicture, "13:05:09", hms(13, 5, 9)},
        {&kTimePicture, " 0:00:01", hms(0, 0, 1)},
        {&kTimePicture, "24:00:00", kMidnight},
        {&kTimePicture, "00:00:00", 0},
        {&kTimePicture, "  :  :  ", 0},
        {&kTimePicture, "25:00:00", 0},
        {&kTimePicture, "12:60:00", 0},
        {&kTimePicture, "12:00:60", 0},
        {&kTimePicture, "23:59:59", hms(23, 59, 59)},
        {&kProblemNumberPicture, "   1.00", 100},
        {&kProblemNumberPicture, " 123.45", 12345},
        {&kProblemNumberPicture, "    .00", 0},
        {&kProblemNumberPicture, "12 4.5x", 120450},
        {&kProblemNumberPicture, "*******", 0},
        {&kTwoDigitPicture, " 5", 5},
        {&kTwoDigitPicture, "12", 12},
        {&kTwoDigitPicture, "  ", 0},
        {&kThreeDigitPicture, " 42", 42},
    };
    // In a number, a blank or other non-digit in a digit position counts as zero, so "12 4.5x"
    // reads as 1204.50, that is 120450, and a row of stars reads as 0.
    for (const ReadCase& c : cases)
        EXPECT_EQ(readValue(*c.pic, c.text, kYear), c.value) << c.pic->tmpl << " '" << c.text << "'";
}

TEST(Picture, CenturyWindowMovesWithTheCurrentYear) {
    // The window runs from 80 years before to 19 years after the current year: for 1992 that is
    // 1912 to 2011, so 11 means 2011 and 12 means 1912.
    EXPECT_EQ(readValue(kDatePicture, " 1/01/05", 1992), day(2005, 1, 1));
    EXPECT_EQ(readValue(kDatePicture, " 1/01/11", 1992), day(2011, 1, 1));
    EXPECT_EQ(readValue(kDatePicture, " 1/01/12", 1992), day(1912, 1, 1));
    // With 2099 the window is 2019 to 2118, but years past 2099 have no day number.
    EXPECT_EQ(readValue(kDatePicture, " 1/01/99", 2099), day(2099, 1, 1));
    EXPECT_EQ(readValue(kDatePicture, " 1/01/19", 2099), day(2019, 1, 1));
    EXPECT_EQ(readValue(kDatePicture, " 1/01/18", 2099), 0);  // 2118 is out of range
}

TEST(Picture, DatesAndTimesOfTheWindowRoundTrip) {
    // Every date in the 2026 window must survive formatting and then reading; times step by 100
    // from 1 so each is a whole second, which the picture shows without hundredths.
    for (DayNumber d = day(1946, 1, 1); d <= day(2045, 12, 31); ++d)
        ASSERT_EQ(readValue(kDatePicture, formatValue(kDatePicture, d), kYear), d);
    for (TimeNumber t = 1; t <= kLastTime; t += 100)
        ASSERT_EQ(readValue(kTimePicture, formatValue(kTimePicture, t), kYear), t);
}

TEST(Picture, DigitAndLiteralPositions) {
    const struct {
        const Picture* pic;
        const char* digits;  // 'x' where the operator types
    } cases[] = {
        {&kDatePicture, "xx.xx.xx"},
        {&kTimePicture, "xx.xx.xx"},
        {&kProblemNumberPicture, "xxxx.xx"},
        {&kTwoDigitPicture, "xx"},
        {&kThreeDigitPicture, "xxx"},
        {&kText15Picture, "xxxxxxxxxxxxxxx"},
    };
    for (const auto& c : cases) {
        // Each pattern marks with x the positions where the operator types; every position must be
        // exactly one of digit or literal.
        ASSERT_EQ(int(std::string_view(c.digits).size()), c.pic->length);
        for (int i = 0; i < c.pic->length; ++i) {
            EXPECT_EQ(c.pic->takesDigit(i), c.digits[i] == 'x') << c.pic->tmpl << " at " << i;
            EXPECT_EQ(c.pic->isLiteral(i), c.digits[i] != 'x') << c.pic->tmpl << " at " << i;
        }
    }
}

}  // namespace
}  // namespace qv
