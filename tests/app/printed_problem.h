// Problems for the printout tests, and the printed forms of their values
// written out as the printed page shows them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/daytime.h"
#include "data/record_file.h"

namespace qv::testing {

inline std::string sp(int n) { return std::string(std::size_t(n), ' '); }
// Cuts s to width, then pads with spaces to width: pad("ACCOUNTING", 4) gives "ACCO" and pad("AB",
// 4) gives "AB  ".
inline std::string pad(std::string_view s, int width) {
    std::string out(s.substr(0, std::size_t(width)));
    out.resize(std::size_t(width), ' ');
    return out;
}
inline std::string rule() { return std::string(80, '-'); }

struct Problem {
    std::int32_t number = 0;
    std::string status = "O";
    std::int32_t priority = 5;
    CalendarDate opened{1992, 1, 5};
    // Year 0 marks no date: dateText prints the empty template and addProblem stores day number 0.
    CalendarDate closed{};
    CalendarDate required{1992, 12, 25};
    std::string time = " 9:05:03";
    std::string assignTo = "JONES";
    std::string user = "SMITH";
    std::string dept = "ACCOUNTING";
    std::string description = "Printer jams";
    std::vector<std::string> lines = {"Paper jams on every page"};
};

// The problem-number picture for numbers up to 9999.99.
inline std::string numberText(std::int32_t n) {
    // n is in hundredths, and adding 100 keeps the cents at two digits: 5 gives "105", then "05".
    // For 350, whole is "3" and cents "50", so the result is "   3.50".
    std::string whole = std::to_string(n / 100), cents = std::to_string(n % 100 + 100).substr(1);
    return sp(4 - int(whole.size())) + whole + "." + cents;
}
inline std::string dateText(CalendarDate d) {
    if (d.year == 0) return "  /  /  ";
    char buf[16];
    // Opened {1992, 1, 5} prints as " 1/05/92".
    std::snprintf(buf, sizeof buf, "%2d/%02d/%02d", d.month, d.day, d.year % 100);
    return buf;
}

// n memo lines that fill their 76 characters.
inline std::vector<std::string> lines(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back("Line " + std::to_string(i) + std::string(70, char('a' + i)));
    return out;
}

inline void addProblem(data::QvLogFile& log, const Problem& p) {
    data::QVLRecord& r = log.rec;
    log.clear();
    r.Number = p.number;
    r.Status = p.status;
    r.Priority = p.priority;
    r.OpenDate = p.opened.year ? dayNumber(p.opened) : 0;
    r.CloseDate = p.closed.year ? dayNumber(p.closed) : 0;
    r.ReqdCompDate = p.required.year ? dayNumber(p.required) : 0;
    r.TimeOpened = p.time;
    r.AssignTo = p.assignTo;
    r.UserReporting = p.user;
    r.Dept = p.dept;
    r.Description = p.description;
    // p.lines must hold no more entries than ProblemLine has slots.
    for (std::size_t i = 0; i < p.lines.size(); ++i) r.ProblemLine[i] = p.lines[i];
    log.add();
    // A failed ASSERT returns from addProblem only, so the calling test goes on.
    ASSERT_EQ(log.errorCode(), 0) << log.error();
}

}  // namespace qv::testing
