// Texts between UTF-8 pages and code-page-437 files, dates typed on the web,
// and the command line.
#include <gtest/gtest.h>

#include "web/web_server.h"
#include "web/web_text.h"
#include "data/records.h"
#include "web/json_parts.h"
#include "web/json_text.h"

namespace qv::web {
namespace {

TEST(WebText, EscapingCoversEveryCharacterThatCanBreakOutOfAValue) {
    EXPECT_EQ(html("<script>alert('x')</script> & \"q\""),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
    // Stored control bytes come out as their screen glyphs, never raw.
    std::string shown = shownText(std::string("A\x01\x1b" "B  ", 5));
    // The literal is split after the escape so the B is not read as another hex digit. Length 5
    // keeps A, both control bytes, B and one blank.
    EXPECT_EQ(shown.find('\x01'), std::string::npos);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    EXPECT_EQ(shown.substr(0, 1), "A");
    EXPECT_EQ(shown.substr(shown.size() - 1), "B") << "trailing blanks dropped";
}

TEST(WebText, EntriesTheCodePageCannotHoldAreRefusedNamingTheCharacter) {
    std::string why;
    // Accepted text comes back as one byte per character: the 8 UTF-8 bytes here become 6 stored
    // bytes.
    EXPECT_EQ(storedText("Caf\xc3\xa9 \xc2\xbd", why), std::optional<std::string>("Caf\x82 \xab"));
    EXPECT_FALSE(storedText("5 \xe2\x82\xac", why));
    // A refusal names the character as typed, in quotes, and its code point written as U+ and four
    // uppercase hex digits.
    EXPECT_NE(why.find("\"\xe2\x82\xac\" (U+20AC)"), std::string::npos) << why;
    EXPECT_FALSE(storedText("tab\there", why));
    EXPECT_NE(why.find("U+0009"), std::string::npos) << why;
    EXPECT_FALSE(storedText("bad \xff", why));
    // The glyphs the screen shows for control bytes: line feed, Esc, 0x7F.
    for (const char* glyph : {"\xe2\x97\x99", "\xe2\x86\x90", "\xe2\x8c\x82"}) {
        // Each of these glyphs is one that problemJson writes for a stored control byte.
        // storedText refuses it rather than mapping it back to that byte.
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
    // readDate places two-digit years by the year it is passed, 2026 here, and refuses impossible
    // days such as February 30 in either form.
    for (const Case& c : cases) {
        // d starts at -1, not 0, so the empty entry passes only if readDate really writes the 0
        // expected for it.
        DayNumber d = -1;
        EXPECT_EQ(readDate(c.typed, 2026, d), c.ok) << c.typed;
        if (c.ok) {
            EXPECT_EQ(d, c.date.year ? dayNumber(c.date) : 0) << c.typed;
        }
    }
    EXPECT_EQ(isoDate(dayNumber({2024, 5, 29})), "2024-05-29");
    EXPECT_EQ(isoDate(dayNumber({1801, 1, 1})), "1801-01-01");
    EXPECT_EQ(isoDate(dayNumber({2099, 12, 31})), "2099-12-31");
    // Day number 0 means no date and prints as empty. readDate refuses 2100, though isoDate prints
    // 2099.
    EXPECT_EQ(isoDate(0), "");
}

TEST(WebText, ShownTextDropsOnlyTrailingBlanksAndNuls) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc" + std::string(73, ' '), "abc"},
        {std::string(76, ' '), ""},
        {std::string("a\0\0\0\0\0\0\0\0", 9) + std::string(8, ' '), "a"},
        {std::string("b \0 \0", 5) + std::string(16, ' '), "b"},
        {"x       y" + std::string(7, ' '), "x       y"},
        {"        z", "        z"},
    };
    // The stored length is printed because strings that differ only in blanks or NULs look alike
    // in a failure message.
    for (const auto& [stored, shown] : cases) EXPECT_EQ(shownText(stored), shown) << stored.size();
}

// A problem's JSON text, byte for byte as the API has always written it:
// key order, nulls for no date, the escapes, code-page glyphs as UTF-8, the
// memo's 16 lines with blank ones kept.
TEST(WebText, ProblemJsonTextIsPinned) {
    data::QVLRecord r;
    r.Number = 1017;
    r.Status = "O";
    r.Priority = 3;
    r.OpenDate = dayNumber({2026, 12, 13});
    r.TimeOpened = " 9:05:03";
    // Length 11 takes in the literal's closing NUL, which the expected text shows dropped.
    r.AssignTo = std::string("J\x81rgen \"J\"", 11);
    r.UserReporting = "back\\slash";
    r.Dept = std::string("R&D\x01\x7f", 5);
    r.Description = "PRINTER JAMS </script>";
    // 27 is the exact byte count here. The split keeps the 5 out of the hex escape.
    r.ProblemLine[0] = std::string("Tray 2: \x9c" "5 part, \xb0\xb1\xb2 \xe1\xe6 \x0a\x09\x1b", 27);
    // Unset lines, the second among them, come out as empty strings, so all 16 entries are kept.
    r.ProblemLine[2] = "third line, the second blank  ";
    r.ProblemLine[15] = std::string("\0\0", 2);
    const std::string expected = "{\"number\":1017,\"openDate\":\"2026-12-13\",\"closeDate\":null,\"dept\":\"R&D\xe2\x98\xba\xe2\x8c\x82\","
        "\"status\":\"O\",\"priority\":3,\"assignTo\":\"J\xc3\xbcrgen \\\"J\\\"\",\"userReporting\":\"back\\\\slash\","
        "\"description\":\"PRINTER JAMS </script>\",\"reqdCompDate\":null,\"timeOpened\":\"9:05:03\","
        "\"text\":[\"Tray 2: \xc2\xa3" "5 part, \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93 \xc3\x9f\xc2\xb5 \xe2\x97\x99\xe2\x97\x8b\xe2\x86\x90\","
        "\"\",\"third line, the second blank\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
        "\"\",\"\"],\"version\":\"00ff\"}";
    // problemText writes the string itself, while problemJson builds a value. The value's compact
    // dump must give the same bytes, with the keys in the same order.
    EXPECT_EQ(problemText(r, "00ff"), expected);
    EXPECT_EQ(problemJson(r, "00ff").dump(), expected);
}

// A version is the same on every server and machine, changes with any byte,
// and a version earlier servers gave (clients and open forms hold them) is
// still taken for the image's.
TEST(WebText, VersionsNameOneImage) {
    const data::RecordImage image{'a', 'b', 'c'};
    EXPECT_EQ(versionOf(image), "06b05ab6733a618578af5f94892f3950");
    EXPECT_TRUE(isVersionOf(image, versionOf(image)));
    EXPECT_TRUE(isVersionOf(image, "cf4ab791c62b8d2b2109c90275287816")) << "the earlier servers' version";
    data::RecordImage changed = image;
    changed[1] = 'B';
    EXPECT_NE(versionOf(changed), versionOf(image));
    // Matching is exact: an empty string, a version one digit off, and the accepted form in
    // uppercase are all refused.
    for (const char* other : {"", "cf4ab791c62b8d2b2109c90275287817", "CF4AB791C62B8D2B2109C90275287816"})
        EXPECT_FALSE(isVersionOf(image, other)) << other;
    EXPECT_FALSE(isVersionOf(changed, versionOf(image)));
    EXPECT_FALSE(isVersionOf(changed, "cf4ab791c62b8d2b2109c90275287816"));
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
    // Refused: no words, two positional words, a listen value with no colon, --cert given alone,
    // an unknown option and zero workers.
    for (auto bad : std::vector<std::vector<std::string>>{
             {}, {"a", "b"}, {"a", "--listen", "nocolon"}, {"a", "--cert", "c"}, {"a", "--bogus"}, {"a", "--workers", "0"}})
        EXPECT_FALSE(parseOptions(bad, o, why));
}

}  // namespace
}  // namespace qv::web

