// Code page 437, the character set of the cells and the data files, and its
// link to Unicode: the glyph of every byte, the byte of a typed character,
// and an ASCII look-alike for terminals that cannot show a glyph.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The Unicode character the byte shows as on the PC screen. The control
// range 0x01-0x1F and 0x7F have their screen glyphs (smileys, arrows, the
// house); 0x00 shows as a blank, so it maps to U+0020.
char32_t cp437ToUnicode(std::uint8_t byte);

// The byte of a Unicode character, if code page 437 has it. Each glyph of the
// table maps back to its byte; U+0000-U+007F map to themselves.
std::optional<std::uint8_t> unicodeToCp437(char32_t ch);

// A printable ASCII character that looks like the byte: box corners and
// crossings '+', lines '-' and '|', shades and blocks '#', accented letters
// their base letter. Blanks (0x00, 0x20, 0xFF) give a blank; every other byte
// gives a visible character.
char asciiLookalike(std::uint8_t byte);

// Appends the UTF-8 form of ch to out.
void appendUtf8(std::string& out, char32_t ch);

// The UTF-8 text of a code-page-437 string.
std::string cp437ToUtf8(std::string_view cp437);

}  // namespace qv
