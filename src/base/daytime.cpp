/*
 * Converts calendar dates to day numbers and back through the std::chrono civil calendar, counting
 * days from kDayZero, and clock times to time numbers and back by plain arithmetic. Each
 * conversion checks its input first and gives the zero value for bad input.
 */
#include "base/daytime.h"

#include <chrono>

namespace qv {
namespace {

using namespace std::chrono;

constexpr sys_days kDayZero = sys_days{year{1800} / December / 28};

}  // namespace

bool isValidDay(DayNumber d) { return d >= kFirstDay && d <= kLastDay; }

bool isValidTime(TimeNumber t) { return t >= kMidnight && t <= kLastTime; }

bool isRealDate(const CalendarDate& c) {
    if (c.year < 1801 || c.year > 2099) return false;
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31) return false;
    // ok() rejects days past the month's end, such as 29 February 1900, which the bound of 31 lets
    // through.
    return year_month_day{year{c.year}, month{unsigned(c.month)}, day{unsigned(c.day)}}.ok();
}

DayNumber dayNumber(const CalendarDate& c) {
    if (!isRealDate(c)) return 0;
    sys_days d{year{c.year} / month{unsigned(c.month)} / day{unsigned(c.day)}};
    return DayNumber((d - kDayZero).count());
}

CalendarDate calendarDate(DayNumber d) {
    if (!isValidDay(d)) return {};
    year_month_day ymd{kDayZero + days{d}};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
}

TimeNumber timeNumber(const ClockTime& t) {
    if (t.hours < 0 || t.hours > 23 || t.minutes < 0 || t.minutes > 59 || t.seconds < 0 ||
        t.seconds > 59 || t.hundredths < 0 || t.hundredths > 99)
        return 0;
    return TimeNumber(t.hours * 360000 + t.minutes * 6000 + t.seconds * 100 + t.hundredths + 1);
}

ClockTime clockTime(TimeNumber t) {
    if (!isValidTime(t)) return {};
    // Undo the +1 offset before splitting: 8640000 becomes 8639999, which splits into 23, 59, 59
    // and 99.
    int h = t - 1;
    return {h / 360000, h % 360000 / 6000, h % 6000 / 100, h % 100};
}

}  // namespace qv
