#include "tools/csv_values.h"

#include <gtest/gtest.h>

namespace qv::tool {
namespace {

constexpr int kMemoLines = 16;
constexpr int kMemoLineWidth = 76;
constexpr MemoShape kMemo{kMemoLines, kMemoLineWidth};

TEST(CsvValues, NumbersAndDatesReadOrRefused) {
    struct Case {
        const char* text;
        int digits;
        std::optional<std::int64_t> want;
    };
    const Case numbers[] = {
        {"", 3, 0},        {" 42 ", 3, 42},     {"-999", 3, -999}, {"+7", 3, 7},
        {"0001234", 7, 1234}, {"1000", 3, std::nullopt}, {"12a", 3, std::nullopt},
        {"-", 3, std::nullopt}, {"1.5", 3, std::nullopt},
    };
    for (const Case& c : numbers) {
        std::string why;
        EXPECT_EQ(numberFromCsv(c.text, c.digits, why), c.want) << c.text;
        if (!c.want) {
            EXPECT_FALSE(why.empty());
        }
    }

    std::string why;
    EXPECT_EQ(dateFromCsv("2000-01-01", why), std::optional<DayNumber>(72687));
    EXPECT_EQ(dateFromCsv("", why), std::optional<DayNumber>(0));
    for (const char* bad : {"2023-02-29", "1800-12-31", "2100-01-01", "2000-1-01", "01/02/2000",
                            "2000-13-01"})
        EXPECT_FALSE(dateFromCsv(bad, why).has_value()) << bad;
    EXPECT_EQ(dateToCsv(72687), "2000-01-01");
    EXPECT_EQ(dateToCsv(0), "");
    EXPECT_EQ(dateToCsv(-5), "-5");
}

TEST(CsvValues, TextTrimmedConvertedAndHeldToItsWidth) {
    EXPECT_EQ(textToCsv("M\x81ller    "), "Müller");
    EXPECT_EQ(textToCsv("  lead"), "  lead");
    std::string why;
    EXPECT_EQ(textFromCsv("Müller", 6, why), std::optional<std::string>("M\x81ller"));
    // Trailing blanks do not count against the width.
    EXPECT_EQ(textFromCsv("abc   ", 3, why), std::optional<std::string>("abc"));
    EXPECT_FALSE(textFromCsv("abcd", 3, why).has_value());
    EXPECT_FALSE(textFromCsv("5 €", 10, why).has_value());
}

std::string memoOf(std::initializer_list<std::pair<int, const char*>> lines) {
    std::string memo(kMemoLines * kMemoLineWidth, ' ');
    for (auto [i, text] : lines) memo.replace(i * kMemoLineWidth, std::string_view(text).size(), text);
    return memo;
}

TEST(CsvValues, MemoWrittenUpToItsLastTextLineAndReadBack) {
    std::string memo = memoOf({{1, "second line"}, {3, "fourth \x9C"}});
    EXPECT_EQ(memoToCsv(memo, kMemo), "\nsecond line\n\nfourth £");
    std::string why;
    EXPECT_EQ(memoFromCsv("\nsecond line\r\n\nfourth £\n\n", kMemo, why), std::optional<std::string>(memo));
    EXPECT_EQ(memoToCsv(std::string(kMemoLines * kMemoLineWidth, ' '), kMemo), "");
    EXPECT_EQ(memoFromCsv("", kMemo, why), std::optional<std::string>(memoOf({})));

    std::string full(kMemoLineWidth, 'x');
    std::string sixteen;
    for (int i = 0; i < kMemoLines; ++i) sixteen += (i ? "\n" : "") + full;
    auto back = memoFromCsv(sixteen, kMemo, why);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(memoToCsv(*back, kMemo), sixteen);

    EXPECT_FALSE(memoFromCsv(sixteen + "\nmore", kMemo, why).has_value());
    EXPECT_NE(why.find("more than 16 lines"), std::string::npos);
    EXPECT_FALSE(memoFromCsv("ok\n" + full + "y", kMemo, why).has_value());
    EXPECT_NE(why.find("memo line 2"), std::string::npos);
}

}  // namespace
}  // namespace qv::tool
