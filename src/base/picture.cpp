#include "base/picture.h"

#include <cstdlib>

#include "base/daytime.h"

namespace qv {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Writes the decimal digits of value (none for 0) into the digit positions of
// the template from the right. Digit positions left of them show '0' when
// marked 'd' and a blank when marked 'b'. A value with more digits than the
// template has positions shows an asterisk in every position.
std::string fillTemplate(const Picture& pic, std::uint64_t value) {
    std::string out(pic.tmpl);
    for (int i = pic.length - 1; i >= 0; --i) {
        if (!pic.takesDigit(i)) continue;
        if (value > 0) {
            out[i] = char('0' + value % 10);
            value /= 10;
        } else {
            out[i] = pic.tmpl[i] == 'b' ? ' ' : '0';
        }
    }
    if (value > 0) return std::string(pic.length, '*');
    return out;
}

// The bare template: a blank in every digit position, literals kept.
std::string emptyTemplate(const Picture& pic) {
    std::string out(pic.tmpl);
    for (int i = 0; i < pic.length; ++i)
        if (pic.takesDigit(i)) out[i] = ' ';
    return out;
}

// The next runs of digits in text, whatever separates them.
struct DigitRuns {
    long long value[3] = {0, 0, 0};
    int count = 0;
};

DigitRuns digitRuns(std::string_view text) {
    DigitRuns runs;
    std::size_t i = 0;
    while (runs.count < 3 && i < text.size()) {
        while (i < text.size() && !isDigit(text[i])) ++i;
        if (i == text.size()) break;
        long long v = 0;
        for (; i < text.size() && isDigit(text[i]); ++i)
            if (v < 100000000) v = v * 10 + (text[i] - '0');
        runs.value[runs.count++] = v;
    }
    return runs;
}

int windowYear(long long twoDigits, int currentYear) {
    int first = currentYear - 80;
    int year = first - first % 100 + int(twoDigits);
    return year < first ? year + 100 : year;
}

std::int64_t readDate(std::string_view text, int currentYear) {
    DigitRuns r = digitRuns(text);
    if (r.count < 3) return 0;
    long long year = r.value[2] < 100 ? windowYear(r.value[2], currentYear) : r.value[2];
    if (year > 9999 || r.value[0] > 99 || r.value[1] > 99) return 0;
    return dayNumber({int(year), int(r.value[0]), int(r.value[1])});
}

std::int64_t readTime(std::string_view text) {
    DigitRuns r = digitRuns(text);
    long long h = r.value[0], m = r.value[1], s = r.value[2];
    if (h == 0 && m == 0 && s == 0) return 0;
    if (h == 24) h = 0;
    if (h > 23 || m > 59 || s > 59) return 0;
    return h * 360000 + m * 6000 + s * 100 + 1;
}

}  // namespace

bool Picture::takesDigit(int pos) const {
    if (pos < 0 || pos >= length) return false;
    if (isText()) return true;
    return tmpl[pos] == 'd' || tmpl[pos] == 'b';
}

std::string formatValue(const Picture& pic, std::int64_t value) {
    switch (pic.kind) {
        case PictureKind::Text:
            return formatText(pic, std::to_string(value));
        case PictureKind::Date: {
            CalendarDate c = calendarDate(DayNumber(value));
            if (value != DayNumber(value) || c.year == 0) return emptyTemplate(pic);
            return fillTemplate(pic, std::uint64_t(c.month * 10000 + c.day * 100 + c.year % 100));
        }
        case PictureKind::Time: {
            if (value != TimeNumber(value) || !isValidTime(TimeNumber(value))) return emptyTemplate(pic);
            ClockTime t = clockTime(TimeNumber(value));
            int hours = (t.hours == 0 && t.minutes == 0 && t.seconds == 0) ? 24 : t.hours;
            return fillTemplate(pic, std::uint64_t(hours * 10000 + t.minutes * 100 + t.seconds));
        }
        case PictureKind::Number:
        case PictureKind::Pattern:
            break;
    }
    // No sign is shown.
    std::uint64_t magnitude = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
    return fillTemplate(pic, magnitude);
}

std::string formatText(const Picture& pic, std::string_view text) {
    std::string out(text.substr(0, std::size_t(pic.length)));
    out.resize(std::size_t(pic.length), ' ');
    return out;
}

std::int64_t readValue(const Picture& pic, std::string_view text, int currentYear) {
    switch (pic.kind) {
        case PictureKind::Date:
            return readDate(text, currentYear);
        case PictureKind::Time:
            return readTime(text);
        case PictureKind::Pattern: {
            // The digits of the digit positions in order; anything else is 0.
            std::int64_t v = 0;
            for (int i = 0; i < pic.length; ++i) {
                if (!pic.takesDigit(i)) continue;
                char c = i < int(text.size()) ? text[i] : ' ';
                v = v * 10 + (isDigit(c) ? c - '0' : 0);
            }
            return v;
        }
        case PictureKind::Number:
        case PictureKind::Text: {
            // The digits typed, taken as one number.
            std::int64_t v = 0;
            for (char c : text)
                if (isDigit(c) && v < 100000000000000LL) v = v * 10 + (c - '0');
            return v;
        }
    }
    return 0;
}

}  // namespace qv
