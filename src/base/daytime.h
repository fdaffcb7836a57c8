// Day numbers and time numbers: how the system stores dates and times of day.
//
// A day number counts days since 28 December 1800, so 1 January 1801 is 4 and
// 1 January 2000 is 72687; 0 means "no date". Day numbers 4 to 109211 (the
// years 1801 to 2099) are valid.
//
// A time number counts hundredths of a second since midnight, plus one:
// midnight is 1 and 23:59:59.99 is 8640000; 0 means "no time".
#pragma once

#include <cstdint>

namespace qv {

using DayNumber = std::int32_t;
using TimeNumber = std::int32_t;

inline constexpr DayNumber kFirstDay = 4;        // 1 January 1801
inline constexpr DayNumber kLastDay = 109211;    // 31 December 2099
inline constexpr TimeNumber kMidnight = 1;
inline constexpr TimeNumber kLastTime = 8640000; // 23:59:59.99

struct CalendarDate {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;    // 1-31
    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

struct ClockTime {
    int hours = 0;      // 0-23
    int minutes = 0;    // 0-59
    int seconds = 0;    // 0-59
    int hundredths = 0; // 0-99
    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

bool isValidDay(DayNumber d);
bool isValidTime(TimeNumber t);

// A real date of the years 1801-2099 (leap years by the Gregorian rule).
bool isRealDate(const CalendarDate& c);

// The day number of a real date, 0 for anything else.
DayNumber dayNumber(const CalendarDate& c);

// The calendar date of a valid day number; {0,0,0} for anything else.
CalendarDate calendarDate(DayNumber d);

// The time number of a clock time, 0 when a part is out of range.
TimeNumber timeNumber(const ClockTime& t);

// The clock time of a valid time number; all zero for anything else.
ClockTime clockTime(TimeNumber t);

}  // namespace qv
