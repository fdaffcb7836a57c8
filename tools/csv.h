// Comma-separated values as RFC 4180 defines them: fields separated by
// commas, rows ended by CR LF, a field that holds a comma, a quote or a line
// break enclosed in double quotes with its quotes doubled.
//
// A row of one empty field is written as "" so that it is not an empty line.
//
// The reader is lenient where that costs nothing: a row may also end in a
// bare LF or CR, a UTF-8 byte-order mark at the start is skipped, and empty
// lines between rows are skipped, their numbers kept for the caller to
// report. It reports malformed rows with the number of the line the row
// starts on (an unclosed quote: the line it opens on), so a caller can skip
// them and go on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::csv {

// Appends one field, quoted only when its text needs it.
void appendField(std::string& out, std::string_view field);

// One row of fields, separated by commas and ended by CR LF.
std::string formatRow(const std::vector<std::string>& fields);

struct Row {
    std::vector<std::string> fields;
    int line = 0;  // the line (from 1) on which the row starts
};

class Reader {
public:
    enum class Status { kRow, kBad, kEnd };

    explicit Reader(std::string_view text);

    // Reads the next row. kBad leaves a description in `error` and row.line
    // set; reading goes on at the line after the bad one.
    Status next(Row& row, std::string& error);
    // The empty lines passed over so far, by number.
    const std::vector<int>& skippedLines() const { return skipped_; }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    // Consumes one line break (CR LF, LF or CR) at pos_, if there is one.
    bool takeLineBreak();
    void skipRestOfLine();

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    std::vector<int> skipped_;
};

}  // namespace qv::csv
