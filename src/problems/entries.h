// Entries by field name, as a person or a file gives them (UTF-8 texts,
// whole numbers, dates as YYYY-MM-DD or MM/DD/YY), checked by the rules of
// problems/rules.h and put into a record buffer; and a whole record's
// stored values checked by the same rules. Every refusal names its field.
//
//   problems::Refusal why;
//   if (!problems::applyEntries(problems::Table::Log, problems::Purpose::Update, entries, year, lookups,
//                               &log.rec, why))
//       answer(400, why.text);  // "priority: must be from 1 to 10"
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/daytime.h"
#include "problems/rules.h"

namespace qv::problems {

// Entries by field name (FieldRule::name), as typed; the memo as its lines
// joined by "\n".
using Entries = std::map<std::string, std::string, std::less<>>;

struct Refusal {
    std::string field;  // "" when not about one field
    std::string text;   // "description: required"
};

// Sets `err` to the field and "field: why"; returns false, so that a check
// can end with `return refuse(err, ...)`.
bool refuse(Refusal& err, std::string_view field, std::string_view why);

// What the code tables hold, for the fields a new problem chooses from
// them: the stored value of a department or assignee equal to the entry in
// any letter case, whether a priority level exists.
struct Lookups {
    std::function<std::optional<std::string>(std::string_view)> dept;
    std::function<std::optional<std::string>(std::string_view)> assignee;
    std::function<bool(std::int64_t)> priority;
};

// The code-page bytes of a UTF-8 text; nothing, and `why`, when it is not
// UTF-8 or holds a character no field may hold: one the code page lacks, a
// control character, or the screen glyph of a control byte (a smiley for
// 0x01, an arrow for Esc).
std::optional<std::string> storedText(std::string_view utf8, std::string& why);

// Letters upper-cased as the terminal's upper-case fields store them.
std::string upperCased(std::string_view cp437);

// A date entry: empty (no date), YYYY-MM-DD, MM/DD/YY (the two-digit year
// in the terminal's window around `currentYear`) or MM/DD/YYYY. False when
// it is none of these or not a real date of 1801-2099.
bool readDate(std::string_view text, int currentYear, DayNumber& out);

// A text entry for a field that holds `held` (its stored bytes without
// trailing blanks), stored as the terminal's entry fields store it. Sent
// back as the field shows it, it is the value held, whatever bytes that has.
// Changed, it is converted to the code page and trailing blanks dropped,
// and, as the rule says, leading blanks dropped and letters upper-cased.
std::optional<std::string> enteredText(std::string_view typed, std::string_view held, const FieldRule& rule,
                                       std::string& why);

// Applies the entries present to the record buffer of the table (a
// data::QVLRecord, QVDRecord, QVPRecord or QVARecord). Each entry is
// checked by its field's rule for the purpose; a field the purpose takes
// from a code table must be one the table holds (`lookups`); a field the
// service gives (Report's dates, status and time) is not taken. Report and
// Load: every required field must be given. Names not in the table are
// ignored. False at the first entry refused; the buffer is then partly set.
bool applyEntries(Table t, Purpose p, const Entries& in, int currentYear, const Lookups& lookups, void* record,
                  Refusal& err);

// Checks every field of a record the purpose writes whole (a new problem,
// a loaded row) by the same rules, from its stored values: the texts'
// characters, required fields, ranges, real dates and times, and the
// values a new problem chooses from the code tables.
bool checkRecord(Table t, Purpose p, const Lookups& lookups, const void* record, Refusal& err);

}  // namespace qv::problems
