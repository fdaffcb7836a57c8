/*
 * Checks that hex writes two lower-case digits per byte and that unhex reads them back in either
 * case.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Hex, EveryByteRoundTripsInLowerCaseAndOnlyPairsOfDigitsAreRead) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    const std::string text = hex(all);
    ASSERT_EQ(text.size(), 512u);
    EXPECT_EQ(text.substr(0, 8), "00010203");
    EXPECT_EQ(text.substr(504), "fcfdfeff");
    EXPECT_EQ(unhex(text), all);
    EXPECT_EQ(hex(""), "");
    EXPECT_EQ(unhex("C9cd"), std::string("\xc9\xcd"));
    // Odd length, a non-hex character and a sign each make unhex fail.
    for (const char* bad : {"abc", "0g", "-1"}) EXPECT_FALSE(unhex(bad)) << bad;
}

}  // namespace
}  // namespace qv
