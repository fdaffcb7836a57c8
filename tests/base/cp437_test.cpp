/*
 * Checks the code page 437 conversions: a byte to its character and back, whole strings to UTF-8,
 * a printable ASCII lookalike for each byte, and upper-casing inside the code page. The string
 * tests build their expected text from the single-byte functions, so they rely on cp437ToUnicode
 * and unicodeToCp437 being inverses for bytes 1 to 255.
 */
#include "base/cp437.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Cp437, EveryByteRoundTripsThroughUnicode) {
    // Byte 0 shows as a space, so it cannot come back as 0 and the loop starts at 1; every other
    // byte must map back to itself.
    EXPECT_EQ(cp437ToUnicode(0x00), U' ');
    for (int b = 1; b < 256; ++b) {
        auto back = unicodeToCp437(cp437ToUnicode(std::uint8_t(b)));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, b);
    }
}

TEST(Cp437, KnownGlyphsAndCharactersOutside) {
    const std::pair<std::uint8_t, char32_t> glyphs[] = {
        {0x01, U'☺'}, {0x7F, U'⌂'}, {0x82, U'é'}, {0x9A, U'Ü'}, {0xB3, U'│'}, {0xC4, U'─'},
        {0xC9, U'╔'}, {0xCD, U'═'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
    };
    for (const auto& [byte, ch] : glyphs) EXPECT_EQ(cp437ToUnicode(byte), ch) << int(byte);

    EXPECT_EQ(unicodeToCp437(U'\u03B2'), 0xE1);  // beta typed for sharp s
    EXPECT_EQ(unicodeToCp437(U'A'), 'A');
    EXPECT_FALSE(unicodeToCp437(U'€').has_value());
    EXPECT_FALSE(unicodeToCp437(U'\u0100').has_value());
    EXPECT_FALSE(unicodeToCp437(U'\U0001F600').has_value());
    // 0xC9 and 0xCD are the box corner and double line from the table above, and 0x82 is e-acute;
    // the ASCII between them passes through unchanged.
    EXPECT_EQ(cp437ToUtf8("\xc9\xcd\xbb Caf\x82"), "╔═╗ Café");
}

TEST(Cp437, TextConvertsEveryByteAsItsGlyphBetweenRunsOfAscii) {
    std::string stored;
    for (int b = 0; b < 256; ++b) {
        stored += char(b);
        // Runs of ASCII after every third byte check that the string conversion switches back and
        // forth between plain text and glyphs.
        if (b % 3 == 0) stored += "plain text ";
    }
    // Both strings start with kept: so the test shows appendCp437AsUtf8 adds to what is already
    // there; substr(5) drops that prefix to compare cp437ToUtf8.
    std::string expected = "kept:", got = "kept:";
    for (char c : stored) appendUtf8(expected, cp437ToUnicode(std::uint8_t(c)));
    appendCp437AsUtf8(got, stored);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(cp437ToUtf8(stored), expected.substr(5));
}

TEST(Cp437, LookalikesLeaveNoVisibleCellBlank) {
    for (int b = 0; b < 256; ++b) {
        char c = asciiLookalike(std::uint8_t(b));
        // Every lookalike is printable ASCII, and only bytes 0x00, 0x20 and 0xFF (no-break space)
        // may show as a space, so no visible glyph becomes an empty cell.
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b;
        bool blank = b == 0x00 || b == 0x20 || b == 0xFF;
        EXPECT_EQ(c == ' ', blank) << b;
        if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(c, char(b));
        }
    }
    const std::pair<std::uint8_t, char> lookalikes[] = {
        {0xC9, '+'}, {0xBB, '+'}, {0xC5, '+'}, {0xDA, '+'}, {0xCD, '='}, {0xC4, '-'},
        {0xBA, '|'}, {0xB3, '|'}, {0xB0, '#'}, {0xDB, '#'}, {0x82, 'e'}, {0x9A, 'U'},
    };
    for (const auto& [byte, c] : lookalikes) EXPECT_EQ(asciiLookalike(byte), c) << int(byte);
}

TEST(Cp437, UpperCaseFoldsOnlyLettersWithACapitalInTheCodePage) {
    // (small, capital): ASCII and the accented letters whose capital exists.
    const std::pair<std::uint8_t, std::uint8_t> folded[] = {
        {'a', 'A'}, {'z', 'Z'}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
        {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
    };
    for (int b = 0; b < 256; ++b) {
        std::uint8_t want = std::uint8_t(b);
        for (const auto& [small, capital] : folded)
            if (b == small) want = capital;
        // Letters b to y shift down by 32; a and z already came from the table above.
        if (b > 'a' && b < 'z') want = std::uint8_t(b - 32);
        EXPECT_EQ(upperCase(std::uint8_t(b)), want) << b;
    }
    // Small letters without a capital in the code page (a-circumflex, sharp s)
    // and the capitals themselves stay as they are.
    EXPECT_EQ(upperCase(0x83), 0x83);
    EXPECT_EQ(upperCase(0xE1), 0xE1);
    EXPECT_TRUE(equalIgnoringCase("Caf\x82 sales", "CAF\x90 SALES"));
    EXPECT_FALSE(equalIgnoringCase("Sales", "Sale"));
    // 0x83 has no capital in the code page, so it never matches A.
    EXPECT_FALSE(equalIgnoringCase("\x83", "A"));
}

}  // namespace
}  // namespace qv
