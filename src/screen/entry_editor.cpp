/*
 * Edits one field's text under its picture, in one of three modes chosen by the picture kind. Text
 * pictures are typed freely, with insert or overwrite. Date and time pictures fill their digit
 * positions around fixed literals. Number and pattern pictures collect typed digits, which are
 * reformatted into the whole field after each key. key() dispatches to the mode's handler, which
 * answers Done, Passed (the field is full), Refused or Unused; fresh_ makes the first typed
 * character replace the old value.
 */
#include "screen/entry_editor.h"

#include "screen/screen_decl.h"

namespace qv {
namespace {

bool isDigit(std::uint8_t ch) { return ch >= '0' && ch <= '9'; }

int digitPositions(const Picture& pic) {
    int n = 0;
    for (int i = 0; i < pic.length; ++i) n += pic.takesDigit(i) ? 1 : 0;
    return n;
}

}  // namespace

EntryEditor::EntryEditor(const Picture& pic, unsigned options, std::string text)
    : pic_(pic), options_(options), text_(std::move(text)) {
    // The text is cut or blank-padded to the picture's length, so every index below pic.length is
    // valid from here on.
    text_.resize(std::size_t(pic.length), ' ');
    switch (pic.kind) {
        case PictureKind::Text: mode_ = Mode::Text; break;
        case PictureKind::Date:
        case PictureKind::Time: mode_ = Mode::Positions; break;
        case PictureKind::Number:
        case PictureKind::Pattern: mode_ = Mode::Digits; break;
    }
    if (mode_ == Mode::Positions) {
        for (int i = 0; i < pic.length; ++i)  // the literals always show
            if (pic.isLiteral(i)) text_[std::size_t(i)] = pic.tmpl[std::size_t(i)];
        // Starts on the first digit position, or at pic.length (past the end) when the picture has
        // none.
        cursor_ = nextPosition(-1);
    }
    if (mode_ == Mode::Digits) {
        // The current value is read back as a digit string; a value of 0 or below leaves digits_
        // empty.
        std::int64_t v = readValue(pic_, text_, 2000);
        if (v > 0) digits_ = std::to_string(v);
        // Digits always enter at the right, so the cursor stays on the last column.
        cursor_ = pic.length - 1;
    }
}

EntryEditor::Result EntryEditor::key(Key k) {
    Result r = Result::Unused;
    switch (mode_) {
        case Mode::Text: r = editText(k); break;
        case Mode::Positions: r = editPositions(k); break;
        case Mode::Digits: r = editDigits(k); break;
    }
    // Refused and Unused keys leave fresh_ set, so the next typed character still replaces the old
    // value. A Done movement such as Left in a text field clears it, and typing then edits in
    // place.
    if (r == Result::Done || r == Result::Passed) fresh_ = false;
    return r;
}

int EntryEditor::nextPosition(int from) const {
    for (int i = from + 1; i < pic_.length; ++i)
        if (pic_.takesDigit(i)) return i;
    // pic_.length means past the last position, which is the cursor's end state.
    return pic_.length;
}

int EntryEditor::prevPosition(int from) const {
    for (int i = from - 1; i >= 0; --i)
        if (pic_.takesDigit(i)) return i;
    return -1;
}

// ---- text pictures ----

EntryEditor::Result EntryEditor::typeText(std::uint8_t ch) {
    const int len = pic_.length;
    if (options_ & kUpperCase) ch = upperCase(ch);
    // The first typed character of a fresh field blanks the whole text and starts at column 0.
    if (fresh_) {
        text_.assign(std::size_t(len), ' ');
        cursor_ = 0;
    }
    if (cursor_ >= len) return Result::Refused;
    if (insert_) {
        // Insert is refused when the last column is not blank, since shifting would drop it. With
        // length 5, 'abc  ' plus x at 1 gives 'axbc ', but 'abcde' refuses.
        if (text_[std::size_t(len - 1)] != ' ') return Result::Refused;
        text_.insert(std::size_t(cursor_), 1, char(ch));
        text_.resize(std::size_t(len));
    } else {
        text_[std::size_t(cursor_)] = char(ch);
    }
    ++cursor_;
    return cursor_ == len ? Result::Passed : Result::Done;
}

EntryEditor::Result EntryEditor::editText(Key k) {
    const int len = pic_.length;
    if (isPrintable(k)) return typeText(std::uint8_t(k));
    switch (k) {
        case kBackspace:
            if (cursor_ == 0) return Result::Refused;
            --cursor_;
            text_.erase(std::size_t(cursor_), 1);
            // Erasing shortens the string and resize pads a blank at the end: 'abc  ' less b gives
            // 'ac   '.
            text_.resize(std::size_t(len), ' ');
            return Result::Done;
        case kDel:
            if (cursor_ >= len) return Result::Refused;
            text_.erase(std::size_t(cursor_), 1);
            text_.resize(std::size_t(len), ' ');
            return Result::Done;
        case kLeft:
            if (cursor_ == 0) return Result::Refused;
            --cursor_;
            return Result::Done;
        case kRight:
            if (cursor_ >= len) return Result::Refused;
            ++cursor_;
            return Result::Done;
        case kHome:
            cursor_ = 0;
            return Result::Done;
        case kEnd: {
            std::size_t last = text_.find_last_not_of(' ');
            // The cursor goes just after the last non-blank: 'ab   ' gives 2, and an all-blank
            // text gives 0.
            cursor_ = last == std::string::npos ? 0 : int(last) + 1;
            return Result::Done;
        }
        case kIns:
            insert_ = !insert_;
            return Result::Done;
        default:
            return Result::Unused;
    }
}

// ---- date and time pictures ----

EntryEditor::Result EntryEditor::typePosition(std::uint8_t ch) {
    if (!isDigit(ch) && ch != ' ') return Result::Refused;
    if (fresh_) {
        // Only the digit positions are blanked; the literals keep their characters.
        for (int i = 0; i < pic_.length; ++i)
            if (pic_.takesDigit(i)) text_[std::size_t(i)] = ' ';
        cursor_ = nextPosition(-1);
    }
    if (cursor_ >= pic_.length) return Result::Refused;
    text_[std::size_t(cursor_)] = char(ch);
    cursor_ = nextPosition(cursor_);
    // Passed once the cursor moves beyond the last digit position.
    return cursor_ >= pic_.length ? Result::Passed : Result::Done;
}

EntryEditor::Result EntryEditor::editPositions(Key k) {
    if (isPrintable(k)) return typePosition(std::uint8_t(k));
    switch (k) {
        case kBackspace: {
            int p = prevPosition(cursor_);
            if (p < 0) return Result::Refused;
            cursor_ = p;
            text_[std::size_t(p)] = ' ';
            return Result::Done;
        }
        case kDel:
            if (cursor_ >= pic_.length) return Result::Refused;
            text_[std::size_t(cursor_)] = ' ';
            return Result::Done;
        case kLeft: {
            int p = prevPosition(cursor_);
            if (p < 0) return Result::Refused;
            cursor_ = p;
            return Result::Done;
        }
        case kRight:
            if (cursor_ >= pic_.length) return Result::Refused;
            cursor_ = nextPosition(cursor_);
            return Result::Done;
        case kHome:
            cursor_ = nextPosition(-1);
            return Result::Done;
        case kEnd:
            cursor_ = pic_.length;
            return Result::Done;
        case kIns:
            return Result::Refused;  // digit positions are always overwritten
        default:
            return Result::Unused;
    }
}

// ---- number and pattern pictures ----

void EntryEditor::showDigits() {
    std::int64_t v = 0;
    // Rebuilds the number from the typed digits, so '120' gives 120, which the picture then
    // formats.
    for (char c : digits_) v = v * 10 + (c - '0');
    text_ = formatValue(pic_, v);
}

EntryEditor::Result EntryEditor::typeDigit(std::uint8_t ch) {
    if (!isDigit(ch)) return Result::Refused;
    if (fresh_) digits_.clear();
    int room = digitPositions(pic_);
    // room is the count of digit positions: with five, the fifth digit answers Passed and a sixth
    // is Refused.
    if (int(digits_.size()) >= room) return Result::Refused;
    digits_.push_back(char(ch));
    showDigits();
    return int(digits_.size()) == room ? Result::Passed : Result::Done;
}

EntryEditor::Result EntryEditor::editDigits(Key k) {
    if (isPrintable(k)) return typeDigit(std::uint8_t(k));
    switch (k) {
        case kBackspace:
            if (digits_.empty()) return Result::Refused;
            digits_.pop_back();
            showDigits();
            return Result::Done;
        case kDel:
            // Del drops every typed digit, so the field shows the picture's form of 0.
            digits_.clear();
            showDigits();
            return Result::Done;
        case kLeft:
        case kRight:
        case kHome:
        case kEnd:
        case kIns:
            return Result::Refused;  // the digits always come in at the right
        default:
            return Result::Unused;
    }
}

}  // namespace qv
