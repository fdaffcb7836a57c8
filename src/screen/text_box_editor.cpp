/*
 * Edits a memo box held as lines padded to one fixed width, with a cursor and a view of viewRows_
 * lines starting at top_. key() is the one entry: printable keys go to type(), the rest move the
 * cursor or delete. Every cursor move passes through moveTo(), which clamps the cursor, clears
 * atEnd_ and scrolls top_ so that the cursor line stays in view. The Result tells the caller
 * whether the key was used, refused, or left Unused for the field to act on.
 */
#include "screen/text_box_editor.h"

#include <algorithm>

#include "screen/entry_editor.h"

namespace qv {

// Width and view rows are kept at 1 or more so that the clamps in moveTo() always have a non-empty
// range.
TextBoxEditor::TextBoxEditor(std::vector<std::string> lines, int width, int viewRows, bool upperCase)
    : lines_(std::move(lines)), width_(std::max(width, 1)), viewRows_(std::max(viewRows, 1)), upper_(upperCase) {
    if (lines_.empty()) lines_.resize(1);
    for (auto& l : lines_) l.resize(std::size_t(width_), ' ');
}

int TextBoxEditor::endOf(int line) const {
    std::size_t last = lines_[std::size_t(line)].find_last_not_of(' ');
    // A line "abc" with width 5 gives 3; a full line "abcde" gives 4, the last column, since the
    // cursor cannot go past it; a blank line gives 0.
    return last == std::string::npos ? 0 : std::min(int(last) + 1, width_ - 1);
}

void TextBoxEditor::moveTo(int line, int col) {
    atEnd_ = false;
    line_ = std::clamp(line, 0, int(lines_.size()) - 1);
    col_ = std::clamp(col, 0, width_ - 1);
    if (line_ < top_) top_ = line_;
    if (line_ >= top_ + viewRows_) top_ = line_ - viewRows_ + 1;
}

TextBoxEditor::Result TextBoxEditor::type(std::uint8_t ch) {
    if (upper_) ch = upperCase(ch);
    if (atEnd_) return Result::Refused;
    std::string& l = lines_[std::size_t(line_)];
    if (insert_) {
        // Inserting shifts the line right and the resize cuts its last cell, so this is refused
        // unless that cell is blank.
        if (l.back() != ' ') return Result::Refused;
        l.insert(std::size_t(col_), 1, char(ch));
        l.resize(std::size_t(width_));
    } else {
        l[std::size_t(col_)] = char(ch);
    }
    // The cursor wraps to the next line's start; on the box's last cell it stays put and atEnd_
    // makes further typing refused.
    if (col_ + 1 < width_)
        moveTo(line_, col_ + 1);
    else if (line_ + 1 < int(lines_.size()))
        moveTo(line_ + 1, 0);
    else
        atEnd_ = true;  // the last cell of the box is filled
    return Result::Done;
}

TextBoxEditor::Result TextBoxEditor::key(Key k) {
    if (isPrintable(k)) return type(std::uint8_t(k));
    const int last = int(lines_.size()) - 1;
    switch (k) {
        case kBackspace:
            // The filled last cell is under the cursor, so it is blanked without moving.
            if (atEnd_) {
                atEnd_ = false;
                lines_[std::size_t(line_)][std::size_t(col_)] = ' ';
                return Result::Done;
            }
            // At column 0, Backspace only moves to just after the previous line's text; lines are
            // never joined.
            if (col_ == 0) {
                if (line_ == 0) return Result::Refused;
                moveTo(line_ - 1, endOf(line_ - 1));
                return Result::Done;
            }
            // Otherwise it steps left and falls through, so that the character now under the
            // cursor is deleted, the rest shifts left and a blank pads the end.
            moveTo(line_, col_ - 1);
            [[fallthrough]];
        case kDel: {
            std::string& cur = lines_[std::size_t(line_)];
            cur.erase(std::size_t(col_), 1);
            cur.resize(std::size_t(width_), ' ');
            return Result::Done;
        }
        case kLeft:
            if (col_ > 0) moveTo(line_, col_ - 1);
            else if (line_ > 0) moveTo(line_ - 1, width_ - 1);
            else return Result::Refused;
            return Result::Done;
        case kRight:
            if (col_ + 1 < width_) moveTo(line_, col_ + 1);
            else if (line_ < last) moveTo(line_ + 1, 0);
            else return Result::Refused;
            return Result::Done;
        case kUp:
            if (line_ == 0) return Result::Unused;
            moveTo(line_ - 1, col_);
            return Result::Done;
        case kDown:
            if (line_ == last) return Result::Unused;
            moveTo(line_ + 1, col_);
            return Result::Done;
        case kEnter:
            if (line_ == last) return Result::Unused;
            moveTo(line_ + 1, 0);
            return Result::Done;
        case kHome: moveTo(line_, 0); return Result::Done;
        case kEnd: moveTo(line_, endOf(line_)); return Result::Done;
        case kPgUp:
            if (line_ == 0) return Result::Refused;
            top_ = std::max(0, top_ - viewRows_);
            moveTo(std::max(0, line_ - viewRows_), col_);
            return Result::Done;
        case kPgDn:
            if (line_ == last) return Result::Refused;
            top_ = std::min(std::max(0, last - viewRows_ + 1), top_ + viewRows_);
            moveTo(std::min(last, line_ + viewRows_), col_);
            return Result::Done;
        case kCtrlPgUp: moveTo(0, 0); return Result::Done;
        case kCtrlPgDn: moveTo(last, endOf(last)); return Result::Done;
        case kIns: insert_ = !insert_; return Result::Done;
        default:
            return Result::Unused;
    }
}

}  // namespace qv
