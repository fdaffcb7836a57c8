// How single values are written in qvtool's CSV files and read back:
// texts as UTF-8 without trailing blanks, whole numbers in decimal, dates as
// YYYY-MM-DD (empty for no date), the memo as its lines joined by newlines.
// Every reader refuses what the field cannot hold, with a short reason,
// instead of cutting or guessing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/daytime.h"

namespace qv::tool {

// Code-page text of a field, trailing blanks dropped, as UTF-8.
std::string textToCsv(std::string_view field);
// The code-page bytes for a field `width` wide (not padded); refuses text
// too long or with characters outside the code page.
std::optional<std::string> textFromCsv(std::string_view utf8, std::size_t width, std::string& why);

// A whole number of at most `digits` digits, optionally signed; blanks
// around it are ignored and an empty value is 0.
std::optional<std::int64_t> numberFromCsv(std::string_view text, int digits, std::string& why);

// A day number as YYYY-MM-DD, "" for 0. A value that is no valid day is
// written as its plain number so that nothing is hidden.
std::string dateToCsv(DayNumber day);
// YYYY-MM-DD of the years 1801-2099, or empty for no date.
std::optional<DayNumber> dateFromCsv(std::string_view text, std::string& why);

// A memo's shape: so many lines of so many code-page characters, stored one
// after the other.
struct MemoShape {
    int lines;
    int width;
};

// The memo as its lines without trailing blanks, joined by "\n", up to the
// last line that is not blank.
std::string memoToCsv(std::string_view memo, MemoShape shape);
// The memo bytes, lines x width, padded with blanks. Lines may end in LF or
// CR LF; line breaks at the very end are ignored; a line longer than the
// width, or more lines than the memo has, are refused.
std::optional<std::string> memoFromCsv(std::string_view utf8, MemoShape shape, std::string& why);

}  // namespace qv::tool
