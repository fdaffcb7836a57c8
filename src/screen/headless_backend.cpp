#include "screen/headless_backend.h"

#include <algorithm>

namespace qv {

std::string rowText(const CellGrid& grid, int row, int col, int length) {
    std::string out;
    for (int c = col; c < col + length && c <= kCols; ++c) out += char(grid.at(row, c).ch);
    return out;
}

void HeadlessBackend::type(std::string_view text) {
    for (char c : text) keys_.push_back(Key(std::uint8_t(c)));
}

std::string HeadlessBackend::rowText(int row, int col, int length) const {
    return qv::rowText(presented_, row, col, length);
}

void HeadlessBackend::present(const CellGrid& cells, const CursorState& cursor) {
    presented_ = cells;
    cursor_ = cursor;
    ++presents_;
}

std::size_t HeadlessBackend::keysLeft() const {
    return std::size_t(std::count_if(keys_.begin(), keys_.end(), [](Key k) { return k != kTypingPause; }));
}

Key HeadlessBackend::readKey() {
    while (!keys_.empty() && keys_.front() == kTypingPause) keys_.pop_front();
    if (keys_.empty()) throw OutOfKeys();
    Key k = keys_.front();
    keys_.pop_front();
    return k;
}

}  // namespace qv
