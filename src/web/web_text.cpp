#include "web/web_text.h"

#include <charconv>
#include <cstdio>

#include "base/cp437.h"
#include "base/picture.h"

namespace qv::web {

std::string html(std::string_view s) {
    std::string out;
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

std::string shownText(std::string_view cp437) {
    std::size_t n = cp437.size();
    while (n > 0 && (cp437[n - 1] == ' ' || cp437[n - 1] == '\0')) --n;
    return cp437ToUtf8(cp437.substr(0, n));
}

std::optional<std::string> storedText(std::string_view utf8, std::string& why) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t start = pos;
        char32_t c;
        if (!decodeUtf8(utf8, pos, c)) {
            why = "the text is not valid UTF-8";
            return std::nullopt;
        }
        std::optional<std::uint8_t> b;
        if (c >= 0x20 && c != 0x7F) b = unicodeToCp437(c);
        // The screen's glyphs of the control bytes (a smiley for 0x01, an
        // arrow for Esc) are no characters to store: in a printout they
        // would reach the printer as its controls.
        if (b && (*b < 0x20 || *b == 0x7F)) b.reset();
        if (!b) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            if (c < 0x20 || c == 0x7F)
                why = std::string("the control character ") + code + " cannot be stored";
            else
                why = "the character \"" + std::string(utf8.substr(start, pos - start)) + "\" (" + code +
                      ") cannot be stored";
            return std::nullopt;
        }
        out.push_back(char(*b));
    }
    return out;
}

std::string upperCased(std::string_view cp437) {
    std::string out(cp437);
    for (char& c : out) c = char(upperCase(std::uint8_t(c)));
    return out;
}

std::string isoDate(DayNumber d) {
    if (!isValidDay(d)) return "";
    CalendarDate c = calendarDate(d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buf;
}

bool readDate(std::string_view t, int currentYear, DayNumber& out) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    out = 0;
    if (t.empty()) return true;
    auto digits = [](std::string_view s) {
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return !s.empty();
    };
    auto num = [](std::string_view s) {
        int v = 0;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    };
    if (t.size() == 10 && t[4] == '-' && t[7] == '-' && digits(t.substr(0, 4)) && digits(t.substr(5, 2)) &&
        digits(t.substr(8, 2))) {
        out = dayNumber({num(t.substr(0, 4)), num(t.substr(5, 2)), num(t.substr(8, 2))});
        return out != 0;
    }
    std::size_t a = t.find('/'), b = a == t.npos ? t.npos : t.find('/', a + 1);
    if (b == t.npos) return false;
    std::string_view m = t.substr(0, a), d = t.substr(a + 1, b - a - 1), y = t.substr(b + 1);
    if (!digits(m) || !digits(d) || !digits(y) || m.size() > 2 || d.size() > 2) return false;
    if (y.size() == 4) {
        out = dayNumber({num(y), num(m), num(d)});
    } else if (y.size() == 2) {
        // The terminal's date picture reads the two-digit year in its window.
        char typed[9];
        std::snprintf(typed, sizeof typed, "%2d/%02d/%02d", num(m), num(d), num(y));
        out = DayNumber(readValue(kDatePicture, typed, currentYear));
    } else {
        return false;
    }
    return out != 0;
}

std::string shownTime(std::string_view stored) {
    std::size_t a = 0, b = stored.size();
    while (a < b && stored[a] == ' ') ++a;
    while (b > a && stored[b - 1] == ' ') --b;
    return std::string(stored.substr(a, b - a));
}

std::string hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::optional<std::string> unhex(std::string_view t) {
    if (t.size() % 2) return std::nullopt;
    auto v = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < t.size(); i += 2) {
        int h = v(t[i]), l = v(t[i + 1]);
        if (h < 0 || l < 0) return std::nullopt;
        out += char(h * 16 + l);
    }
    return out;
}

bool readInt(std::string_view t, std::int64_t& out) {
    if (t.empty() || t.size() > 18) return false;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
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
            out += d[c >> 4];
            out += d[c & 15];
        }
    }
    return out;
}

std::string statusWords(std::string_view cp437) {
    while (!cp437.empty() && cp437.back() == ' ') cp437.remove_suffix(1);
    while (!cp437.empty() && cp437.front() == ' ') cp437.remove_prefix(1);
    if (cp437 == "O" || cp437 == "o") return "Open";
    if (cp437 == "C" || cp437 == "c") return "Closed";
    return shownText(cp437);
}

}  // namespace qv::web
