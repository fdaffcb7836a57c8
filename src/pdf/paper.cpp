/*
 * Lays printed bytes out as a line printer would. feed reads control bytes and writes characters
 * into page_ at line_ and column_. A line feed on the last line and a form feed both call eject,
 * which trims the lines, hands the page to the callback, counts it and starts a blank page. end
 * ejects only a page that has some printed character.
 */
#include "pdf/paper.h"

namespace qv {

void Paper::eject() {
    // A blank line gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    for (std::string& l : page_) l.erase(l.find_last_not_of(' ') + 1);
    ejected_(page_);
    ++pages_;
    page_.assign(1, std::string());
    line_ = 0;
}

void Paper::lineFeed() {
    if (++line_ == std::size_t(kLinesPerPage)) {
        // The form is full: the printer goes on to the next sheet by itself.
        eject();
        return;
    }
    if (page_.size() <= line_) page_.resize(line_ + 1);
}

void Paper::feed(std::string_view bytes) {
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (escape_) {
            escape_ = false;
            continue;
        }
        switch (b) {
            case 0x1B: escape_ = true; continue;
            case '\r': column_ = 0; continue;
            case '\n': lineFeed(); continue;
            case '\f': eject(); continue;
            default: break;
        }
        if (b < 0x20 || b == 0x7F) continue;
        if (column_ >= std::size_t(kColumns)) continue;  // past the right margin
        std::string& line = page_[line_];
        if (line.size() <= column_) line.resize(column_ + 1, ' ');
        // A space leaves an overprinted character, yet still moves the column on.
        if (c != ' ') line[column_] = c;
        ++column_;
    }
}

void Paper::end() {
    for (const std::string& l : page_)
        if (l.find_first_not_of(' ') != std::string::npos) return eject();
}

}  // namespace qv
