// Screen declarations: what a procedure's screen holds, as constant data.
// A screen is the full screen or a window; it is painted from a list of
// texts, boxes, fills and shadows, and holds numbered fields (in screen
// order) and display-only fields. Positions are relative to the window.
//
//   constexpr MenuItem kItems[] = {{2, 3, "1 - First"}, {3, 3, "2 - Second"}};
//   constexpr Paint kPaint[] = {paintBox(1, 1, 9, 25, kDoubleBox, kWhiteOnCyan, true),
//                               paintDropShadow(1, 1, 9, 25)};
//   constexpr FieldDecl kFields[] = {controlField(8, 6), controlField(8, 6),
//                                    menuField(8, 6, kItems, kWrap, kItemColour, kBarColour)};
//   constexpr ScreenDecl kMenu{.rows = 10, .cols = 27, .row = 9, .col = 8, .colour = kWhiteOnCyan,
//                              .paint = kPaint, .fields = kFields, .help = "MAIN"};
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/picture.h"
#include "screen/cells.h"
#include "screen/draw.h"

namespace qv {

// ---- painting ---------------------------------------------------------------

enum class PaintKind : std::uint8_t { Text, Fill, Recolour, Box, FilledBox, Separator, Shadow, DropShadow };

struct Paint {
    PaintKind kind = PaintKind::Text;
    Rect area{};                 // Text and Separator use row, col (and cols)
    Attr colour = 0;
    std::string_view text{};     // Text
    std::uint8_t ch = ' ';       // Fill
    const BoxStyle* box = nullptr;
    const SeparatorStyle* separator = nullptr;
};

constexpr Paint paintText(int row, int col, std::string_view s, Attr a) {
    return {.kind = PaintKind::Text, .area = {row, col, 1, int(s.size())}, .colour = a, .text = s};
}
constexpr Paint paintFill(int row, int col, int rows, int cols, Attr a, std::uint8_t ch = ' ') {
    return {.kind = PaintKind::Fill, .area = {row, col, rows, cols}, .colour = a, .ch = ch};
}
constexpr Paint paintRecolour(int row, int col, int rows, int cols, Attr a) {
    return {.kind = PaintKind::Recolour, .area = {row, col, rows, cols}, .colour = a};
}
// A box; a filled box also blanks its inside in its colour.
constexpr Paint paintBox(int row, int col, int rows, int cols, const BoxStyle& style, Attr a, bool filled = false) {
    return {.kind = filled ? PaintKind::FilledBox : PaintKind::Box, .area = {row, col, rows, cols}, .colour = a,
            .box = &style};
}
constexpr Paint paintSeparator(int row, int col, int cols, const SeparatorStyle& style, Attr a) {
    return {.kind = PaintKind::Separator, .area = {row, col, 1, cols}, .colour = a, .separator = &style};
}
// Recolours an area dark grey on black, keeping the characters found there.
constexpr Paint paintShadow(int row, int col, int rows, int cols) {
    return {.kind = PaintKind::Shadow, .area = {row, col, rows, cols}};
}
// The shadow of the box at this rectangle (Canvas::dropShadow).
constexpr Paint paintDropShadow(int row, int col, int rows, int cols) {
    return {.kind = PaintKind::DropShadow, .area = {row, col, rows, cols}};
}

void paint(Canvas& canvas, const Paint& p);

// Two paint lists as one, the first painted first.
template <std::size_t A, std::size_t B>
constexpr std::array<Paint, A + B> joined(const std::array<Paint, A>& a, const std::array<Paint, B>& b) {
    std::array<Paint, A + B> out{};
    for (std::size_t i = 0; i < A; ++i) out[i] = a[i];
    for (std::size_t i = 0; i < B; ++i) out[A + i] = b[i];
    return out;
}

// Where a window of rows × cols without a position opens beside the field
// at `field` (screen coordinates): below it if it fits, else above, else
// centred; starting right of it if it fits, else ending at its column, else
// centred.
Rect placeBeside(const Rect& field, int rows, int cols);

// ---- fields -----------------------------------------------------------------

enum class FieldKind : std::uint8_t { Control, Entry, Menu, Point, TextBox, Pause };

// Field options.
enum FieldOption : unsigned {
    kRequired = 1u << 0,     // a blank or zero value is refused with a beep
    kUpperCase = 1u << 1,    // typed letters are capitalised
    kLeftJustify = 1u << 2,  // leading blanks are removed when the value is stored
    kNumLock = 1u << 3,      // Num Lock is on while the field is edited
    kAutoAdvance = 1u << 4,  // the field completes when typing passes its last position
    kWrap = 1u << 5,         // menus: Tab wraps round, Down on the last item chooses it
};

struct MenuItem {
    int row = 0;
    int col = 0;
    std::string_view text;      // its first character is the selector
    std::optional<Attr> bar{};  // this item's bar colour, when not the menu's
};

struct FieldDecl {
    FieldKind kind = FieldKind::Control;
    int row = 0;
    int col = 0;
    const Picture* picture = nullptr;  // entry fields
    unsigned options = 0;
    std::optional<Attr> colour{};      // the screen's colour when not given
    std::optional<Attr> selected{};    // while edited; the bar of menus and point fields
    std::span<const MenuItem> items{};  // menus
    int rows = 0;                      // point field: list rows; text box: rows shown
    int cols = 0;                      // point field: bar width; text box: columns shown
    int backTo = 0;                    // going backwards leads to this field (0: the usual rule)
    std::string_view help{};           // help topic; the screen's when empty
};

constexpr FieldDecl controlField(int row, int col) { return {.kind = FieldKind::Control, .row = row, .col = col}; }
constexpr FieldDecl pauseField(int row, int col) { return {.kind = FieldKind::Pause, .row = row, .col = col}; }
constexpr FieldDecl entryField(int row, int col, const Picture& pic, unsigned options = 0,
                               std::optional<Attr> colour = {}, std::optional<Attr> selected = {}) {
    return {.kind = FieldKind::Entry, .row = row, .col = col, .picture = &pic, .options = options,
            .colour = colour, .selected = selected};
}
constexpr FieldDecl menuField(int row, int col, std::span<const MenuItem> items, unsigned options, Attr itemColour,
                              Attr bar) {
    return {.kind = FieldKind::Menu, .row = row, .col = col, .options = options, .colour = itemColour,
            .selected = bar, .items = items};
}
// A bar `width` columns wide over `rows` list rows starting at (row, col).
constexpr FieldDecl pointField(int row, int col, int rows, int width, Attr rowColour, Attr bar) {
    return {.kind = FieldKind::Point, .row = row, .col = col, .colour = rowColour, .selected = bar, .rows = rows,
            .cols = width};
}
constexpr FieldDecl textBoxField(int row, int col, int rows, int cols, unsigned options = 0,
                                 std::optional<Attr> colour = {}, std::optional<Attr> selected = {}) {
    return {.kind = FieldKind::TextBox, .row = row, .col = col, .options = options, .colour = colour,
            .selected = selected, .rows = rows, .cols = cols};
}

// A display-only field: a value shown through a picture. One that belongs to
// the rows of a point field is declared at the list's first row and shown on
// any list row.
struct DisplayDecl {
    int row = 0;
    int col = 0;
    const Picture* picture = nullptr;
    std::optional<Attr> colour{};
};

// ---- screens ----------------------------------------------------------------

struct ScreenDecl {
    int rows = kRows;
    int cols = kCols;
    int row = 1;  // 0 (with col 0): placed beside the field being edited
    int col = 1;
    Attr colour = attr(kLightGrey, kBlack);  // the screen's colour for texts and blanking
    std::span<const Paint> paint{};
    std::span<const FieldDecl> fields{};
    std::span<const DisplayDecl> displays{};
    std::string_view help{};  // help topic of the screen
};

}  // namespace qv
