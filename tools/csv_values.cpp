/*
 * Turns single field values into the text of a CSV cell. Code-page text is trimmed and converted
 * to UTF-8, day numbers become dates, and fixed-width memos are split into lines.
 */
#include "tools/csv_values.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "tools/shown_value.h"
#include "tools/utf8_text.h"

namespace qv::tool {
namespace {

std::string_view trimTrailing(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::string textToCsv(std::string_view field) { return cp437ToUtf8Text(trimTrailing(field)); }

std::string dateToCsv(DayNumber day) {
    if (day == 0) return "";
    if (!isValidDay(day)) return std::to_string(day);
    CalendarDate c = calendarDate(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buf;
}

std::string memoToCsv(std::string_view memo, MemoShape shape) {
    // Example with 3 lines of width 4: "ab      cd  " gives "ab", "" and "cd", joined as
    // "ab\n\ncd". Blank lines inside are kept; blank lines after the last text are dropped.
    std::vector<std::string> lines(static_cast<std::size_t>(shape.lines));
    int last = -1;
    for (int i = 0; i < shape.lines; ++i) {
        std::size_t from = static_cast<std::size_t>(i) * shape.width;
        // A memo shorter than lines times width just ends early, and substr accepts a short final
        // line.
        if (from >= memo.size()) break;
        lines[static_cast<std::size_t>(i)] = cp437ToUtf8Text(trimTrailing(memo.substr(from, shape.width)));
        if (!lines[static_cast<std::size_t>(i)].empty()) last = i;
    }
    std::string out;
    for (int i = 0; i <= last; ++i) {
        if (i > 0) out.push_back('\n');
        out += lines[static_cast<std::size_t>(i)];
    }
    return out;
}

}  // namespace qv::tool
