/*
 * Converts text between UTF-8 and code page 437. The forward direction hands the bytes to
 * cp437ToUtf8; the reverse decodes each character, maps it to one byte, and fails at the first
 * character that cannot be stored.
 */
#include "tools/utf8_text.h"

#include <cstdint>

#include "base/cp437.h"
#include "tools/shown_value.h"

namespace qv::tool {

std::string cp437ToUtf8Text(std::string_view bytes) { return cp437ToUtf8(bytes); }

std::optional<std::string> utf8ToCp437Text(std::string_view utf8, std::string* why) {
    std::string out;
    // Each character becomes one byte, so the output is never longer than the input.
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
        // Control characters and DEL are never looked up, so they are refused even where the code
        // page has a glyph for them.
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
