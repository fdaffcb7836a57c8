// The paper a line printer would produce from printed bytes: pages of lines
// of code-page-437 characters. CR returns to the first column, LF advances a
// line, FF ejects the page, ESC and the character after it are printer
// commands that print nothing, other control bytes print nothing. A page
// holds at most kLinesPerPage lines; a line at most kColumns characters.
// Text printed over a line after a CR replaces what was there, except that
// a space leaves a printed character as it is.
//
//   Paper paper([&](const Paper::Page& lines) { draw(lines); });
//   paper.feed(bytes);   // pages are handed over as they are ejected
//   paper.end();         // and the last one, unless nothing is on it
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Paper {
public:
    static constexpr int kLinesPerPage = 66;  // 11 inches at 6 lines an inch
    static constexpr int kColumns = 80;
    using Page = std::vector<std::string>;  // lines, trailing blanks trimmed

    explicit Paper(std::function<void(const Page&)> ejected) : ejected_(std::move(ejected)) {}

    void feed(std::string_view bytes);
    // Ejects the page in the printer if anything is printed on it.
    void end();
    int pagesEjected() const { return pages_; }

private:
    void eject();
    void lineFeed();

    std::function<void(const Page&)> ejected_;
    Page page_{std::string()};
    std::size_t line_ = 0;
    std::size_t column_ = 0;
    bool escape_ = false;
    int pages_ = 0;
};

}  // namespace qv
