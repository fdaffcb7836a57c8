#include "tools/utf8_text.h"

#include <cstdint>

#include "base/cp437.h"
#include "tools/shown_value.h"

namespace qv::tool {

bool decodeUtf8(std::string_view s, std::size_t& pos, char32_t& c) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    std::uint8_t b = byte(pos);
    int extra;
    char32_t min;
    if (b < 0x80) {
        c = b, extra = 0, min = 0;
    } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F, extra = 1, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F, extra = 2, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07, extra = 3, min = 0x10000;
    } else {
        return false;
    }
    if (pos + extra >= s.size()) return false;
    for (int i = 1; i <= extra; ++i) {
        std::uint8_t cont = byte(pos + i);
        if ((cont & 0xC0) != 0x80) return false;
        c = (c << 6) | (cont & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    pos += extra + 1;
    return true;
}

std::string cp437ToUtf8Text(std::string_view bytes) { return cp437ToUtf8(bytes); }

std::optional<std::string> utf8ToCp437Text(std::string_view utf8, std::string* why) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t start = pos;
        char32_t c;
        if (!decodeUtf8(utf8, pos, c)) {
            if (why) *why = "invalid UTF-8";
            return std::nullopt;
        }
        std::optional<std::uint8_t> b;
        if (c >= 0x20 && c != 0x7F) b = unicodeToCp437(c);
        if (!b) {
            if (why) {
                *why = c < 0x20 || c == 0x7F
                           ? "control character " + std::to_string(static_cast<unsigned>(c)) + " in the text"
                           : "character " + shownValue(utf8.substr(start, pos - start)) +
                                 " is not in the character set";
            }
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*b));
    }
    return out;
}

}  // namespace qv::tool
