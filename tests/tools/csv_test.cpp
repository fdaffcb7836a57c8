/*
 * Checks the CSV writer and reader together. formatRow quotes only the fields that need it and
 * ends each row with CR LF. Reader::next returns each row with the line it started on, skips blank
 * lines, and reports bad rows without stopping.
 */
#include "tools/csv.h"

#include <gtest/gtest.h>

namespace qv::csv {
namespace {

// Collects the good rows. A bad row becomes "line: error" in errors, when given, and reading goes
// on with the next row.
std::vector<Row> readAll(std::string_view text, std::vector<std::string>* errors = nullptr) {
    Reader reader(text);
    std::vector<Row> rows;
    Row row;
    std::string error;
    for (;;) {
        Reader::Status s = reader.next(row, error);
        if (s == Reader::Status::kEnd) break;
        if (s == Reader::Status::kBad) {
            if (errors) errors->push_back(std::to_string(row.line) + ": " + error);
            continue;
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(Csv, FieldsNeedingQuotesSurviveARoundTrip) {
    std::vector<std::string> fields = {"",         "plain",       "a,b",  "say \"hi\"",
                                       "two\nlines", "cr\r\nlf",  " padded ", "\""};
    std::string text = formatRow(fields) + formatRow({"x"}) + formatRow({""});
    // The empty first field is written as nothing, "plain" goes bare, and "a,b" is quoted.
    EXPECT_EQ(text.substr(0, 9), ",plain,\"a");
    // A lone empty field is quoted: an empty line would be skipped.
    EXPECT_TRUE(text.ends_with("\r\nx\r\n\"\"\r\n"));
    auto rows = readAll(text);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].fields, fields);
    EXPECT_EQ(rows[1].fields, std::vector<std::string>{"x"});
    EXPECT_EQ(rows[2].fields, std::vector<std::string>{""});
    // The first row spans lines 1-3 (two breaks inside quotes, CR LF counts once).
    EXPECT_EQ(rows[1].line, 4);
}

TEST(Csv, ReaderAcceptsLineEndingsBomAndBlankLines) {
    Reader reader("\r\n\xEF\xBB\xBF" "a,b\n\nc,\rd\r\n\"\"\n\r\n");
    Row row;
    std::string error;
    while (reader.next(row, error) != Reader::Status::kEnd) {
    }
    EXPECT_EQ(reader.skippedLines(), (std::vector<int>{1, 3, 7}));

    auto rows = readAll("\xEF\xBB\xBF" "a,b\n\nc,\rd\r\n\"\"\n");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(rows[1].fields, (std::vector<std::string>{"c", ""}));
    EXPECT_EQ(rows[1].line, 3);
    EXPECT_EQ(rows[2].fields, std::vector<std::string>{"d"});
    EXPECT_EQ(rows[3].fields, std::vector<std::string>{""});
}

TEST(Csv, MalformedRowsAreReportedByLineAndReadingGoesOn) {
    std::vector<std::string> errors;
    auto rows = readAll(
        "ok,1\nbad\"quote,2\n\"closed\"junk,3\n\"multi\nline\",4\nlast,5\n\"two\nlines\",\"open,6\nx,7\n",
        &errors);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].fields, (std::vector<std::string>{"multi\nline", "4"}));
    EXPECT_EQ(rows[1].line, 4);
    EXPECT_EQ(rows[2].line, 6);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].substr(0, 3), "2: ");
    EXPECT_EQ(errors[1].substr(0, 3), "3: ");
    // Reported where the quote opens, not where its row starts.
    EXPECT_EQ(errors[2], "8: the quote opened on this line is never closed");
}

}  // namespace
}  // namespace qv::csv
