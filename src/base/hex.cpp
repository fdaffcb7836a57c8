/*
 * Encodes each byte as two lower-case hex digits, high nibble first, and decodes pairs back,
 * rejecting odd lengths and non-hex characters.
 */
#include "base/hex.h"

namespace qv {

std::string hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Going through unsigned char makes bytes above 0x7F index the digit table as 128-255, not
        // as negatives.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = d[c >> 4];
        out[2 * i + 1] = d[c & 15];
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
        // For example, "4F" gives 4 * 16 + 15 = 79.
        out += char(h * 16 + l);
    }
    return out;
}

}  // namespace qv
