/*
 * Turns named entries into record bytes, and checks whole records, by the field rules of kRules.
 * applyEntries walks a table's rules in record order and hands each entry present to the converter
 * for its kind. Texts and memo lines go through enteredText, which keeps an unchanged value's
 * stored bytes and otherwise converts UTF-8 to code-page bytes with storedText. Numbers, dates and
 * times are parsed from trimmed text. checkRecord applies the same rules to a record's stored
 * values, consulting the Lookups callbacks for fields chosen from a code table, and every failure
 * goes through refuse so a check stops at the first one.
 */
#include "problems/entries.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/picture.h"
#include "data/record_codec.h"
#include "problems/tables.h"

namespace qv::problems {
namespace {

// Drops blanks only; a tab or other whitespace stays and makes a number or date unreadable.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string_view withoutTrailing(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A whole decimal number of the full text, an optional '-' first.
bool readWhole(std::string_view t, std::int64_t& out) {
    // Eighteen characters keep every accepted value inside int64, since eighteen nines is below
    // 2^63, so a longer entry is refused as not a whole number instead of overflowing.
    if (t.empty() || t.size() > 18) return false;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    // from_chars takes no '+', so a leading one is skipped: "+7" reads 7, while "+" alone leaves
    // nothing to parse and fails.
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, out);
    // The parse must reach the text's end: "12a" fails even though 12 was read.
    return ec == std::errc() && p == e;
}

// Finds the record field a rule stores into by the rule's field name in its table's file
// declaration.
const data::FieldDecl& declOf(const FieldRule& r) {
    const data::FileDecl& d = fileOf(r.table);
    return d.fields[std::size_t(data::findField(d, r.field))];
}

std::string_view tableName(Table t) {
    switch (t) {
        case Table::Dept: return "department";
        case Table::Pri: return "priority";
        case Table::Assign: return "assignee";
        case Table::Log: break;
    }
    return "problem";
}

// The table a field of the log is chosen from.
Table choiceTable(const FieldRule& r) {
    // Called only for fields whose source is Chosen, which in kRules are dept, priority and
    // assignTo; any name but the first two is taken as the assignee table.
    if (r.name == "dept") return Table::Dept;
    if (r.name == "priority") return Table::Pri;
    return Table::Assign;
}

std::string notInTable(const FieldRule& r) { return "not in the " + std::string(tableName(choiceTable(r))) + " table"; }

// A stored text's bytes: every one typable.
bool typableText(std::string_view bytes, std::string& why) {
    // Reports only the first byte that is not typable, in hex: an Esc byte gives "holds the
    // control byte 0x1B, ...".
    for (char c : bytes)
        if (!typable(std::uint8_t(c))) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", unsigned(std::uint8_t(c)));
            why = std::string("holds the control byte ") + code + ", which no field may hold";
            return false;
        }
    return true;
}

// The bounds are inclusive: with priority's 1 to 10, 0 and 11 are refused and both ends pass.
bool numberInRange(const FieldRule& r, std::int64_t n, Refusal& err) {
    if (n < r.min || n > r.max)
        return refuse(err, r.name, "must be from " + std::to_string(r.min) + " to " + std::to_string(r.max));
    return true;
}

// A value chosen from its table: the table's own spelling of it.
bool chosen(const FieldRule& r, const Lookups& l, std::string& value, Refusal& err) {
    // A blank entry is refused before any lookup, so a lookup is never asked for an empty value.
    if (trimmed(value).empty())
        return refuse(err, r.name, "required: choose one from the " + std::string(tableName(choiceTable(r))) + " table");
    // Numbers never reach here, since chosenLevel handles priority, so a text field is looked up
    // among departments or else among assignees.
    const auto& find = choiceTable(r) == Table::Dept ? l.dept : l.assignee;
    std::optional<std::string> found = find ? find(value) : std::nullopt;
    if (!found) return refuse(err, r.name, notInTable(r));
    // The entry is replaced by the table's own stored spelling, so a value typed in another letter
    // case is stored as the row holds it.
    value = *found;
    return true;
}

// The range comes before the table, so 11 is refused as out of range; a missing priority function
// refuses every in-range level as not in the table.
bool chosenLevel(const FieldRule& r, const Lookups& l, std::int64_t n, Refusal& err) {
    if (!numberInRange(r, n, err)) return false;
    if (!(l.priority && l.priority(n))) return refuse(err, r.name, notInTable(r));
    return true;
}

// How a text is stored: as typed into the field (upper-cased, leading
// blanks dropped, as its rule says), or, loaded whole, as given.
FieldRule storing(const FieldRule& r, Purpose p) {
    FieldRule s = r;
    // Load clears only the case and justification options, so exported text comes back byte for
    // byte while width and required still apply.
    if (p == Purpose::Load) s.upper = s.leftJustify = false;
    return s;
}

bool textEntry(const FieldRule& r, Purpose p, Source src, std::string_view typed, const Lookups& l, void* record,
               Refusal& err) {
    const data::FieldDecl& fd = declOf(r);
    std::string why;
    // The held value is the field's current text without trailing blanks, so resubmitting what the
    // field shows keeps its bytes as they are.
    std::optional<std::string> s =
        enteredText(typed, withoutTrailing(data::fieldText(fd, record)), storing(r, p), why);
    if (!s) return refuse(err, r.name, why);
    // Width counts stored code-page bytes, one per character, so a 15-character field refuses a
    // 16-character entry after conversion and trimming.
    if (s->size() > std::size_t(r.width)) return refuse(err, r.name, "at most " + std::to_string(r.width) + " characters");
    if (src == Source::Chosen) {
        if (!chosen(r, l, *s, err)) return false;
    } else if (r.required && s->empty()) {
        return refuse(err, r.name, "required");
    }
    data::setFieldText(fd, record, *s);
    return true;
}

bool numberEntry(const FieldRule& r, Source src, std::string_view typed, const Lookups& l, void* record,
                 Refusal& err) {
    std::string_view t = trimmed(typed);
    std::int64_t n = 0;
    // A blank entry reads as 0, which the required and range checks below then judge.
    if (!t.empty() && !readWhole(t, n)) return refuse(err, r.name, "not a whole number");
    if (src == Source::Chosen) {
        if (t.empty()) return refuse(err, r.name, "required: choose one from the priority table");
        if (!chosenLevel(r, l, n, err)) return false;
    } else {
        if (r.required && n == 0) return refuse(err, r.name, "required");
        if (!numberInRange(r, n, err)) return false;
    }
    data::setFieldNumber(declOf(r), record, n);
    return true;
}

bool dateEntry(const FieldRule& r, std::string_view typed, int year, void* record, Refusal& err) {
    DayNumber d = 0;
    if (!readDate(typed, year, d)) return refuse(err, r.name, "not a date (YYYY-MM-DD or MM/DD/YY)");
    data::setFieldNumber(declOf(r), record, d);
    return true;
}

bool timeEntry(const FieldRule& r, std::string_view typed, void* record, Refusal& err) {
    std::string_view t = trimmed(typed);
    std::string stored;
    // A blank entry stores an empty text, clearing the time; "9:05:00" (7 characters) is stored as
    // " 9:05:00".
    if (!t.empty()) {
        // More than 8 characters cannot fit the stored field and is refused without parsing; a
        // readValue result of 0 is taken as no time read.
        const std::int64_t v = t.size() > 8 ? 0 : readValue(kTimePicture, t, 0);
        if (v == 0) return refuse(err, r.name, "not a time (H:MM:SS)");
        // Right-aligned in its 8 characters, as the time was stored.
        stored = std::string(8 - t.size(), ' ') + std::string(t);
    }
    data::setFieldText(declOf(r), record, stored);
    return true;
}

// A line typed longer than the memo's lines, wrapped at word ends into
// lines of `width` (a word longer than a line is cut), as the terminal's
// text box wraps what is typed at its right edge.
void wrapInto(std::string line, std::size_t width, std::vector<std::string>& lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    for (;;) {
        // Where the character past the width (UTF-8) begins, if there is one.
        std::size_t chars = 0, cut = std::string::npos;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Continuation bytes (10xxxxxx) are skipped, so a multi-byte character counts once;
            // cut becomes the byte index of the character numbered width, counting from 0.
            if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
            if (chars++ == width) {
                cut = i;
                break;
            }
        }
        if (cut == std::string::npos) {
            lines.push_back(line);
            return;
        }
        // Example, width 10: in "hello brave world" cut is the 'e' of "brave" at byte 10 and the
        // last space at or before it is byte 5, so "hello" is emitted; "brave world" then splits
        // into "brave" and "world".
        std::size_t space = line.rfind(' ', cut);
        // No space, or only leading blanks before it, leaves no word end to break at, so the line
        // is cut hard at width characters.
        if (space == std::string::npos || line.find_first_not_of(' ') > space) {
            lines.push_back(line.substr(0, cut));
            line.erase(0, cut);
        } else {
            lines.push_back(line.substr(0, space));
            // Only the one space at the break is dropped; further blanks stay at the start of the
            // next line.
            line.erase(0, space + 1);
        }
    }
}

bool memoEntry(const FieldRule& r, Purpose p, std::string_view typed, void* record, Refusal& err) {
    const data::FileDecl& d = fileOf(r.table);
    std::uint8_t* memo = data::memoBytes(d, record);
    // Typed, a long line wraps as in the text box; loaded, it is what it is.
    const bool wraps = p != Purpose::Load;
    std::vector<std::string> lines;
    std::string cur;
    auto endLine = [&] {
        if (wraps)
            wrapInto(cur, std::size_t(r.width), lines);
        else
            lines.push_back(cur);
        cur.clear();
    };
    // '\r' is ignored, so "\r\n" and "\n" give the same lines, and the text after the last newline
    // is a line too.
    for (char c : typed) {
        if (c == '\r') continue;
        if (c == '\n')
            endLine();
        else
            cur += c;
    }
    endLine();
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
    if (lines.size() > std::size_t(r.lines))
        return refuse(err, r.name,
                      "at most " + std::to_string(r.lines) + " lines of " + std::to_string(r.width) + " characters" +
                          (wraps ? " (longer lines are wrapped at word ends)" : ""));
    // The new memo starts as r.lines * r.width blanks (16 * 76 = 1216 for the problem text), so
    // held lines beyond those given are cleared.
    std::string all(std::size_t(r.lines * r.width), ' ');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each line is compared with the held line at the same index, so an unchanged line in an
        // unchanged position keeps its stored bytes.
        const std::string_view heldLine =
            withoutTrailing({reinterpret_cast<const char*>(memo) + i * std::size_t(r.width), std::size_t(r.width)});
        std::string why;
        // A memo line keeps its leading blanks: the text box indents.
        FieldRule lineRule = storing(r, p);
        lineRule.leftJustify = false;
        std::optional<std::string> s = enteredText(lines[i], heldLine, lineRule, why);
        if (!s) return refuse(err, r.name, "line " + std::to_string(i + 1) + ": " + why);
        // Only an unwrapped, loaded line can exceed the width here: a wrapped line has at most
        // width characters, each stored as one byte.
        if (s->size() > std::size_t(r.width))
            return refuse(err, r.name,
                          "line " + std::to_string(i + 1) + " is longer than " + std::to_string(r.width) + " characters");
        all.replace(i * std::size_t(r.width), s->size(), *s);
    }
    // The memo is written only after every line passes, so a refused memo leaves the record's memo
    // as it was.
    std::memcpy(memo, all.data(), all.size());
    return true;
}

}  // namespace

bool refuse(Refusal& err, std::string_view field, std::string_view why) {
    err.field = std::string(field);
    // With no field name, the reason alone is the text, for refusals about no single field.
    err.text = field.empty() ? std::string(why) : std::string(field) + ": " + std::string(why);
    return false;
}

std::optional<std::string> storedText(std::string_view utf8, std::string& why) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // start marks where the character began, so the message can quote its own UTF-8 bytes.
        std::size_t start = pos;
        char32_t c;
        if (!decodeUtf8(utf8, pos, c)) {
            why = "the text is not valid UTF-8";
            return std::nullopt;
        }
        std::optional<std::uint8_t> b;
        // Control code points (below 0x20, and 0x7F) are never mapped, even though the code page
        // has glyphs at those bytes.
        if (c >= 0x20 && c != 0x7F) b = unicodeToCp437(c);
        // The screen's glyphs of the control bytes are no characters to
        // store: in a printout they would reach the printer as its controls.
        if (b && !typable(*b)) b.reset();
        if (!b) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            if (c < 0x20 || c == 0x7F)
                why = std::string("the control character ") + code + " cannot be stored";
            else
                why = "the character \"" + std::string(utf8.substr(start, pos - start)) + "\" (" + code +
                      ") cannot be stored";
            return std::nullopt;
        }
        out.push_back(char(*b));
    }
    return out;
}

std::string upperCased(std::string_view cp437) {
    std::string out(cp437);
    for (char& c : out) c = char(upperCase(std::uint8_t(c)));
    return out;
}

bool readDate(std::string_view t, int currentYear, DayNumber& out) {
    t = trimmed(t);
    out = 0;
    // A blank entry is a valid "no date", returned as day number 0.
    if (t.empty()) return true;
    auto digits = [](std::string_view s) {
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return !s.empty();
    };
    auto num = [](std::string_view s) {
        int v = 0;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    };
    // The ISO form must be exactly ten characters with dashes at 4 and 7; "2024-3-07" fails here
    // and, having no slash, is refused below.
    if (t.size() == 10 && t[4] == '-' && t[7] == '-' && digits(t.substr(0, 4)) && digits(t.substr(5, 2)) &&
        digits(t.substr(8, 2))) {
        out = dayNumber({num(t.substr(0, 4)), num(t.substr(5, 2)), num(t.substr(8, 2))});
        return out != 0;
    }
    // The year is everything after the second slash, so "1/2/3/4" leaves "3/4" as the year and
    // fails the digit test.
    std::size_t a = t.find('/'), b = a == t.npos ? t.npos : t.find('/', a + 1);
    if (b == t.npos) return false;
    std::string_view m = t.substr(0, a), d = t.substr(a + 1, b - a - 1), y = t.substr(b + 1);
    if (!digits(m) || !digits(d) || !digits(y) || m.size() > 2 || d.size() > 2) return false;
    if (y.size() == 4) {
        out = dayNumber({num(y), num(m), num(d)});
    } else if (y.size() == 2) {
        // As the terminal's date fields read it: the two-digit year in the
        // hundred years around this one.
        char typed[9];
        // Rebuilt in the picture's fixed layout: "3/7/24" becomes " 3/07/24" (8 characters), which
        // kDatePicture reads against currentYear.
        std::snprintf(typed, sizeof typed, "%2d/%02d/%02d", num(m), num(d), num(y));
        out = DayNumber(readValue(kDatePicture, typed, currentYear));
    } else {
        return false;
    }
    return out != 0;
}

std::optional<std::string> enteredText(std::string_view typed, std::string_view held, const FieldRule& rule,
                                       std::string& why) {
    // An entry equal to the held bytes shown as UTF-8 returns those bytes untouched, even
    // lower-case letters in an upper-case field.
    if (typed == cp437ToUtf8(held)) return std::string(held);
    std::optional<std::string> s = storedText(typed, why);
    if (!s) return s;
    while (!s->empty() && s->back() == ' ') s->pop_back();
    // Equal to the held value once converted: it is kept as held, without upper-casing or
    // justifying.
    if (*s == held) return s;
    if (rule.leftJustify) s->erase(0, std::min(s->size(), s->find_first_not_of(' ')));
    if (rule.upper) *s = upperCased(*s);
    return s;
}

bool applyEntries(Table t, Purpose p, const Entries& in, int year, const Lookups& lookups, void* record,
                  Refusal& err) {
    for (const FieldRule& r : rulesOf(t)) {
        const Source src = sourceOf(r, p);
        // Given fields are the service's to set and Kept ones are not written this way, so their
        // entries are ignored.
        if (src == Source::Given || src == Source::Kept) continue;
        auto it = in.find(r.name);
        // An absent entry leaves the field as the buffer holds it; nothing here refuses a required
        // field that was not given.
        if (it == in.end()) continue;
        const std::string& v = it->second;
        bool ok = true;
        switch (r.kind) {
            case Kind::Text: ok = textEntry(r, p, src, v, lookups, record, err); break;
            case Kind::Number: ok = numberEntry(r, src, v, lookups, record, err); break;
            case Kind::Date: ok = dateEntry(r, v, year, record, err); break;
            case Kind::Time: ok = timeEntry(r, v, record, err); break;
            case Kind::Memo: ok = memoEntry(r, p, v, record, err); break;
        }
        if (!ok) return false;
    }
    return true;
}

bool checkRecord(Table t, Purpose p, const Lookups& lookups, const void* record, Refusal& err) {
    for (const FieldRule& r : rulesOf(t)) {
        const Source src = sourceOf(r, p);
        // Given fields are checked too, so the status and dates the service set must also pass;
        // only Kept ones are skipped.
        if (src == Source::Kept) continue;
        std::string why;
        if (r.kind == Kind::Memo) {
            const data::FileDecl& d = fileOf(t);
            // The memo is checked for typable bytes alone, line slot by line slot.
            const std::string_view memo(reinterpret_cast<const char*>(data::memoBytes(d, record)), d.memoLength);
            for (int i = 0; i < r.lines; ++i)
                if (!typableText(memo.substr(std::size_t(i * r.width), std::size_t(r.width)), why))
                    return refuse(err, r.name, "line " + std::to_string(i + 1) + " " + why);
            continue;
        }
        const data::FieldDecl& fd = declOf(r);
        switch (r.kind) {
            case Kind::Text: {
                // A copy, so chosen's rewrite of the spelling never reaches the record.
                std::string v(withoutTrailing(data::fieldText(fd, record)));
                if (!typableText(v, why)) return refuse(err, r.name, why);
                if (src == Source::Chosen) {
                    if (!chosen(r, lookups, v, err)) return false;
                } else if (r.required && trimmed(v).empty()) {
                    return refuse(err, r.name, "required");
                }
                break;
            }
            case Kind::Number: {
                const std::int64_t n = data::fieldNumber(fd, record);
                if (src == Source::Chosen) {
                    if (!chosenLevel(r, lookups, n, err)) return false;
                } else {
                    if (r.required && n == 0) return refuse(err, r.name, "required");
                    if (!numberInRange(r, n, err)) return false;
                }
                break;
            }
            case Kind::Date: {
                const std::int64_t d = data::fieldNumber(fd, record);
                // Zero is no date; any other day number must be a real day.
                if (d != 0 && !isValidDay(DayNumber(d))) return refuse(err, r.name, "not a real date of 1801-2099");
                break;
            }
            case Kind::Time: {
                const std::string_view v = trimmed(data::fieldText(fd, record));
                if (!v.empty() && readValue(kTimePicture, v, 0) == 0) return refuse(err, r.name, "not a time (H:MM:SS)");
                break;
            }
            case Kind::Memo: break;
        }
    }
    return true;
}

}  // namespace qv::problems
