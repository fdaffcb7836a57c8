// Texts between UTF-8 pages and code-page-437 files, dates typed on the web,
// and the command line.
#include <gtest/gtest.h>

#include "web/web_server.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

TEST(WebText, EscapingCoversEveryCharacterThatCanBreakOutOfAValue) {
    EXPECT_EQ(html("<script>alert('x')</script> & \"q\""),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
    // Stored control bytes come out as their screen glyphs, never raw.
    std::string shown = shownText(std::string("A\x01\x1b" "B  ", 5));
    EXPECT_EQ(shown.find('\x01'), std::string::npos);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    EXPECT_EQ(shown.substr(0, 1), "A");
    EXPECT_EQ(shown.substr(shown.size() - 1), "B") << "trailing blanks dropped";
}

TEST(WebText, EntriesTheCodePageCannotHoldAreRefusedNamingTheCharacter) {
    std::string why;
    EXPECT_EQ(storedText("Caf\xc3\xa9 \xc2\xbd", why), std::optional<std::string>("Caf\x82 \xab"));
    EXPECT_FALSE(storedText("5 \xe2\x82\xac", why));
    EXPECT_NE(why.find("\"\xe2\x82\xac\" (U+20AC)"), std::string::npos) << why;
    EXPECT_FALSE(storedText("tab\there", why));
    EXPECT_NE(why.find("U+0009"), std::string::npos) << why;
    EXPECT_FALSE(storedText("bad \xff", why));
    // The glyphs the screen shows for control bytes: line feed, Esc, 0x7F.
    for (const char* glyph : {"\xe2\x97\x99", "\xe2\x86\x90", "\xe2\x8c\x82"}) {
        EXPECT_FALSE(storedText(std::string("A") + glyph, why)) << glyph;
        EXPECT_NE(why.find(std::string("\"") + glyph + "\""), std::string::npos) << why;
    }
}

TEST(WebText, DatesInIsoFormOrTheTerminalsPicture) {
    struct Case {
        const char* typed;
        bool ok;
        CalendarDate date;
    } cases[] = {
        {"2026-12-13", true, {2026, 12, 13}},
        {"", true, {}},
        {"12/25/05", true, {2005, 12, 25}},   // the window around 2026 puts 05 in 2005
        {"1/2/50", true, {1950, 1, 2}},
        {"12/25/1905", true, {1905, 12, 25}},
        {"2/30/92", false, {}},
        {"2026-02-30", false, {}},
        {"13.12.2026", false, {}},
        {"2100-01-01", false, {}},
    };
    for (const Case& c : cases) {
        DayNumber d = -1;
        EXPECT_EQ(readDate(c.typed, 2026, d), c.ok) << c.typed;
        if (c.ok) {
            EXPECT_EQ(d, c.date.year ? dayNumber(c.date) : 0) << c.typed;
        }
    }
    EXPECT_EQ(isoDate(dayNumber({2024, 5, 29})), "2024-05-29");
    EXPECT_EQ(isoDate(0), "");
}

TEST(WebOptions, CommandLine) {
    Options o;
    std::string why;
    ASSERT_TRUE(parseOptions({"demo", "--listen", "0.0.0.0:9000", "--users", "u.txt"}, o, why)) << why;
    EXPECT_EQ(o.host, "0.0.0.0");
    EXPECT_EQ(o.port, 9000);
    EXPECT_EQ(o.users, "u.txt");
    ASSERT_TRUE(parseOptions({"demo", "--listen", "[::1]:80"}, o, why));
    EXPECT_EQ(o.host, "::1");
    EXPECT_TRUE(isLoopback("::1"));
    EXPECT_TRUE(isLoopback("127.0.0.2"));
    EXPECT_FALSE(isLoopback("0.0.0.0"));
    EXPECT_FALSE(isLoopback("192.168.1.5"));
    for (auto bad : std::vector<std::vector<std::string>>{
             {}, {"a", "b"}, {"a", "--listen", "nocolon"}, {"a", "--cert", "c"}, {"a", "--bogus"}, {"a", "--workers", "0"}})
        EXPECT_FALSE(parseOptions(bad, o, why));
}

}  // namespace
}  // namespace qv::web
