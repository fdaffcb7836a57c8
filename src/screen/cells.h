// The 80x25 cell model every screen, window, field and value is drawn into.
// A cell is a code-page-437 character byte and an attribute byte laid out as
// on the PC text screen: bits 0-3 foreground (0-15), bits 4-6 background
// (0-7), bit 7 blink.
#pragma once

#include <array>
#include <cstdint>

namespace qv {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

enum Colour : std::uint8_t {
    kBlack = 0, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGrey,
    kDarkGrey, kLightBlue, kLightGreen, kLightCyan, kLightRed, kLightMagenta, kYellow, kWhite,
};

using Attr = std::uint8_t;

constexpr Attr attr(int fg, int bg, bool blink = false) {
    return Attr((fg & 0x0F) | ((bg & 0x07) << 4) | (blink ? 0x80 : 0));
}
constexpr int foreground(Attr a) { return a & 0x0F; }
constexpr int background(Attr a) { return (a >> 4) & 0x07; }
constexpr bool blinks(Attr a) { return (a & 0x80) != 0; }

struct Cell {
    std::uint8_t ch = ' ';
    Attr attr = qv::attr(kLightGrey, kBlack);
    friend bool operator==(const Cell&, const Cell&) = default;
};

// Rows and columns are 1-based throughout, as the screens are described.
class CellGrid {
public:
    Cell& at(int row, int col) { return cells_[(row - 1) * kCols + (col - 1)]; }
    const Cell& at(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }
    static bool inside(int row, int col) { return row >= 1 && row <= kRows && col >= 1 && col <= kCols; }
    friend bool operator==(const CellGrid&, const CellGrid&) = default;

private:
    std::array<Cell, kRows * kCols> cells_{};
};

}  // namespace qv
