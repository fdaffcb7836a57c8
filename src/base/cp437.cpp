/*
 * Converts between code page 437 bytes and Unicode. Tables give the glyph of each control and high
 * byte, and a sorted reverse table built when the program starts maps characters back to bytes. A
 * look-alike table gives a plain ASCII character for each byte. It also uppercases bytes by the
 * code page's letter pairs, and encodes and decodes UTF-8 so that stored text can be shown as
 * UTF-8.
 */
#include "base/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qv {
namespace {

// Glyphs of 0x00-0x1F (0x00 is a blank on the PC screen).
constexpr char16_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Glyphs of 0x80-0xFF.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr char16_t kHouse = 0x2302;  // the glyph of 0x7F

// Look-alikes of 0x00-0x1F, 0x7F and 0x80-0xFF.
constexpr char kLowLookalike[] = " oo*****#o#oo***><|!PS-|^v><+-^v";
// One literal of sixteen characters per row of sixteen bytes from 0x80, so byte - 0x80 indexes the
// whole string.
constexpr char kHighLookalike[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGnEoutOOOd8oen"
    "=+><||/~o..vn2# ";
// The sizes count the terminating zero: 32 low bytes and 128 high bytes, one character each.
static_assert(sizeof kLowLookalike == 33 && sizeof kHighLookalike == 129);

// Typed characters that are commonly used for a glyph of the table.
constexpr std::pair<char32_t, std::uint8_t> kAliases[] = {
    {0x03B2, 0xE1},  // Greek beta for the sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // the ohm sign for omega
};

// One row of the reverse table: a Unicode character and the code page byte shown with it.
struct ReverseEntry {
    char32_t ch;
    std::uint8_t byte;
};

// Every glyph above 0x7F with its byte, sorted by character.
std::array<ReverseEntry, 160 + std::size(kAliases)> buildReverse() {
    // 160 counts 31 low glyphs, the 0x7F glyph and 128 high glyphs; byte 0 is left out because its
    // glyph is a space, which is ASCII. The aliases follow.
    std::array<ReverseEntry, 160 + std::size(kAliases)> table{};
    std::size_t n = 0;
    for (int b = 1; b < 32; ++b) table[n++] = {kLow[b], std::uint8_t(b)};
    table[n++] = {kHouse, 0x7F};
    for (int b = 0; b < 128; ++b) table[n++] = {kHigh[b], std::uint8_t(0x80 + b)};
    for (const auto& [ch, byte] : kAliases) table[n++] = {ch, byte};
    // Sorted by character for the binary search in unicodeToCp437.
    std::sort(table.begin(), table.begin() + n,
              [](const ReverseEntry& a, const ReverseEntry& b) { return a.ch < b.ch; });
    return table;
}

const std::array<ReverseEntry, 160 + std::size(kAliases)> kReverse = buildReverse();

// Built at compile time: every byte maps to itself, a-z to A-Z, and the first byte of each of
// eight pairs to the second.
struct UpperTable {
    std::uint8_t map[256];
    constexpr UpperTable() : map() {
        for (int i = 0; i < 256; ++i) map[i] = std::uint8_t(i);
        for (int c = 'a'; c <= 'z'; ++c) map[c] = std::uint8_t(c - 'a' + 'A');
        constexpr std::uint8_t pairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                             {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
        for (auto& p : pairs) map[p[0]] = p[1];
    }
};
constexpr UpperTable kUpper;

}  // namespace

std::uint8_t upperCase(std::uint8_t ch) { return kUpper.map[ch]; }

// Compares byte by byte through upperCase, so "abc" matches "ABC"; strings of different lengths
// never match.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperCase(std::uint8_t(a[i])) != upperCase(std::uint8_t(b[i]))) return false;
    return true;
}

// Bytes 0x20-0x7E are their own characters; the rest come from the tables, so 0x00 gives U+0020
// and 0x80 gives kHigh[0].
char32_t cp437ToUnicode(std::uint8_t byte) {
    if (byte < 0x20) return kLow[byte];
    if (byte < 0x7F) return byte;
    if (byte == 0x7F) return kHouse;
    return kHigh[byte - 0x80];
}

// Characters below 0x80 give the same byte, so a control character goes back as itself rather than
// through its glyph. Any other is found by binary search, with nullopt for one that has no byte.
std::optional<std::uint8_t> unicodeToCp437(char32_t ch) {
    if (ch < 0x80) return std::uint8_t(ch);
    // 0x00 maps to U+0020 and has no entry of its own; the table starts at 0x01.
    auto it = std::lower_bound(kReverse.begin(), kReverse.end(), ch,
                               [](const ReverseEntry& e, char32_t c) { return e.ch < c; });
    if (it != kReverse.end() && it->ch == ch) return it->byte;
    return std::nullopt;
}

// Same ranges as cp437ToUnicode: printable ASCII as itself, the rest from the look-alike strings.
char asciiLookalike(std::uint8_t byte) {
    if (byte < 0x20) return kLowLookalike[byte];
    if (byte < 0x7F) return char(byte);
    if (byte == 0x7F) return '^';
    return kHighLookalike[byte - 0x80];
}

// Encodes one code point in 1 to 4 bytes by its size; U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += char(ch);
    } else if (ch < 0x800) {
        out += char(0xC0 | (ch >> 6));
        out += char(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += char(0xE0 | (ch >> 12));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    } else {
        out += char(0xF0 | (ch >> 18));
        out += char(0x80 | ((ch >> 12) & 0x3F));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    }
}

// Reads one character at pos, which the caller must keep below s.size(); on success pos moves past
// it, on failure it is left where it was. The lead byte sets how many continuation bytes follow
// and the least value that length may encode.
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
    // The last continuation byte sits at pos + extra, so it must lie inside s; a two-byte lead as
    // the final byte fails here.
    if (pos + extra >= s.size()) return false;
    for (int i = 1; i <= extra; ++i) {
        std::uint8_t cont = byte(pos + i);
        if ((cont & 0xC0) != 0x80) return false;
        c = (c << 6) | (cont & 0x3F);
    }
    // Overlong forms such as 0xC0 0x80 fall below min and fail, as do surrogates and values past
    // U+10FFFF.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    pos += extra + 1;
    return true;
}

void appendCp437AsUtf8(std::string& out, std::string_view cp437) {
    // Runs of printable ASCII, most of any stored text, are the same bytes
    // in UTF-8 and go over whole.
    std::size_t i = 0;
    while (i < cp437.size()) {
        std::size_t run = i;
        while (run < cp437.size() && std::uint8_t(cp437[run]) >= 0x20 && std::uint8_t(cp437[run]) < 0x7F) ++run;
        out.append(cp437.data() + i, run - i);
        // A run that reaches the end leaves nothing to convert; otherwise the byte that stopped it
        // (a control byte, 0x7F or a high byte) goes out as its glyph.
        if (run == cp437.size()) break;
        appendUtf8(out, cp437ToUnicode(std::uint8_t(cp437[run])));
        i = run + 1;
    }
}

std::string cp437ToUtf8(std::string_view cp437) {
    std::string out;
    // The output is at least as long as the input, since each byte gives one to three UTF-8 bytes.
    out.reserve(cp437.size());
    appendCp437AsUtf8(out, cp437);
    return out;
}

}  // namespace qv
