/*
 * Tests the CSV value writers: a day number becomes a date, except that 0 gives an empty field and
 * a negative number is written as it stands; text loses its trailing blanks but keeps its leading
 * ones; a memo of fixed-width lines is written up to its last line holding text.
 */
#include "tools/csv_values.h"

#include <gtest/gtest.h>

namespace qv::tool {
namespace {

constexpr int kMemoLines = 16;
constexpr int kMemoLineWidth = 76;
constexpr MemoShape kMemo{kMemoLines, kMemoLineWidth};

TEST(CsvValues, DatesWrittenAsTheyAreReadBack) {
    EXPECT_EQ(dateToCsv(72687), "2000-01-01");
    EXPECT_EQ(dateToCsv(0), "");
    EXPECT_EQ(dateToCsv(-5), "-5");
}

TEST(CsvValues, TextTrimmedAndConverted) {
    EXPECT_EQ(textToCsv("M\x81ller    "), "Müller");
    EXPECT_EQ(textToCsv("  lead"), "  lead");
}

std::string memoOf(std::initializer_list<std::pair<int, const char*>> lines) {
    std::string memo(kMemoLines * kMemoLineWidth, ' ');
    for (auto [i, text] : lines) memo.replace(i * kMemoLineWidth, std::string_view(text).size(), text);
    return memo;
}

TEST(CsvValues, MemoWrittenUpToItsLastTextLine) {
    std::string memo = memoOf({{1, "second line"}, {3, "fourth \x9C"}});
    EXPECT_EQ(memoToCsv(memo, kMemo), "\nsecond line\n\nfourth £");
    EXPECT_EQ(memoToCsv(std::string(kMemoLines * kMemoLineWidth, ' '), kMemo), "");
    std::string full(kMemoLineWidth, 'x');
    std::string sixteen;
    for (int i = 0; i < kMemoLines; ++i) sixteen += (i ? "\n" : "") + full;
    // A memo filled to its last character keeps all 16 lines, joined by newlines.
    EXPECT_EQ(memoToCsv(std::string(kMemoLines * kMemoLineWidth, 'x'), kMemo), sixteen);
}

}  // namespace
}  // namespace qv::tool
