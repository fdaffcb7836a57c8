/*
 * Turns stored code-page-437 text, day numbers, stored times and query values into the UTF-8,
 * HTML, ISO-date and URL forms the web uses. Each function stands alone: shownText and statusWords
 * reach the byte-to-UTF-8 conversion through appendShownText, which first drops the padding.
 */
#include "web/web_text.h"

#include <charconv>
#include <cstring>

#include "base/cp437.h"
#include "base/picture.h"

namespace qv::web {

std::string html(std::string_view s) {
    std::string out;
    // The 16 extra bytes leave room for a few entities before the string has to grow.
    out.reserve(s.size() + 16);
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

void appendShownText(std::string& out, std::string_view cp437) {
    std::size_t n = cp437.size();
    // Memo lines are mostly blanks: they go eight at a time.
    while (n >= 8 && std::memcmp(cp437.data() + n - 8, "        ", 8) == 0) n -= 8;
    while (n > 0 && (cp437[n - 1] == ' ' || cp437[n - 1] == '\0')) --n;
    // Trailing spaces and NUL bytes both count as padding. A text of nothing but padding appends
    // nothing.
    appendCp437AsUtf8(out, cp437.substr(0, n));
}

std::string shownText(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    appendShownText(out, cp437);
    return out;
}



std::string isoDate(DayNumber d) {
    if (!isValidDay(d)) return "";
    // Valid days are of four-digit years.
    CalendarDate c = calendarDate(d);
    // Prefilled with zeros so each part keeps its leading zeros: month 3 writes only buf[6],
    // leaving "03".
    char buf[10] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0'};
    auto digits = [&](int end, int value) {
        // Writes digits from right to left, ending just before `end`. A value of 0 writes nothing
        // and leaves the zeros in place.
        for (int i = end - 1; value > 0; --i, value /= 10) buf[i] = char('0' + value % 10);
    };
    digits(4, c.year);
    digits(7, c.month);
    digits(10, c.day);
    return std::string(buf, sizeof buf);
}


std::string shownTime(std::string_view stored) {
    std::size_t a = 0, b = stored.size();
    while (a < b && stored[a] == ' ') ++a;
    while (b > a && stored[b - 1] == ' ') --b;
    return std::string(stored.substr(a, b - a));
}


bool readInt(std::string_view t, std::int64_t& out) {
    // At most 18 characters, and any 18 digits fit in an int64, so only malformed text fails.
    if (t.empty() || t.size() > 18) return false;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // The whole text must be the number: "12x" fails, and so does " 12", since from_chars skips no
    // blanks and takes no '+'.
    return ec == std::errc() && p == t.data() + t.size();
}

std::string urlEncode(std::string_view s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            // High nibble, then low nibble: a space (0x20) becomes "%20", and '/' becomes "%2F".
            out += d[c >> 4];
            out += d[c & 15];
        }
    }
    return out;
}

std::string statusWords(std::string_view cp437) {
    while (!cp437.empty() && cp437.back() == ' ') cp437.remove_suffix(1);
    while (!cp437.empty() && cp437.front() == ' ') cp437.remove_prefix(1);
    // Compared after trimming both ends, so " O " is Open. Anything else goes through shownText
    // with its blanks already trimmed.
    if (cp437 == "O" || cp437 == "o") return "Open";
    if (cp437 == "C" || cp437 == "c") return "Closed";
    return shownText(cp437);
}

}  // namespace qv::web
