/*
 * Implements the pager's non-template half: copying a key field between a record buffer and a
 * KeyValue, turning locator text into a key value, writing and reading cursors as text, and
 * placing and reading a KeyOrder over its data file. KeyOrder keeps no place of its own. Every
 * placing call except toEnds first writes the value into the record buffer and then sets the
 * file's key position from it, so the buffer's key field is overwritten before reading. Reads
 * report Found, End or Failed from the file's error code.
 */
#include "browse/key_pager.h"

#include <charconv>
#include <limits>
#include <stdexcept>

#include "base/daytime.h"
#include "base/hex.h"
#include "base/picture.h"
#include "data/errors.h"
#include "data/record_codec.h"

namespace qv::pager {

// A string key keeps its text with number 0; any other keeps its number with empty text.
KeyValue fieldValue(const data::FieldDecl& field, const void* record) {
    if (field.type == data::FieldType::String) return {0, std::string(data::fieldText(field, record))};
    return {data::fieldNumber(field, record), {}};
}

void setFieldValue(const data::FieldDecl& field, void* record, const KeyValue& value) {
    if (field.type == data::FieldType::String)
        data::setFieldText(field, record, value.text);
    else
        data::setFieldNumber(field, record, value.number);
}

// ---- the locator ----

namespace {

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int digitsValue(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// A date written out in full: M/D/YY or M/D/YYYY (one or two digits for
// month and day), or YYYY-MM-DD.
bool wholeDateShape(std::string_view t) {
    // A ten-character text with dashes at 4 and 7 is judged only as YYYY-MM-DD and never reaches
    // the slash test.
    if (t.size() == 10 && t[4] == '-' && t[7] == '-')
        return allDigits(t.substr(0, 4)) && allDigits(t.substr(5, 2)) && allDigits(t.substr(8, 2));
    const std::size_t a = t.find('/');
    const std::size_t b = a == t.npos ? t.npos : t.find('/', a + 1);
    // Fewer than two slashes is no whole date; "3/7/24" splits into month 3, day 7, year 24 and
    // passes.
    if (b == t.npos) return false;
    const std::string_view m = t.substr(0, a), d = t.substr(a + 1, b - a - 1), y = t.substr(b + 1);
    return allDigits(m) && allDigits(d) && allDigits(y) && m.size() <= 2 && d.size() <= 2 &&
           (y.size() == 2 || y.size() == 4);
}

}  // namespace

LocatorKind locatorKindOf(const data::FieldDecl& field) {
    switch (field.type) {
        case data::FieldType::String: return LocatorKind::Text;
        case data::FieldType::Date: return LocatorKind::Date;
        default: return LocatorKind::Number;
    }
}

std::int64_t locatorDigits(std::string_view text) {
    std::int64_t n = 0;
    // Non-digits are passed over, and digits stop counting once the value reaches a hundredth of
    // the int64 maximum, so it cannot overflow: "12-34" gives 1234.
    for (char c : text)
        if (c >= '0' && c <= '9' && n < std::numeric_limits<std::int64_t>::max() / 100) n = n * 10 + (c - '0');
    return n;
}

LocatorValue readLocator(LocatorKind kind, std::string_view typed, const data::FieldDecl& field, int currentYear) {
    while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
    LocatorValue out;
    switch (kind) {
        case LocatorKind::None:
            break;
        case LocatorKind::Text:
            out.value.text = std::string(typed.substr(0, field.size));
            break;
        case LocatorKind::Number: {
            std::size_t digits = 0;
            for (char c : typed) {
                if (c >= '0' && c <= '9')
                    ++digits;
                else if (c != '.')
                    out.exact = false;
            }
            // A point keeps exactness but adds nothing to the value: "1.5" reads as 15, exact;
            // "1a" reads as 1, not exact.
            if (digits == 0 || digits > 18) out.exact = false;
            out.value.number = locatorDigits(typed);
            // Typing more than a decimal field holds gives the field's largest value.
            if (field.type == data::FieldType::Decimal && out.value.number > data::decimalLimit(field))
                out.value.number = data::decimalLimit(field);
            break;
        }
        case LocatorKind::Date: {
            std::string_view t = typed;
            while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
            // Leading blanks are cut only for this shape test. YYYY-MM-DD becomes a day number
            // directly, and anything else goes through the date picture.
            if (t.size() == 10 && t[4] == '-' && wholeDateShape(t))
                out.value.number =
                    dayNumber({digitsValue(t.substr(0, 4)), digitsValue(t.substr(5, 2)), digitsValue(t.substr(8, 2))});
            else
                out.value.number = readValue(kDatePicture, typed, currentYear);
            // A date of the right shape that reads as day 0 is still not exact.
            out.exact = wholeDateShape(t) && out.value.number != 0;
            break;
        }
    }
    return out;
}

// ---- cursors ----

namespace {

bool readWhole(std::string_view s, std::int64_t& n) {
    // Over 18 characters is refused, and the whole text must be consumed, so "12x" fails.
    if (s.empty() || s.size() > 18) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string cursorText(const Cursor& c, const data::FieldDecl& field) {
    const std::string value =
        field.type == data::FieldType::String ? c.at.value.text : std::to_string(c.at.value.number);
    // A forward cursor at record 42 over number 7 is "n42." followed by the hex of the text "7".
    return std::string(1, c.forward ? 'n' : 'p') + std::to_string(c.at.pointer) + "." + hex(value);
}

std::optional<Cursor> readCursor(std::string_view text, const data::FieldDecl& field) {
    if (text.empty() || (text[0] != 'n' && text[0] != 'p')) return std::nullopt;
    const std::size_t dot = text.find('.');
    if (dot == text.npos) return std::nullopt;
    std::int64_t pointer = 0;
    // The record number must be a whole number from 0 to 0xFFFFFFFF.
    if (!readWhole(text.substr(1, dot - 1), pointer) || pointer < 0 || pointer > 0xFFFFFFFFll) return std::nullopt;
    const std::optional<std::string> value = unhex(text.substr(dot + 1));
    if (!value) return std::nullopt;
    Cursor c;
    c.forward = text[0] == 'n';
    c.at.pointer = data::RecordNumber(pointer);
    if (field.type == data::FieldType::String) {
        c.at.value.text = *value;
    } else if (!readWhole(*value, c.at.value.number)) {
        return std::nullopt;
    }
    return c;
}

// ---- a key order ----

KeyOrder::KeyOrder(data::RecordFile& file, void* record, data::Key key) : file_(file), record_(record), key_(key) {
    const data::FileDecl& fd = file.decl();
    // Key numbers are 1-based: 0, or any number past the file's key count, throws before a field
    // is looked up.
    if (key.number < 1 || std::size_t(key.number) > fd.keys.size())
        throw std::logic_error("pager: " + std::string(fd.name) + " has no key " + std::to_string(key.number));
    field_ = &fd.keyField(std::size_t(key.number - 1));
}

void KeyOrder::toEnds() { file_.set(key_); }

void KeyOrder::toValue(const KeyValue& v) {
    setValue(v);
    file_.setAt(key_);
}

void KeyOrder::toEntry(const KeyEntry& e) {
    setValue(e.value);
    file_.setAt(key_, e.pointer);
}

void KeyOrder::after(const KeyEntry& e) {
    // Placing at e's value with the next record number puts the position just beyond e's entry, so
    // e's record need not still exist.
    setValue(e.value);
    file_.setAt(key_, e.pointer + 1);
}

void KeyOrder::before(const KeyEntry& e) {
    setValue(e.value);
    file_.setAt(key_, e.pointer - 1);
}

Read KeyOrder::result(bool atEdge) {
    // Only kRecordNotAvailable counts as the end; any other error code is a failure.
    if (atEdge) return Read::End;
    if (file_.errorCode() == 0) return Read::Found;
    return file_.errorCode() == data::kRecordNotAvailable ? Read::End : Read::Failed;
}

Read KeyOrder::next() {
    // At end of file nothing is read, so the buffer keeps its record.
    if (file_.eof()) return result(true);
    file_.next();
    return result(false);
}

Read KeyOrder::previous() {
    if (file_.bof()) return result(true);
    file_.previous();
    return result(false);
}

std::optional<KeyOrder::Located> KeyOrder::locate(const KeyValue& v, Read* why) {
    Located found;
    setValue(v);
    file_.setAt(key_);
    // An error here means no record is at or after v, so the last record is read from the ends
    // instead.
    file_.next();
    if (file_.errorCode() != 0) {
        file_.set(key_);
        file_.previous();
        if (file_.errorCode() != 0) {
            if (why) *why = result(false);
            return std::nullopt;
        }
        found.beyondEnd = true;
    }
    found.entry = entry();
    // Stepping back after taking the entry makes the next forward read return the located record.
    file_.skip(-1);
    return found;
}

}  // namespace qv::pager
