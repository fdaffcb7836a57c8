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

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return trimTrailing(s);
}

}  // namespace

std::string textToCsv(std::string_view field) { return cp437ToUtf8Text(trimTrailing(field)); }

std::optional<std::string> textFromCsv(std::string_view utf8, std::size_t width, std::string& why) {
    auto bytes = utf8ToCp437Text(utf8, &why);
    if (!bytes) return std::nullopt;
    std::string_view kept = trimTrailing(*bytes);
    if (kept.size() > width) {
        why = "longer than " + std::to_string(width) + " characters";
        return std::nullopt;
    }
    return std::string(kept);
}

std::optional<std::int64_t> numberFromCsv(std::string_view text, int digits, std::string& why) {
    text = trimBlanks(text);
    if (text.empty()) return 0;
    std::string_view body = text;
    if (body.front() == '-' || body.front() == '+') body.remove_prefix(1);
    bool allDigits = !body.empty();
    for (char c : body) allDigits &= c >= '0' && c <= '9';
    if (!allDigits) {
        why = shownValue(text) + " is not a whole number";
        return std::nullopt;
    }
    while (body.size() > 1 && body.front() == '0') body.remove_prefix(1);
    if (body.size() > static_cast<std::size_t>(digits)) {
        why = shownValue(text) + " has more than " + std::to_string(digits) + " digits";
        return std::nullopt;
    }
    std::int64_t v = 0;
    std::from_chars(body.data(), body.data() + body.size(), v);
    return text.front() == '-' ? -v : v;
}

std::string dateToCsv(DayNumber day) {
    if (day == 0) return "";
    if (!isValidDay(day)) return std::to_string(day);
    CalendarDate c = calendarDate(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buf;
}

std::optional<DayNumber> dateFromCsv(std::string_view text, std::string& why) {
    text = trimBlanks(text);
    if (text.empty()) return 0;
    auto digitsAt = [&](std::size_t from, std::size_t n, int& v) {
        v = 0;
        for (std::size_t i = from; i < from + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            v = v * 10 + (text[i] - '0');
        }
        return true;
    };
    CalendarDate c;
    bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                  digitsAt(0, 4, c.year) && digitsAt(5, 2, c.month) && digitsAt(8, 2, c.day);
    if (!shaped) {
        why = shownValue(text) + " is not a date YYYY-MM-DD";
        return std::nullopt;
    }
    DayNumber d = dayNumber(c);
    if (d == 0) {
        why = shownValue(text) + " is not a real date of 1801-2099";
        return std::nullopt;
    }
    return d;
}

std::string memoToCsv(std::string_view memo, MemoShape shape) {
    std::vector<std::string> lines(static_cast<std::size_t>(shape.lines));
    int last = -1;
    for (int i = 0; i < shape.lines; ++i) {
        std::size_t from = static_cast<std::size_t>(i) * shape.width;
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

std::optional<std::string> memoFromCsv(std::string_view utf8, MemoShape shape, std::string& why) {
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.remove_suffix(1);
    std::string memo;
    memo.reserve(static_cast<std::size_t>(shape.lines * shape.width));
    int line = 0;
    std::size_t pos = 0;
    while (!utf8.empty()) {
        std::size_t end = utf8.find('\n', pos);
        std::string_view text = utf8.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        ++line;
        if (line > shape.lines) {
            why = "the memo has more than " + std::to_string(shape.lines) + " lines";
            return std::nullopt;
        }
        std::string lineWhy;
        auto bytes = utf8ToCp437Text(text, &lineWhy);
        if (!bytes) {
            why = "memo line " + std::to_string(line) + ": " + lineWhy;
            return std::nullopt;
        }
        std::string_view kept = trimTrailing(*bytes);
        if (kept.size() > static_cast<std::size_t>(shape.width)) {
            why = "memo line " + std::to_string(line) + " is longer than " +
                  std::to_string(shape.width) + " characters";
            return std::nullopt;
        }
        memo.append(kept);
        memo.append(shape.width - kept.size(), ' ');
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    memo.resize(static_cast<std::size_t>(shape.lines * shape.width), ' ');
    return memo;
}

}  // namespace qv::tool
