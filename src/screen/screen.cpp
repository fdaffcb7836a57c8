#include "screen/screen.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "screen/screen_state.h"

namespace qv {
namespace {

// The full screen beneath every window: no fields, light grey on black.
constexpr ScreenDecl kWholeScreen{};

}  // namespace

// ---- opened screens ----

OpenedScreen::~OpenedScreen() { close(); }

void OpenedScreen::close() {
    if (screen_) screen_->closeOpened(serial_);
    screen_ = nullptr;
}

// ---- construction ----

Screen::Screen(Backend& backend, const Clock& clock) : backend_(backend), clock_(clock) {
    auto base = std::make_unique<ScreenState>();
    base->decl = &kWholeScreen;
    base->rect = kFullScreen;
    base->colour = kWholeScreen.colour;
    stack_.push_back(std::move(base));
}

Screen::~Screen() = default;

ScreenState& Screen::top() { return *stack_.back(); }
const ScreenState& Screen::top() const { return *stack_.back(); }

const FieldDecl& Screen::decl(int field) const { return top().decl->fields[std::size_t(field - 1)]; }

bool Screen::validField(int field) const { return field >= 1 && field <= fieldCount(); }

int Screen::fieldCount() const { return int(top().decl->fields.size()); }

int Screen::depth() const { return int(stack_.size()) - 1; }

Rect Screen::window() const { return top().rect; }

Canvas Screen::canvas() { return Canvas(grid_, top().rect); }

// ---- opening and closing ----

Rect Screen::absoluteFieldRect(const ScreenState& s, int field) const {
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

OpenedScreen Screen::open(const ScreenDecl& d) {
    const ScreenState& below = top();
    auto s = std::make_unique<ScreenState>();
    s->decl = &d;
    s->serial = ++serials_;
    int rows = std::clamp(d.rows, 1, kRows), cols = std::clamp(d.cols, 1, kCols);
    Rect centred{(kRows - rows) / 2 + 1, (kCols - cols) / 2 + 1, rows, cols};
    if (d.row == 0 && d.col == 0) {
        int f = below.current;
        bool beside = f >= 1 && f <= int(below.decl->fields.size());
        s->rect = beside ? placeBeside(absoluteFieldRect(below, f), rows, cols) : centred;
    } else {
        s->rect = {std::clamp(d.row, 1, kRows), std::clamp(d.col, 1, kCols), rows, cols};
    }
    s->rect.rows = std::min(rows, kRows - s->rect.row + 1);
    s->rect.cols = std::min(cols, kCols - s->rect.col + 1);
    for (int r = s->rect.row; r <= s->rect.lastRow(); ++r)
        for (int c = s->rect.col; c <= s->rect.lastCol(); ++c) s->under.push_back(grid_.at(r, c));
    s->cursorBefore = cursor_;
    s->colour = d.colour;
    s->fields.resize(d.fields.size());
    s->displays.resize(d.displays.size());
    stack_.push_back(std::move(s));

    Canvas c = canvas();
    for (const Paint& p : d.paint) paint(c, p);
    for (int f = 1; f <= fieldCount(); ++f) {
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
    return OpenedScreen(*this, top().serial);
}

void Screen::close() {
    if (stack_.size() <= 1) return;
    ScreenState& s = top();
    std::size_t i = 0;
    for (int r = s.rect.row; r <= s.rect.lastRow(); ++r)
        for (int c = s.rect.col; c <= s.rect.lastCol(); ++c) grid_.at(r, c) = s.under[i++];
    cursor_ = s.cursorBefore;
    stack_.pop_back();
    numLock_ = false;
}

void Screen::closeOpened(std::uint64_t serial) {
    auto opened = std::find_if(stack_.begin() + 1, stack_.end(), [serial](const auto& s) { return s->serial == serial; });
    if (opened == stack_.end()) return;  // closed already
    std::size_t level = std::size_t(opened - stack_.begin());
    while (stack_.size() > level) close();
}

// ---- fields ----

namespace {

// Whether a field of this kind can keep its value in a variable of that kind:
// entry fields take numbers or texts (a text in a date or time picture holds
// the value in the picture's form), menus the item text or its number, lists
// the bar's row, text boxes lines; control and pause fields hold nothing.
bool fitsField(FieldKind field, Binding::Kind var) {
    using K = Binding::Kind;
    switch (field) {
        case FieldKind::Entry: return var != K::Lines && var != K::None;
        case FieldKind::Menu: return var != K::Lines && var != K::None;
        case FieldKind::Point: return var == K::Int8 || var == K::Int16 || var == K::Int32;
        case FieldKind::TextBox: return var == K::Lines;
        case FieldKind::Control:
        case FieldKind::Pause: return false;
    }
    return false;
}

}  // namespace

void Screen::bind(int field, Binding b) {
    // A binding that cannot take effect is a fault of the screen's
    // declaration or of the procedure: stop at once rather than show a
    // field that silently never reaches its variable.
    if (!validField(field))
        throw std::logic_error("bind: the screen has no field " + std::to_string(field) + " (it has " +
                               std::to_string(fieldCount()) + ")");
    if (!fitsField(decl(field).kind, b.kind()))
        throw std::logic_error("bind: field " + std::to_string(field) + " cannot hold a variable of that kind");
    top().fields[std::size_t(field - 1)].binding = b;
}

int Screen::currentField() const { return top().current; }
Key Screen::lastKey() const { return top().lastKey; }
int Screen::choice() const { return top().choice; }
int Screen::nextField() const { return top().next; }

bool Screen::alert(Key first, Key last) {
    auto& alerts = top().alerts;
    if (alerts.size() >= kMaxAlerts) return false;
    alerts.emplace_back(std::min(first, last), std::max(first, last));
    return true;
}

void Screen::clearAlerts() { top().alerts.clear(); }

void Screen::select(int field) {
    ScreenState& s = top();
    s.next = std::clamp(field, 1, std::max(fieldCount(), 1));
    s.completing = false;
}

void Screen::selectCurrent() { select(top().current); }
void Screen::selectPrevious() { select(top().current - 1); }
void Screen::selectNext() {
    ScreenState& s = top();
    s.next = s.current + 1;  // past the last field, the next accept starts over at field 1
    s.completing = false;
}

void Screen::startCompletion() { top().completing = true; }
bool Screen::completing() const { return top().completing; }

namespace {
void clampRange(int count, int& first, int& last) {
    if (last == 0) last = count;
    first = std::max(first, 1);
    last = std::min(last, count);
}
}  // namespace

void Screen::displayFields(int first, int last) {
    clampRange(fieldCount(), first, last);
    for (int f = first; f <= last; ++f) displayOne(f);
}

void Screen::takeFields(int first, int last) {
    clampRange(fieldCount(), first, last);
    for (int f = first; f <= last; ++f) takeOne(f);
}

void Screen::eraseFields(int first, int last) {
    clampRange(fieldCount(), first, last);
    for (int f = first; f <= last; ++f) eraseOne(f);
}

Rect Screen::fieldPosition(int field) const {
    if (!validField(field)) return {};
    const FieldDecl& d = decl(field);
    Rect r{d.row, d.col, 1, 1};
    switch (d.kind) {
        case FieldKind::Entry: r.cols = d.picture ? d.picture->length : 1; break;
        case FieldKind::Point:
        case FieldKind::TextBox: r.rows = d.rows, r.cols = d.cols; break;
        default: break;
    }
    return r;
}

void Screen::limitList(int field, int rows) {
    if (!validField(field) || decl(field).kind != FieldKind::Point) return;
    top().fields[std::size_t(field - 1)].limit = std::max(rows, 0);
}

// ---- display-only fields and values ----

void Screen::setDisplay(int index, std::int64_t value, int listRow) {
    ScreenState& s = top();
    if (index < 1 || index > int(s.displays.size())) return;
    const DisplayDecl& d = s.decl->displays[std::size_t(index - 1)];
    s.displays[std::size_t(index - 1)] = {true, value, {}};
    std::string shown = d.picture && !d.picture->isText() ? formatValue(*d.picture, value)
                        : d.picture                      ? formatText(*d.picture, std::to_string(value))
                                                         : std::to_string(value);
    canvas().text(d.row + listRow - 1, d.col, shown, d.colour.value_or(s.colour));
}

void Screen::setDisplay(int index, std::string_view text, int listRow) {
    ScreenState& s = top();
    if (index < 1 || index > int(s.displays.size())) return;
    const DisplayDecl& d = s.decl->displays[std::size_t(index - 1)];
    s.displays[std::size_t(index - 1)] = {false, 0, std::string(text)};
    // A text shown through a number, date or time picture is already in the
    // picture's form (a time kept as text); it is only cut to the width.
    std::string shown = d.picture ? formatText({PictureKind::Text, d.picture->length, ""}, text) : std::string(text);
    canvas().text(d.row + listRow - 1, d.col, shown, d.colour.value_or(s.colour));
}

std::int64_t Screen::displayNumber(int index) const {
    const ScreenState& s = top();
    if (index < 1 || index > int(s.displays.size())) return 0;
    const DisplayState& v = s.displays[std::size_t(index - 1)];
    if (v.isNumber) return v.number;
    const Picture* pic = s.decl->displays[std::size_t(index - 1)].picture;
    return pic && !pic->isText() ? readValue(*pic, v.text, clock_.currentYear())
                                 : readValue(kText30Picture, v.text, clock_.currentYear());
}

std::string Screen::displayText(int index) const {
    const ScreenState& s = top();
    if (index < 1 || index > int(s.displays.size())) return {};
    const DisplayState& v = s.displays[std::size_t(index - 1)];
    if (!v.isNumber) return v.text;
    const Picture* pic = s.decl->displays[std::size_t(index - 1)].picture;
    return pic && !pic->isText() ? formatValue(*pic, v.number) : std::to_string(v.number);
}

void Screen::showValue(int row, int col, const Picture& pic, std::int64_t value) {
    canvas().text(row, col, pic.isText() ? formatText(pic, std::to_string(value)) : formatValue(pic, value),
                  top().colour);
}

void Screen::showText(int row, int col, std::string_view bytes) { canvas().text(row, col, bytes, top().colour); }

void Screen::blankArea(const Rect& area) { canvas().blank(area, top().colour); }

void Screen::scrollArea(const Rect& area, int rows) { canvas().scroll(area, rows, top().colour); }

// ---- colour and cursor ----

void Screen::setColour(Attr a) { top().colour = a; }
void Screen::resetColour() { top().colour = top().decl->colour; }
Attr Screen::colour() const { return top().colour; }

void Screen::setCursor(int row, int col) {
    const Rect& w = top().rect;
    cursor_.row = std::clamp(w.row + row - 1, 1, kRows);
    cursor_.col = std::clamp(w.col + col - 1, 1, kCols);
    cursor_.visible = true;
}

void Screen::hideCursor() { cursor_.visible = false; }
void Screen::showCursor() { cursor_.visible = true; }

// ---- keyboard and sound ----

bool Screen::keyWaiting() { return peekKey().has_value(); }

std::optional<Key> Screen::peekKey() {
    // A paste waiting here is no key: nothing but a field being edited takes
    // it, so it is dropped.
    while (!pending_ && backend_.keyWaiting()) {
        Key k = backend_.readKey();
        if (k == kPaste)
            beep();
        else
            pending_ = k;
    }
    return pending_;
}

Key Screen::readInput() {
    if (waitCheck_) waitCheck_();
    present();
    if (pending_) {
        Key k = *pending_;
        pending_.reset();
        ++keysRead_;
        return k;
    }
    Key k = backend_.readKey();
    if (k == kPaste) pasted_ = backend_.pastedText();
    ++keysRead_;
    return k;
}

Key Screen::waitKey() {
    for (;;) {
        Key k = readInput();
        if (k != kPaste) return k;
        beep();  // a paste outside the field being edited goes nowhere
    }
}

void Screen::beep() { backend_.beep(); }
void Screen::present() { backend_.present(grid_, cursor_); }
void Screen::suspend() { backend_.suspend(); }
void Screen::resume() {
    backend_.resume();
    present();
}

void Screen::setHelpFile(std::string path) { helpFile_ = std::move(path); }

}  // namespace qv
