// Accept: the operator edits fields one after the other until one completes
// forwards. Going backwards (Up, or Esc on a field with nothing to undo)
// passes over fields that were never edited; a control field completes at
// once, forwards or backwards. An alerted key ends a field at once without
// storing what was typed: the procedure takes the field if it wants it.
#include <algorithm>

#include "screen/entry_editor.h"
#include "screen/menu_nav.h"
#include "screen/screen.h"
#include "screen/screen_state.h"
#include "screen/text_box_editor.h"

namespace qv {

struct Screen::Move {
    enum How : std::uint8_t { Forward, Back, Alert } how;
    Key key;
    int choice = 0;
};

bool Screen::alerted(Key k) const {
    const auto& alerts = top().alerts;
    return std::any_of(alerts.begin(), alerts.end(), [k](const auto& r) { return k >= r.first && k <= r.second; });
}

std::string_view Screen::helpTopic(int field) const {
    std::string_view t = decl(field).help;
    return t.empty() ? top().decl->help : t;
}

void Screen::finish(int field, Key k, int choice) {
    ScreenState& s = top();
    s.current = field;
    s.next = field + 1;
    s.lastKey = k;
    s.choice = choice;
}

void Screen::completeForward(int field, Key k, int choice) {
    const FieldDecl& d = decl(field);
    FieldState& fs = top().fields[std::size_t(field - 1)];
    switch (d.kind) {
        case FieldKind::Entry:
        case FieldKind::TextBox:
            takeOne(field);
            drawField(field);
            break;
        case FieldKind::Menu:
            takeOne(field);
            break;
        case FieldKind::Point:
            takeOne(field);
            choice = fs.bar;
            break;
        case FieldKind::Control:
        case FieldKind::Pause:
            break;
    }
    finish(field, k, choice);
}

int Screen::backTarget(int field) const {
    const ScreenState& s = top();
    int to = decl(field).backTo;
    if (to >= 1 && to < field) return to;
    for (int f = field - 1; f >= 1; --f)
        if (s.fields[std::size_t(f - 1)].visited) return f;
    return 1;
}

void Screen::accept() {
    ScreenState& s = top();
    const int count = fieldCount();
    keysRead_ = 0;
    if (count == 0) {
        Key k = waitKey();
        finish(0, k, 0);
        return;
    }
    bool backward = false;
    Key backKey = kNoKey;
    for (;;) {
        int f = s.next;
        if (f < 1) f = 1;
        if (f > count) {  // past the last field: start over, and a completion pass ends
            f = 1;
            s.completing = false;
        }
        s.next = f;
        const FieldDecl& d = decl(f);
        if (s.completing) {
            if (!(d.options & kRequired) || !blankOrZero(f)) {
                // As Enter: a menu chooses its highlighted item.
                if (d.kind == FieldKind::Menu && s.fields[std::size_t(f - 1)].binding.bound()) displayOne(f);
                int bar = s.fields[std::size_t(f - 1)].bar;
                completeForward(f, kNoKey, d.kind == FieldKind::Menu && !d.items.empty() ? bar + 1 : 0);
                return;
            }
            s.completing = false;  // a required field is blank: the operator fills it in
            beep();
        }
        Move m{Move::Forward, kNoKey};
        const bool control = d.kind == FieldKind::Control || (d.kind == FieldKind::Entry && !d.picture);
        if (control) {
            finish(f, backward ? backKey : kNoKey, 0);
            return;
        }
        switch (d.kind) {
            case FieldKind::Control: break;
            case FieldKind::Entry: m = editEntry(f); break;
            case FieldKind::Menu: m = editMenu(f); break;
            case FieldKind::Point: m = editPoint(f); break;
            case FieldKind::TextBox: m = editTextBox(f); break;
            case FieldKind::Pause: m = editPause(f); break;
        }
        if (m.how == Move::Forward) {
            completeForward(f, m.key, m.choice);
            return;
        }
        if (m.how == Move::Alert) {
            finish(f, m.key, 0);
            return;
        }
        int to = backTarget(f);
        if (to == f) {  // nowhere to go back to: the procedure decides
            finish(f, m.key, 0);
            s.next = f;
            return;
        }
        s.next = to;
        backward = true;
        backKey = m.key;
    }
}

// ---- entry fields ----

Screen::Move Screen::editEntry(int field) {
    const FieldDecl& d = decl(field);
    FieldState& fs = top().fields[std::size_t(field - 1)];
    fs.visited = true;
    const std::string start = fs.text;
    std::optional<EntryEditor> ed;
    ed.emplace(*d.picture, d.options, fs.text);
    const CursorState before = cursor_;
    numLock_ = (d.options & kNumLock) != 0;
    auto leave = [&](Move m) {
        drawField(field);
        cursor_ = before;
        numLock_ = false;
        return m;
    };
    for (;;) {
        fs.text = ed->text();
        drawField(field, true);
        setCursor(d.row, d.col + std::min(ed->cursor(), d.picture->length));
        Key k = readInput();
        if (k == kPaste) {
            if (!pasteIntoEntry(*ed)) beep();
            continue;
        }
        if (alerted(k)) return leave({Move::Alert, k});
        if (k == kF1) {
            showHelp(helpTopic(field));
            continue;
        }
        switch (ed->key(k)) {
            case EntryEditor::Result::Done: continue;
            case EntryEditor::Result::Refused: beep(); continue;
            case EntryEditor::Result::Passed:
                fs.text = ed->text();
                if (!(d.options & kAutoAdvance)) continue;
                if (exitKey(field, kEnter, false) == FieldExit::Forward) return leave({Move::Forward, k});
                // Refused (a required field left blank): the cursor goes back
                // into the field, where the next character typed starts the
                // value afresh, instead of staying past its end, where typing
                // only beeps.
                ed.emplace(*d.picture, d.options, fs.text);
                continue;
            case EntryEditor::Result::Unused: break;
        }
        switch (exitKey(field, k, fs.text != start)) {
            case FieldExit::Forward: return leave({Move::Forward, k});
            case FieldExit::Back: return leave({Move::Back, k});
            case FieldExit::Undo: ed.emplace(*d.picture, d.options, start); continue;
            case FieldExit::Stay: continue;
        }
    }
}

Screen::FieldExit Screen::exitKey(int field, Key k, bool changed) {
    switch (k) {
        case kEnter:
        case kDown:
        case kTab:
            if ((decl(field).options & kRequired) && blankOrZero(field)) {
                beep();
                return FieldExit::Stay;
            }
            return FieldExit::Forward;
        case kUp:
        case kShiftTab:
            return FieldExit::Back;
        case kEsc:  // a first Esc undoes the changes
            return changed ? FieldExit::Undo : FieldExit::Back;
        default:
            beep();
            return FieldExit::Stay;
    }
}

// ---- pastes ----
//
// A paste goes in as its characters would if typed, but it never completes
// or leaves the field: a line break starts a new line in a text box and ends
// what an entry field takes; a tab is a blank. Characters the field refuses,
// those that cannot be typed, and whatever follows once the field is full
// are dropped; the caller beeps once for them all.

namespace {

// Whether the rest of a paste holds nothing but blanks and line breaks (a
// copied line usually ends in one), so that dropping it loses nothing.
bool onlyBlanks(std::string_view rest) { return rest.find_first_not_of(" \t\n") == std::string_view::npos; }

Key pastedKey(char c) { return c == '\t' ? Key(' ') : Key(std::uint8_t(c)); }

}  // namespace

bool Screen::pasteIntoEntry(EntryEditor& ed) const {
    std::string_view text = pasted_;
    bool fits = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') return fits && onlyBlanks(text.substr(i));
        if (!isPrintable(pastedKey(text[i])) || ed.key(pastedKey(text[i])) == EntryEditor::Result::Refused)
            fits = false;
    }
    return fits;
}

bool Screen::pasteIntoTextBox(TextBoxEditor& ed) const {
    std::string_view text = pasted_;
    bool fits = true;
    bool wrapped = false;  // the last character filled its line: the cursor is on the next one already
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            if (!wrapped && ed.key(kEnter) == TextBoxEditor::Result::Unused)  // on the last line
                return fits && onlyBlanks(text.substr(i));
            wrapped = false;
            continue;
        }
        const int line = ed.line();
        if (!isPrintable(pastedKey(text[i])) || ed.key(pastedKey(text[i])) == TextBoxEditor::Result::Refused)
            fits = false;
        wrapped = ed.line() != line && ed.column() == 0;
    }
    return fits;
}

// ---- menus ----

Screen::Move Screen::editMenu(int field) {
    const FieldDecl& d = decl(field);
    FieldState& fs = top().fields[std::size_t(field - 1)];
    const auto items = d.items;
    const int n = int(items.size());
    const bool wrap = (d.options & kWrap) != 0;
    fs.visited = true;
    if (n == 0) return {Move::Forward, kNoKey, 0};
    if (fs.binding.bound()) displayOne(field);  // the bar on the item the variable names
    fs.bar = std::clamp(fs.bar, 0, n - 1);
    for (;;) {
        fs.binding.setText(items[std::size_t(fs.bar)].text);
        drawField(field);
        Key k = waitKey();
        if (alerted(k)) return {Move::Alert, k};
        int to = -1;
        switch (k) {
            case kF1: showHelp(helpTopic(field)); continue;
            case kEnter: return {Move::Forward, k, fs.bar + 1};
            case kEsc: return {Move::Back, k};
            case kUp:
                to = menuItemAbove(items, fs.bar);
                if (to < 0) return {Move::Back, k};
                break;
            case kDown:
                to = menuItemBelow(items, fs.bar);
                if (to < 0) return {Move::Forward, k, wrap ? fs.bar + 1 : 0};
                break;
            case kLeft: to = menuItemLeft(items, fs.bar); break;
            case kRight: to = menuItemRight(items, fs.bar); break;
            case kHome: to = 0; break;
            case kEnd: to = n - 1; break;
            case kTab:
                if (fs.bar + 1 < n) to = fs.bar + 1;
                else if (wrap) to = 0;
                else return {Move::Forward, k, 0};
                break;
            case kShiftTab:
                if (fs.bar > 0) to = fs.bar - 1;
                else if (wrap) to = n - 1;
                else return {Move::Back, k};
                break;
            default:
                to = menuItemWithSelector(items, fs.bar, keyCharacter(k));
                break;
        }
        if (to < 0)
            beep();
        else
            fs.bar = to;
    }
}

// ---- lists ----

Screen::Move Screen::editPoint(int field) {
    const FieldDecl& d = decl(field);
    FieldState& fs = top().fields[std::size_t(field - 1)];
    fs.visited = true;
    const int rows = std::max(1, fs.limit > 0 ? std::min(fs.limit, d.rows) : d.rows);
    if (fs.binding.bound()) fs.bar = int(fs.binding.number());
    fs.bar = std::clamp(fs.bar, 1, rows);
    for (;;) {
        fs.binding.setNumber(fs.bar);
        drawField(field);
        Key k = waitKey();
        if (alerted(k)) return {Move::Alert, k};
        if (isPrintable(k)) return {Move::Forward, k, fs.bar};
        switch (k) {
            case kF1: showHelp(helpTopic(field)); continue;
            case kUp:
                if (fs.bar == 1) return {Move::Forward, k, fs.bar};
                --fs.bar;
                continue;
            case kDown:
                if (fs.bar == rows) return {Move::Forward, k, fs.bar};
                ++fs.bar;
                continue;
            case kHome: fs.bar = 1; continue;
            case kEnd: fs.bar = rows; continue;
            case kEnter:
            case kBackspace:
            case kPgUp:
            case kPgDn:
            case kIns:
            case kDel:
            case kCtrlPgUp:
            case kCtrlPgDn:
                return {Move::Forward, k, fs.bar};
            case kEsc: return {Move::Back, k};
            default: beep();
        }
    }
}

// ---- text boxes ----

Screen::Move Screen::editTextBox(int field) {
    const FieldDecl& d = decl(field);
    FieldState& fs = top().fields[std::size_t(field - 1)];
    fs.visited = true;
    const std::vector<std::string> start = fs.lines;
    const int width = fs.lines.empty() ? d.cols : int(fs.lines[0].size());
    const bool upper = (d.options & kUpperCase) != 0;
    std::optional<TextBoxEditor> ed;
    ed.emplace(fs.lines, width, d.rows, upper);
    const CursorState before = cursor_;
    auto leave = [&](Move m) {
        fs.top = 0;
        drawField(field);
        cursor_ = before;
        return m;
    };
    for (;;) {
        fs.lines = ed->lines();
        fs.top = ed->top();
        drawField(field, true);
        setCursor(d.row + ed->line() - ed->top(), d.col + ed->column());
        Key k = readInput();
        if (k == kPaste) {
            if (!pasteIntoTextBox(*ed)) beep();
            continue;
        }
        if (alerted(k)) return leave({Move::Alert, k});
        if (k == kF1) {
            showHelp(helpTopic(field));
            continue;
        }
        switch (ed->key(k)) {
            case TextBoxEditor::Result::Done: continue;
            case TextBoxEditor::Result::Refused: beep(); continue;
            case TextBoxEditor::Result::Unused: break;
        }
        switch (exitKey(field, k, fs.lines != start)) {
            case FieldExit::Forward: return leave({Move::Forward, k});
            case FieldExit::Back: return leave({Move::Back, k});
            case FieldExit::Undo: ed.emplace(start, width, d.rows, upper); continue;
            case FieldExit::Stay: continue;
        }
    }
}

// ---- pause fields ----

// The cursor stands on the field's cell while it waits for its key.
Screen::Move Screen::editPause(int field) {
    const FieldDecl& d = decl(field);
    top().fields[std::size_t(field - 1)].visited = true;
    const CursorState before = cursor_;
    auto leave = [&](Move m) {
        cursor_ = before;
        return m;
    };
    for (;;) {
        setCursor(d.row, d.col);
        Key k = waitKey();
        if (alerted(k)) return leave({Move::Alert, k});
        if (k == kF1) {
            showHelp(helpTopic(field));
            continue;
        }
        if (k == kEsc || k == kUp || k == kShiftTab) return leave({Move::Back, k});
        return leave({Move::Forward, k});
    }
}

}  // namespace qv
