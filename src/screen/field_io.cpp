// Fields' contents: moving values between their variables and the screen. A field whose text the operator did not change leaves its
// variable alone, so a value never changes by being shown and read back
// (a date of 1905 shown with the year 05 stays 1905).
#include <algorithm>

#include "screen/screen.h"
#include "screen/screen_state.h"

namespace qv {
namespace {

// Moves leading blanks to the end and keeps the length, so "  ab" becomes "ab  "; an all-blank
// string stays all blank at its size.
std::string leftJustified(const std::string& s) {
    std::size_t first = s.find_first_not_of(' ');
    std::string out = first == std::string::npos ? std::string() : s.substr(first);
    out.resize(s.size(), ' ');
    return out;
}

// An empty vector also counts as blank.
bool allBlank(const std::vector<std::string>& lines) {
    return std::all_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.find_first_not_of(' ') == std::string::npos; });
}

}  // namespace

// Under a text picture, a number variable is shown as its decimal digits put through the picture.
// Under any other picture, a number is formatted by value. An unbound field keeps whatever text it
// has.
std::string Screen::formatForScreen(int field) const {
    const FieldDecl& d = decl(field);
    const FieldState& fs = top().fields[std::size_t(field - 1)];
    const Picture& pic = *d.picture;
    const Binding& b = fs.binding;
    if (!b.bound()) return fs.text;
    if (pic.isText()) return formatText(pic, b.isNumber() ? std::to_string(b.number()) : b.text());
    if (b.isNumber()) return formatValue(pic, b.number());
    // A text variable with a picture holds its value already in the picture's form.
    return formatText({PictureKind::Text, pic.length, ""}, b.text());
}

// Under a text picture the text is left-justified first if the field asks for it, and a number
// variable gets that text read as a value. Under any other picture the text is read as a value,
// passing the current year. A text variable then stores that value formatted again, so it keeps
// holding the picture's form that formatForScreen expects.
void Screen::store(int field, const std::string& text) {
    const FieldDecl& d = decl(field);
    const Picture& pic = *d.picture;
    Binding& b = top().fields[std::size_t(field - 1)].binding;
    if (pic.isText()) {
        std::string s = (d.options & kLeftJustify) ? leftJustified(text) : text;
        if (b.isNumber())
            b.setNumber(readValue(pic, s, clock().currentYear()));
        else
            b.setText(s);
        return;
    }
    std::int64_t v = readValue(pic, text, clock().currentYear());
    if (b.isNumber())
        b.setNumber(v);
    else
        b.setText(formatValue(pic, v));
}

// An unchanged entry (text equal to what was shown) with a bound variable is judged by the
// variable; an edited one is judged by its text. Menus, lists and the rest are never blank.
bool Screen::blankOrZero(int field) const {
    const FieldDecl& d = decl(field);
    const FieldState& fs = top().fields[std::size_t(field - 1)];
    switch (d.kind) {
        case FieldKind::Entry: {
            if (!d.picture) return false;
            const Picture& pic = *d.picture;
            if (fs.text == fs.shown && fs.binding.bound()) {
                // Unchanged: judge the variable itself, not its picture's form.
                if (fs.binding.isNumber()) return fs.binding.number() == 0;
                std::string t = fs.binding.text();
                if (pic.isText()) return t.find_first_not_of(' ') == std::string::npos;
                // A text variable under a non-text picture holds the picture's form, so it is read
                // as a value before it is compared with zero.
                return readValue(pic, t, clock().currentYear()) == 0;
            }
            if (pic.isText()) {
                if (fs.binding.isNumber()) return readValue(pic, fs.text, clock().currentYear()) == 0;
                return fs.text.find_first_not_of(' ') == std::string::npos;
            }
            return readValue(pic, fs.text, clock().currentYear()) == 0;
        }
        case FieldKind::TextBox:
            return allBlank(fs.lines);
        default:
            return false;
    }
}

void Screen::displayOne(int field) {
    const FieldDecl& d = decl(field);
    FieldState& fs = top().fields[std::size_t(field - 1)];
    switch (d.kind) {
        case FieldKind::Entry:
            if (!d.picture) return;
            fs.text = formatForScreen(field);
            // fs.shown is what takeOne and blankOrZero compare against to tell whether the
            // operator changed the text.
            fs.shown = fs.text;
            break;
        case FieldKind::Menu:
            if (fs.binding.bound()) {
                std::string v = fs.binding.text();
                // Trailing blanks are dropped from the value and from each item before comparing,
                // so "Yes  " matches the item "Yes". If several items match, the last one wins; if
                // none do, the bar stays on item 0.
                v.erase(v.find_last_not_of(' ') + 1);
                fs.bar = 0;
                for (std::size_t i = 0; i < d.items.size(); ++i) {
                    std::string_view t = d.items[i].text;
                    t = t.substr(0, t.find_last_not_of(' ') + 1);
                    if (t == v) fs.bar = int(i);
                }
            }
            break;
        case FieldKind::Point:
            if (fs.binding.bound()) fs.bar = int(fs.binding.number());
            // A list's bar counts from 1, unlike a menu's. It is kept within 1..rows, with fewer
            // than one row counting as one; a variable of 9 in a 5-row list puts the bar on row 5.
            fs.bar = std::clamp(fs.bar, 1, std::max(d.rows, 1));
            break;
        case FieldKind::TextBox:
            if (fs.binding.isLines()) {
                fs.lines.clear();
                for (int i = 0; i < fs.binding.lineCount(); ++i) fs.lines.push_back(fs.binding.line(i));
                // shownLines lets takeOne skip storing lines the operator left unchanged.
                fs.shownLines = fs.lines;
                fs.top = 0;
            }
            break;
        case FieldKind::Control:
        case FieldKind::Pause:
            return;
    }
    drawField(field);
}

void Screen::takeOne(int field) {
    const FieldDecl& d = decl(field);
    FieldState& fs = top().fields[std::size_t(field - 1)];
    switch (d.kind) {
        case FieldKind::Entry:
            // An unchanged entry is not stored, so a value whose picture form loses detail is not
            // altered by being shown.
            if (!d.picture || !fs.binding.bound() || fs.text == fs.shown) return;
            store(field, fs.text);
            displayOne(field);  // shows the value as stored
            break;
        case FieldKind::Menu:
            // A bar outside the items leaves the variable as it was; otherwise the item's text is
            // stored with its blanks.
            if (fs.bar >= 0 && fs.bar < int(d.items.size())) fs.binding.setText(d.items[std::size_t(fs.bar)].text);
            break;
        case FieldKind::Point:
            fs.binding.setNumber(fs.bar);
            break;
        case FieldKind::TextBox:
            if (!fs.binding.isLines() || fs.lines == fs.shownLines) return;
            // Only as many lines as both the variable and the field have are written; extra lines
            // on either side are left as they are.
            for (int i = 0; i < fs.binding.lineCount() && i < int(fs.lines.size()); ++i)
                fs.binding.setLine(i, fs.lines[std::size_t(i)]);
            fs.shownLines = fs.lines;
            break;
        case FieldKind::Control:
        case FieldKind::Pause:
            break;
    }
}

void Screen::eraseOne(int field) {
    const FieldDecl& d = decl(field);
    FieldState& fs = top().fields[std::size_t(field - 1)];
    switch (d.kind) {
        case FieldKind::Entry:
            if (!d.picture) return;
            fs.text.assign(std::size_t(d.picture->length), ' ');
            // fs.shown matches the blanks, so a later takeOne sees the entry as unchanged and does
            // not store it again.
            fs.shown = fs.text;
            if (fs.binding.isNumber()) fs.binding.setNumber(0);
            if (fs.binding.isText()) fs.binding.setText("");
            break;
        case FieldKind::Menu:
            fs.binding.setText("");
            fs.bar = 0;
            break;
        case FieldKind::TextBox:
            // Each line keeps its length, filled with blanks.
            for (auto& l : fs.lines) l.assign(l.size(), ' ');
            fs.shownLines = fs.lines;
            fs.top = 0;
            for (int i = 0; i < fs.binding.lineCount(); ++i) fs.binding.setLine(i, "");
            break;
        case FieldKind::Point:
        case FieldKind::Control:
        case FieldKind::Pause:
            return;
    }
    drawField(field);
}

}  // namespace qv
