// Windows and drawing: opening and closing screens, display-only fields and
// values, colour and the cursor.
#include "screen/windows.h"

#include <algorithm>
#include <string>

#include "screen/screen_state.h"

namespace qv {
namespace {

// The full screen beneath every window: no fields, light grey on black.
constexpr ScreenDecl kWholeScreen{};

}  // namespace

// ---- opened screens ----

OpenedScreen::~OpenedScreen() { close(); }

// Clearing windows_ makes a second close() and the destructor do nothing; a handle that has been
// moved from has it cleared too.
void OpenedScreen::close() {
    if (windows_) windows_->closeOpened(serial_);
    windows_ = nullptr;
}

// ---- construction ----

Windows::Windows(Backend& backend, const Clock& clock) : Keyboard(backend), clock_(clock) {
    // The base screen covers the whole grid and close() never pops it, so top() always has a
    // screen and depth() counts only the screens opened over it.
    auto base = std::make_unique<ScreenState>();
    base->decl = &kWholeScreen;
    base->rect = kFullScreen;
    base->colour = kWholeScreen.colour;
    stack_.push_back(std::move(base));
}

Windows::~Windows() = default;

ScreenState& Windows::top() { return *stack_.back(); }
const ScreenState& Windows::top() const { return *stack_.back(); }

// Fields are numbered from 1: field 1 is fields[0]. The number must lie within the top screen's
// field count.
const FieldDecl& Windows::decl(int field) const { return top().decl->fields[std::size_t(field - 1)]; }

int Windows::depth() const { return int(stack_.size()) - 1; }

Rect Windows::window() const { return top().rect; }

Canvas Windows::canvas() { return Canvas(grid_, top().rect); }

void Windows::present() { backend_.present(grid_, cursor_); }

// ---- opening and closing ----

Rect Windows::absoluteFieldRect(const ScreenState& s, int field) const {
    // The field's place in screen coordinates: a window at row 5 with a field on its row 2 puts
    // the field on row 6. For a point field, the row of its current bar is used, clamped to its
    // rows, so bar 3 of that field is on row 8.
    const FieldDecl& d = s.decl->fields[std::size_t(field - 1)];
    Rect r{s.rect.row + d.row - 1, s.rect.col + d.col - 1, 1, 1};
    switch (d.kind) {
        case FieldKind::Entry: r.cols = d.picture ? d.picture->length : 1; break;
        case FieldKind::Point: {
            const FieldState& fs = s.fields[std::size_t(field - 1)];
            r.row += std::clamp(fs.bar, 1, std::max(d.rows, 1)) - 1;
            r.cols = d.cols;
            break;
        }
        case FieldKind::TextBox: r.cols = d.cols; break;
        default: break;
    }
    return r;
}

OpenedScreen Windows::open(const ScreenDecl& d) {
    const ScreenState& below = top();
    auto s = std::make_unique<ScreenState>();
    s->decl = &d;
    s->serial = ++serials_;
    int rows = std::clamp(d.rows, 1, kRows), cols = std::clamp(d.cols, 1, kCols);
    Rect centred{(kRows - rows) / 2 + 1, (kCols - cols) / 2 + 1, rows, cols};
    // A screen declared at 0,0 opens beside the field current on the screen below, or centred if
    // none is current. Centring 10 rows by 40 columns gives row (25-10)/2+1 = 8 and column
    // (80-40)/2+1 = 21.
    if (d.row == 0 && d.col == 0) {
        int f = below.current;
        bool beside = f >= 1 && f <= int(below.decl->fields.size());
        s->rect = beside ? placeBeside(absoluteFieldRect(below, f), rows, cols) : centred;
    } else {
        s->rect = {std::clamp(d.row, 1, kRows), std::clamp(d.col, 1, kCols), rows, cols};
    }
    // The size is cut so that the window ends inside the grid: a 10-row window placed at row 20
    // keeps 6 rows.
    s->rect.rows = std::min(rows, kRows - s->rect.row + 1);
    s->rect.cols = std::min(cols, kCols - s->rect.col + 1);
    // The covered cells are saved row by row; close() restores them in the same order over the
    // same rect, so the rect must not change while the screen is open.
    for (int r = s->rect.row; r <= s->rect.lastRow(); ++r)
        for (int c = s->rect.col; c <= s->rect.lastCol(); ++c) s->under.push_back(grid_.at(r, c));
    s->cursorBefore = cursor_;
    s->colour = d.colour;
    s->fields.resize(d.fields.size());
    s->displays.resize(d.displays.size());
    // The screen is pushed before painting, so that canvas(), decl() and drawField() act on it.
    stack_.push_back(std::move(s));

    Canvas c = canvas();
    for (const Paint& p : d.paint) paint(c, p);
    // Entry fields start as blanks of their picture's width and text boxes as rows by columns of
    // blanks (1 by 1 at least), with the shown copies equal. Point fields start on bar 1 and are
    // not drawn here.
    for (int f = 1; f <= int(d.fields.size()); ++f) {
        FieldState& fs = top().fields[std::size_t(f - 1)];
        const FieldDecl& fd = decl(f);
        if (fd.kind == FieldKind::Entry && fd.picture) {
            fs.text.assign(std::size_t(fd.picture->length), ' ');
            fs.shown = fs.text;
        }
        if (fd.kind == FieldKind::Point) fs.bar = 1;
        if (fd.kind == FieldKind::TextBox) {
            fs.lines.assign(std::size_t(std::max(fd.rows, 1)), std::string(std::size_t(std::max(fd.cols, 1)), ' '));
            fs.shownLines = fs.lines;
        }
        if (fd.kind != FieldKind::Point) drawField(f);
    }
    // The handle holds the serial, not the state, so a screen closed some other way leaves its
    // handle harmless.
    return OpenedScreen(*this, top().serial);
}

void Windows::close() {
    if (stack_.size() <= 1) return;
    ScreenState& s = top();
    std::size_t i = 0;
    for (int r = s.rect.row; r <= s.rect.lastRow(); ++r)
        for (int c = s.rect.col; c <= s.rect.lastCol(); ++c) grid_.at(r, c) = s.under[i++];
    cursor_ = s.cursorBefore;
    stack_.pop_back();
    // Any entry field that wanted Num Lock belonged to the screen just closed.
    numLock_ = false;
}

void Windows::closeOpened(std::uint64_t serial) {
    // serials_ only grows, so a serial names one screen. The base screen is skipped; the screen
    // found and every screen above it are closed, top first.
    auto opened = std::find_if(stack_.begin() + 1, stack_.end(), [serial](const auto& s) { return s->serial == serial; });
    if (opened == stack_.end()) return;  // closed already
    std::size_t level = std::size_t(opened - stack_.begin());
    while (stack_.size() > level) close();
}

// ---- display-only fields and values ----

void Windows::setDisplay(int index, std::int64_t value, int listRow) {
    // An index outside the top screen's displays is ignored. listRow offsets the row, so list row
    // 3 of a display declared on row 5 is drawn on row 7.
    ScreenState& s = top();
    if (index < 1 || index > int(s.displays.size())) return;
    const DisplayDecl& d = s.decl->displays[std::size_t(index - 1)];
    s.displays[std::size_t(index - 1)] = {true, value, {}};
    // A number picture formats the value; a text picture formats its decimal digits; with no
    // picture, the plain digits are shown.
    std::string shown = d.picture && !d.picture->isText() ? formatValue(*d.picture, value)
                        : d.picture                      ? formatText(*d.picture, std::to_string(value))
                                                         : std::to_string(value);
    canvas().text(d.row + listRow - 1, d.col, shown, d.colour.value_or(s.colour));
}

void Windows::setDisplay(int index, std::string_view text, int listRow) {
    ScreenState& s = top();
    if (index < 1 || index > int(s.displays.size())) return;
    const DisplayDecl& d = s.decl->displays[std::size_t(index - 1)];
    s.displays[std::size_t(index - 1)] = {false, 0, std::string(text)};
    // A text shown through a number or date picture is already in the
    // picture's form; it is only cut to the width. A time kept as text shows
    // as the listings print it: read back and shown through the picture, so
    // that a blank or invalid one shows the empty template.
    std::string shown = !d.picture                          ? std::string(text)
                        : d.picture->kind == PictureKind::Time ? formatValue(*d.picture, readValue(*d.picture, text, 0))
                                                               : formatText({PictureKind::Text, d.picture->length, ""}, text);
    canvas().text(d.row + listRow - 1, d.col, shown, d.colour.value_or(s.colour));
}

// A stored text is read back through the display's number or date picture, or through
// kText30Picture, with the current year for two-digit years.
std::int64_t Windows::displayNumber(int index) const {
    const ScreenState& s = top();
    if (index < 1 || index > int(s.displays.size())) return 0;
    const DisplayState& v = s.displays[std::size_t(index - 1)];
    if (v.isNumber) return v.number;
    const Picture* pic = s.decl->displays[std::size_t(index - 1)].picture;
    return pic && !pic->isText() ? readValue(*pic, v.text, clock_.currentYear())
                                 : readValue(kText30Picture, v.text, clock_.currentYear());
}

std::string Windows::displayText(int index) const {
    const ScreenState& s = top();
    if (index < 1 || index > int(s.displays.size())) return {};
    const DisplayState& v = s.displays[std::size_t(index - 1)];
    if (!v.isNumber) return v.text;
    const Picture* pic = s.decl->displays[std::size_t(index - 1)].picture;
    // A stored number is formatted through a number or date picture, else as plain decimal digits.
    return pic && !pic->isText() ? formatValue(*pic, v.number) : std::to_string(v.number);
}

// A text picture gets the value's decimal digits, like setDisplay.
void Windows::showValue(int row, int col, const Picture& pic, std::int64_t value) {
    canvas().text(row, col, pic.isText() ? formatText(pic, std::to_string(value)) : formatValue(pic, value),
                  top().colour);
}

void Windows::showText(int row, int col, std::string_view bytes) { canvas().text(row, col, bytes, top().colour); }

void Windows::blankArea(const Rect& area) { canvas().blank(area, top().colour); }

void Windows::scrollArea(const Rect& area, int rows) { canvas().scroll(area, rows, top().colour); }

// ---- colour and cursor ----

void Windows::setColour(Attr a) { top().colour = a; }
void Windows::resetColour() { top().colour = top().decl->colour; }
Attr Windows::colour() const { return top().colour; }

// Window-relative to screen coordinates, clamped to the grid: column 5 of a window at column 21 is
// screen column 25. Setting the cursor also makes it visible.
void Windows::setCursor(int row, int col) {
    const Rect& w = top().rect;
    cursor_.row = std::clamp(w.row + row - 1, 1, kRows);
    cursor_.col = std::clamp(w.col + col - 1, 1, kCols);
    cursor_.visible = true;
}

void Windows::hideCursor() { cursor_.visible = false; }
void Windows::showCursor() { cursor_.visible = true; }

}  // namespace qv
