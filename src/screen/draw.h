// Drawing into the cell model: texts, boxes, separators, filled and blanked
// areas, scrolling and shadows. A Canvas draws through a window: coordinates
// are 1-based and relative to the window's top-left cell, and nothing is
// drawn outside the window or the screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/cells.h"

namespace qv {

// A rectangle of cells: top-left row and column (1-based), height, width.
struct Rect {
    int row = 1;
    int col = 1;
    int rows = 0;
    int cols = 0;

    int lastRow() const { return row + rows - 1; }
    int lastCol() const { return col + cols - 1; }
    bool contains(int r, int c) const { return r >= row && r <= lastRow() && c >= col && c <= lastCol(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr Rect kFullScreen{1, 1, kRows, kCols};

// The eight characters of a box: corners and edges.
struct BoxStyle {
    std::uint8_t topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight;
};

inline constexpr BoxStyle kSingleBox{0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9};
inline constexpr BoxStyle kDoubleBox{0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC};
// Double lines top and left, single lines right and bottom.
inline constexpr BoxStyle kDoubleTopLeftBox{0xC9, 0xCD, 0xB8, 0xBA, 0xB3, 0xD3, 0xC4, 0xD9};

// A line across a box: the two joints on the box's edges and the line.
struct SeparatorStyle {
    std::uint8_t left, line, right;
};

inline constexpr SeparatorStyle kSingleInDouble{0xC7, 0xC4, 0xB6};  // across a double box
inline constexpr SeparatorStyle kDoubleInDouble{0xCC, 0xCD, 0xB9};
inline constexpr SeparatorStyle kSingleInSingle{0xC3, 0xC4, 0xB4};
inline constexpr SeparatorStyle kDoubleInSingle{0xC6, 0xCD, 0xB5};

// The colour of a shadow: the characters stay, dark grey on black.
inline constexpr Attr kShadowAttr = attr(kDarkGrey, kBlack);

class Canvas {
public:
    Canvas(CellGrid& grid, Rect window) : grid_(grid), window_(window) {}

    const Rect& window() const { return window_; }
    // The cell at a window position; a blank cell outside the window.
    Cell cell(int row, int col) const;

    // Bytes of a code-page-437 text from a position, cut at the window's edge.
    void text(int row, int col, std::string_view bytes, Attr a);
    void put(int row, int col, std::uint8_t ch, Attr a);
    void fill(const Rect& area, std::uint8_t ch, Attr a);
    void blank(const Rect& area, Attr a) { fill(area, ' ', a); }
    // Sets the colour of an area and keeps its characters.
    void recolour(const Rect& area, Attr a);
    void shadow(const Rect& area) { recolour(area, kShadowAttr); }
    // The shadow a box casts: two columns down its right side from its second
    // row, one row along its bottom from its third column.
    void dropShadow(const Rect& box);
    void box(const Rect& area, const BoxStyle& style, Attr a);
    // A line across the box whose left edge is at col and which is cols wide.
    void separator(int row, int col, int cols, const SeparatorStyle& style, Attr a);
    // Moves the contents of an area up (n > 0) or down (n < 0) by |n| rows;
    // the rows left behind are blanked in colour a.
    void scroll(const Rect& area, int n, Attr a);

private:
    Cell* at(int row, int col);

    CellGrid& grid_;
    Rect window_;
};

}  // namespace qv
