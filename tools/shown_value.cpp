/*
 * Quotes a possibly malformed UTF-8 value for messages by decoding it one character at a time.
 * Control characters, the characters invisible accepts, and bytes that do not decode are escaped;
 * all other characters are copied as their original bytes. Output stops after kShownCharacters
 * characters.
 */
#include "tools/shown_value.h"

#include <cstdint>
#include <cstdio>

#include "base/cp437.h"

namespace qv::tool {
namespace {

// Characters that take no room or look like a blank they are not.
bool invisible(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0xA0 || c == 0xAD || c == 0x034F || c == 0x061C ||
           (c >= 0x115F && c <= 0x1160) || c == 0x180E || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 ||
           c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
           (c >= 0xFFF0 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE0FFF);
}

std::string escaped(const char* format, unsigned value) {
    // Sixteen bytes hold the longest escape: "\U", eight hex digits and the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

}  // namespace

std::string shownValue(std::string_view utf8) {
    std::string out = "\"";
    std::size_t pos = 0, shown = 0;
    while (pos < utf8.size() && shown < kShownCharacters) {
        std::size_t start = pos;
        char32_t c;
        // Each character counts once toward the limit, whether it is copied or escaped, and
        // whatever its byte length.
        ++shown;
        if (!decodeUtf8(utf8, pos, c)) {
            // An undecodable byte at pos is escaped alone and skipped, so decoding resumes at the
            // next byte.
            out += escaped("\\x%02X", static_cast<std::uint8_t>(utf8[pos++]));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += escaped("\\x%02X", static_cast<unsigned>(c));
        } else if (invisible(c)) {
            // Code points above 0xFFFF use the eight-digit form; for example, 0xE0001 becomes
            // \U000E0001.
            out += escaped(c > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(c));
        } else {
            out.append(utf8.substr(start, pos - start));
        }
    }
    // The ellipsis appears only when input remains, so a value of exactly 60 characters gets none.
    if (pos < utf8.size()) out += "...";
    out += "\"";
    return out;
}

}  // namespace qv::tool
