/*
 * Checks conversion between code page 437 text and UTF-8 in both directions: every byte from 1 to
 * 255 comes back unchanged after a round trip, and UTF-8 that a data file cannot hold is refused
 * with its reason.
 */
#include "tools/utf8_text.h"

#include <gtest/gtest.h>

namespace qv::tool {
namespace {

TEST(Utf8Text, EveryByteFromBlankUpSurvivesARoundTrip) {
    std::string all;
    for (int b = 0x20; b < 256; ++b) all.push_back(static_cast<char>(b));
    // The screen's glyphs of the control range come back as their bytes too.
    for (int b = 1; b < 0x20; ++b) all.push_back(static_cast<char>(b));
    // An empty optional means the UTF-8 was refused, so a byte mapped to a glyph that doesn't map
    // back fails here.
    auto back = utf8ToCp437Text(cp437ToUtf8Text(all));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
    EXPECT_EQ(cp437ToUtf8Text("Caf\x82 \xC9\xCD\xBB \x9C"), "Café ╔═╗ £");
}

TEST(Utf8Text, RefusesWhatADataFileCannotHold) {
    struct Case {
        const char* utf8;
        const char* why;
    };
    const Case cases[] = {
        {"price 5 €", "not in the character set"},
        {"tab\there", "control character 9"},
        {"bell\x7f", "control character 127"},
        {"\xC3", "invalid UTF-8"},          // cut short
        {"\xC0\xA0", "invalid UTF-8"},      // overlong blank
        {"\xED\xA0\x80", "invalid UTF-8"},  // surrogate
        {"\xFF", "invalid UTF-8"},
    };
    for (const Case& c : cases) {
        std::string why;
        // The call fills why with the reason, and the test matches only a fragment of it.
        EXPECT_FALSE(utf8ToCp437Text(c.utf8, &why).has_value()) << c.utf8;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.utf8 << ": " << why;
    }
}

}  // namespace
}  // namespace qv::tool
