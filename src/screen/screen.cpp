// The screen's fields layer: binding fields to variables, moving values
// between the two, choosing the field accepted next, alerts.
#include "screen/screen.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "screen/screen_state.h"

namespace qv {

Screen::Screen(Backend& backend, const Clock& clock) : Windows(backend, clock) {}

bool Screen::validField(int field) const { return field >= 1 && field <= fieldCount(); }

int Screen::fieldCount() const { return int(top().decl->fields.size()); }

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

}  // namespace qv
