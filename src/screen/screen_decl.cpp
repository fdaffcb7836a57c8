/*
 * Draws one paint entry on a canvas, chosen by its kind, and picks where a window without a
 * position opens next to a field.
 */
#include "screen/screen_decl.h"

namespace qv {

void paint(Canvas& canvas, const Paint& p) {
    switch (p.kind) {
        case PaintKind::Text: canvas.text(p.area.row, p.area.col, p.text, p.colour); break;
        case PaintKind::Fill: canvas.fill(p.area, p.ch, p.colour); break;
        case PaintKind::Recolour: canvas.recolour(p.area, p.colour); break;
        case PaintKind::FilledBox:
            // The inside is inset one cell on each side so the box's border, drawn next by falling
            // through to Box, covers the edge.
            canvas.blank({p.area.row + 1, p.area.col + 1, p.area.rows - 2, p.area.cols - 2}, p.colour);
            [[fallthrough]];
        case PaintKind::Box: canvas.box(p.area, *p.box, p.colour); break;
        case PaintKind::Separator:
            canvas.separator(p.area.row, p.area.col, p.area.cols, *p.separator, p.colour);
            break;
        case PaintKind::Shadow: canvas.shadow(p.area); break;
        case PaintKind::DropShadow: canvas.dropShadow(p.area); break;
    }
}

Rect placeBeside(const Rect& field, int rows, int cols) {
    Rect w{1, 1, rows, cols};
    // Below means rows field.row+1 through field.row+rows; a 3-row window under a field on row 5
    // uses rows 6 to 8.
    if (field.row + 1 + rows - 1 <= kRows)
        w.row = field.row + 1;
    else if (field.row - rows >= 1)
        w.row = field.row - rows;
    else
        w.row = (kRows - rows) / 2 + 1;
    // The column just past the field's end, where a window to its right starts.
    int right = field.col + field.cols;
    if (right + cols - 1 <= kCols)
        w.col = right;
    else if (field.col - cols + 1 >= 1)
        w.col = field.col - cols + 1;
    else
        w.col = (kCols - cols) / 2 + 1;
    // Centring a window larger than the screen gives a negative start, clamped here to 1.
    if (w.row < 1) w.row = 1;
    if (w.col < 1) w.col = 1;
    return w;
}

}  // namespace qv
