// How single values are written in qvtool's CSV files: texts as UTF-8
// without trailing blanks, whole numbers in decimal, dates as YYYY-MM-DD
// (empty for no date), the memo as its lines joined by newlines. An import
// reads them back through the problem service's entries
// (problems/entries.h), which refuse what no field may hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/daytime.h"

namespace qv::tool {

// Code-page text of a field, trailing blanks dropped, as UTF-8.
std::string textToCsv(std::string_view field);

// A day number as YYYY-MM-DD, "" for 0. A value that is no valid day is
// written as its plain number so that nothing is hidden.
std::string dateToCsv(DayNumber day);

// A memo's shape: so many lines of so many code-page characters, stored one
// after the other.
struct MemoShape {
    int lines;
    int width;
};

// The memo as its lines without trailing blanks, joined by "\n", up to the
// last line that is not blank.
std::string memoToCsv(std::string_view memo, MemoShape shape);

}  // namespace qv::tool
