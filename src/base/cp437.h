// Code page 437, the character set of the cells and the data files: letter
// case, and its link to Unicode (the glyph of every byte, the byte of a typed
// character, an ASCII look-alike for terminals that cannot show a glyph),
// and UTF-8, the form texts take outside the data files.
// Entry fields, key values, the locator and menu selectors all fold case
// through upperCase here, so they agree on which texts are equal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Whether a byte is a character a person can type and the screen and the
// printer show as such: 0x20-0xFF but 0x7F. The control bytes (0x00-0x1F,
// 0x7F) have screen glyphs, but stored they would reach a printer as its
// controls; no field may hold them.
constexpr bool isTypable(std::uint8_t byte) { return byte >= 0x20 && byte != 0x7F; }

// The capital of a small letter: a-z, and the accented small letters whose
// capital the code page has (u-umlaut, e-acute, a-umlaut, a-ring, c-cedilla,
// ae, o-umlaut, n-tilde). Every other byte is its own upper case.
std::uint8_t upperCase(std::uint8_t ch);

// Whether two texts are equal once both are upper-cased.
bool equalIgnoringCase(std::string_view a, std::string_view b);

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

// Decodes the UTF-8 character at `pos` and moves past it; false (pos
// unchanged) on a malformed, cut-short, overlong or surrogate sequence.
bool decodeUtf8(std::string_view s, std::size_t& pos, char32_t& c);

// The UTF-8 text of a code-page-437 string; the same appended to `out`.
std::string cp437ToUtf8(std::string_view cp437);
void appendCp437AsUtf8(std::string& out, std::string_view cp437);

}  // namespace qv
