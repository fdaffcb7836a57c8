// Drawing a field of the top screen as it stands: an entry's text, a menu's
// items with the bar, a list's rows with the bar, a text box's lines in view.
#include <algorithm>

#include "screen/screen_state.h"
#include "screen/windows.h"

namespace qv {

Attr Windows::fieldColour(int field, bool editing) const {
    const FieldDecl& d = decl(field);
    Attr normal = d.colour.value_or(top().decl->colour);
    return editing ? d.selected.value_or(normal) : normal;
}

void Windows::drawField(int field, bool editing) {
    const FieldDecl& d = decl(field);
    FieldState& fs = top().fields[std::size_t(field - 1)];
    Canvas c = canvas();
    switch (d.kind) {
        case FieldKind::Entry:
            c.text(d.row, d.col, fs.text, fieldColour(field, editing));
            break;
        case FieldKind::Menu: {
            Attr normal = fieldColour(field, false);
            for (std::size_t i = 0; i < d.items.size(); ++i) {
                const MenuItem& item = d.items[i];
                bool bar = int(i) == fs.bar;
                c.text(item.row, item.col, item.text,
                       bar ? item.bar.value_or(d.selected.value_or(normal)) : normal);
            }
            break;
        }
        case FieldKind::Point: {
            // Every row in the list colour, then the bar over its row.
            c.recolour({d.row, d.col, d.rows, d.cols}, fieldColour(field, false));
            c.recolour({d.row + std::clamp(fs.bar, 1, std::max(d.rows, 1)) - 1, d.col, 1, d.cols},
                       fieldColour(field, true));
            break;
        }
        case FieldKind::TextBox: {
            Attr a = fieldColour(field, editing);
            for (int r = 0; r < d.rows; ++r) {
                std::size_t line = std::size_t(fs.top + r);
                std::string shown = line < fs.lines.size() ? fs.lines[line] : std::string();
                shown.resize(std::size_t(std::max(d.cols, 0)), ' ');
                c.text(d.row + r, d.col, shown, a);
            }
            break;
        }
        case FieldKind::Control:
        case FieldKind::Pause:
            break;
    }
}

}  // namespace qv
