// Editing a text box: a memo of fixed lines, each of a fixed width, seen
// through a view of fewer rows that scrolls to keep the cursor in sight.
//
// Typing overwrites (Ins switches to insert, which refuses a character that
// would push a non-blank off the line); typing past a line's end goes on at
// the start of the next line. Enter goes to the start of the next line. Up
// on the first line, Down and Enter on the last come back Unused, so that the
// field can be left that way. Nothing ever drops a character off a line.
#pragma once

#include <string>
#include <vector>

#include "screen/keys.h"

namespace qv {

class TextBoxEditor {
public:
    enum class Result : std::uint8_t { Unused, Refused, Done };

    TextBoxEditor(std::vector<std::string> lines, int width, int viewRows, bool upperCase);

    Result key(Key k);

    const std::vector<std::string>& lines() const { return lines_; }
    int line() const { return line_; }      // cursor line, 0-based
    int column() const { return col_; }     // cursor column, 0-based
    int top() const { return top_; }        // first line in view
    bool insertMode() const { return insert_; }

private:
    Result type(std::uint8_t ch);
    void moveTo(int line, int col);
    int endOf(int line) const;  // column after the line's last non-blank

    std::vector<std::string> lines_;
    int width_;
    int viewRows_;
    bool upper_;
    int line_ = 0;
    int col_ = 0;
    int top_ = 0;
    bool insert_ = false;
    bool atEnd_ = false;  // typing filled the box's last cell
};

}  // namespace qv
