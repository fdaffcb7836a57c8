/*
 * Implements Canvas drawing by turning window-relative 1-based positions into screen cells through
 * at(), which gives null for anything outside the window or the 80x25 grid. Every drawing call
 * writes through put() or at(), so cells that fall outside are dropped without notice. Boxes,
 * separators, shadows and scrolling are all built from these per-cell writes.
 */
#include "screen/draw.h"

#include <algorithm>
#include <cstdlib>

namespace qv {

Cell* Canvas::at(int row, int col) {
    // Positions are clipped twice: first to the window's own size, then, after shifting by the
    // window's origin, to the screen.
    if (row < 1 || col < 1 || row > window_.rows || col > window_.cols) return nullptr;
    int r = window_.row + row - 1, c = window_.col + col - 1;
    if (!CellGrid::inside(r, c)) return nullptr;
    return &grid_.at(r, c);
}

Cell Canvas::cell(int row, int col) const {
    // const_cast lets the const reader share at(); the cell is only copied out, never written.
    Cell* c = const_cast<Canvas*>(this)->at(row, col);
    return c ? *c : Cell{};
}

void Canvas::put(int row, int col, std::uint8_t ch, Attr a) {
    if (Cell* c = at(row, col)) *c = {ch, a};
}

void Canvas::text(int row, int col, std::string_view bytes, Attr a) {
    for (std::size_t i = 0; i < bytes.size(); ++i) put(row, col + int(i), std::uint8_t(bytes[i]), a);
}

void Canvas::fill(const Rect& area, std::uint8_t ch, Attr a) {
    for (int r = area.row; r <= area.lastRow(); ++r)
        for (int c = area.col; c <= area.lastCol(); ++c) put(r, c, ch, a);
}

void Canvas::recolour(const Rect& area, Attr a) {
    for (int r = area.row; r <= area.lastRow(); ++r)
        for (int c = area.col; c <= area.lastCol(); ++c)
            if (Cell* cell = at(r, c)) cell->attr = a;
}

void Canvas::dropShadow(const Rect& box) {
    // A box {5,10,4,20} covers rows 5-8 and columns 10-29. It shades rows 6-9 at columns 30-31 and
    // row 9 at columns 12-31.
    shadow({box.row + 1, box.lastCol() + 1, box.rows, 2});
    shadow({box.lastRow() + 1, box.col + 2, 1, box.cols});
}

void Canvas::box(const Rect& area, const BoxStyle& s, Attr a) {
    // A box smaller than 2x2 has no room for its four corners, so nothing is drawn.
    if (area.rows < 2 || area.cols < 2) return;
    int top = area.row, bottom = area.lastRow(), left = area.col, right = area.lastCol();
    for (int c = left + 1; c < right; ++c) {
        put(top, c, s.top, a);
        put(bottom, c, s.bottom, a);
    }
    for (int r = top + 1; r < bottom; ++r) {
        put(r, left, s.left, a);
        put(r, right, s.right, a);
    }
    put(top, left, s.topLeft, a);
    put(top, right, s.topRight, a);
    put(bottom, left, s.bottomLeft, a);
    put(bottom, right, s.bottomRight, a);
}

void Canvas::separator(int row, int col, int cols, const SeparatorStyle& s, Attr a) {
    if (cols < 2) return;
    put(row, col, s.left, a);
    for (int c = col + 1; c < col + cols - 1; ++c) put(row, c, s.line, a);
    put(row, col + cols - 1, s.right, a);
}

void Canvas::scroll(const Rect& area, int n, Attr a) {
    if (n == 0 || area.rows <= 0) return;
    // A shift as large as the area leaves none of its rows, so the whole area is blanked.
    if (std::abs(n) >= area.rows) {
        blank(area, a);
        return;
    }
    auto copyRow = [&](int from, int to) {
        for (int c = area.col; c <= area.lastCol(); ++c) {
            Cell* src = at(from, c);
            Cell* dst = at(to, c);
            if (src && dst) *dst = *src;
        }
    };
    if (n > 0) {
        // For n=2 over rows 1-5, rows 3-5 are copied into rows 1-3, and then rows 4-5 are blanked.
        for (int r = area.row; r + n <= area.lastRow(); ++r) copyRow(r + n, r);
        blank({area.lastRow() - n + 1, area.col, n, area.cols}, a);
    } else {
        int m = -n;
        // Copying from the bottom up reads each source row before it is overwritten.
        for (int r = area.lastRow(); r - m >= area.row; --r) copyRow(r - m, r);
        blank({area.row, area.col, m, area.cols}, a);
    }
}

}  // namespace qv
