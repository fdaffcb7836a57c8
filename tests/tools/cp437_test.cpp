/*
 * Checks conversion between code page 437 bytes and UTF-8. It covers a round trip of every nonzero
 * byte, a few known characters, and fromUtf8 refusing input with an error message that names the
 * reason.
 */
#include "tools/cp437.h"

#include <gtest/gtest.h>

namespace qv::cp437 {
namespace {

TEST(Cp437, EveryByteButZeroSurvivesARoundTrip) {
    std::string all;
    // Byte 0 is left out because it converts to a space and would not come back as 0.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string utf8 = toUtf8(all);
    auto back = fromUtf8(utf8);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
    EXPECT_EQ(toUtf8(std::string(1, '\0')), " ");
}

TEST(Cp437, KnownCharacters) {
    EXPECT_EQ(toUtf8("Caf\x82 \xC9\xCD\xBB \x9C"), "Café ╔═╗ £");
    // fromUtf8 returns an optional, empty when the text cannot be converted.
    EXPECT_EQ(fromUtf8("Müller ½ ░"), std::optional<std::string>("M\x81ller \xAB \xB0"));
}

TEST(Cp437, RefusesWhatTheCodePageCannotHold) {
    struct Case {
        const char* utf8;
        const char* why;
    };
    // Characters valid in UTF-8 but absent from the code page, tab among them, are refused
    // separately from malformed UTF-8. Each case checks for its reason in the error text.
    const Case cases[] = {
        {"price 5 €", "not in the character set"},
        {"tab\there", "not in the character set"},
        {"\xC3", "invalid UTF-8"},          // cut short
        {"\xC0\xA0", "invalid UTF-8"},      // overlong space
        {"\xED\xA0\x80", "invalid UTF-8"},  // surrogate
        {"\xFF", "invalid UTF-8"},
    };
    for (const Case& c : cases) {
        std::string bad;
        EXPECT_FALSE(fromUtf8(c.utf8, &bad).has_value()) << c.utf8;
        EXPECT_NE(bad.find(c.why), std::string::npos) << c.utf8 << ": " << bad;
    }
}

}  // namespace
}  // namespace qv::cp437
