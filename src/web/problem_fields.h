// A problem between the web and the record buffer: its JSON form, the
// version that travels with every edit, and the entries of a form or an API
// body checked by the rules the terminal's forms enforce, each refusal
// naming its field.
//
//   Field names (JSON and forms alike): number openDate closeDate dept status
//   priority assignTo userReporting description reqdCompDate timeOpened text
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>

#include "data/record_file.h"
#include "data/records.h"

namespace qv::web {

// An opaque digest of a record and memo image.
std::string versionOf(const data::RecordImage& image);

// Entries by field name, as typed (UTF-8); the memo as lines joined by "\n".
using Entries = std::map<std::string, std::string, std::less<>>;

struct FieldError {
    std::string field;  // "" when not about one field
    std::string text;   // "description: required"
};

// Sets `err` to the field and "field: text"; returns false, so that a
// check can end with `return refuse(err, ...)`.
bool refuse(FieldError& err, std::string_view field, std::string_view text);

// The entries of a request's JSON body (entriesFromJson in json_parts.h);
// "body: not JSON" when it is none.
bool entriesFromBody(std::string_view body, Entries& out, FieldError& err);
// The entries of a form (its parameters, decoded): the first value of each
// parameter named, as typed.
Entries entriesFromParams(const std::multimap<std::string, std::string>& params,
                          std::span<const std::string_view> names);

// A text typed into a field that holds `held` (without trailing blanks),
// stored as the terminal's entry fields store it. Sent back as the field
// shows it, it is the value held, whatever bytes that has (a control byte
// put there by other means is kept, not refused). Changed, it is converted
// to the code page, trailing blanks dropped, and, as the field's options
// say, leading blanks dropped and letters upper-cased. Nothing, and `why`,
// when the code page cannot hold it (storedText).
std::optional<std::string> enteredText(std::string_view typed, std::string_view held, bool upper, bool leftJustify,
                                       std::string& why);

// Whether the entries give every field of a problem but its number (and its
// time opened), as the change form sends them: enough to add the problem
// anew when it is gone.
bool wholeProblem(const Entries& in);
// The time opened such a problem gives (`timeOpened`, kept when there is
// none): a change never sets it, but a problem added anew keeps it.
bool timeOpenedEntry(const Entries& in, data::QVLRecord& rec, FieldError& err);

// What the code tables hold, for the fields Report a Problem chooses from
// them: the stored value of a department / assignee that matches the entry
// (any letter case), whether a priority level exists.
struct Lookups {
    std::function<std::optional<std::string>(std::string_view)> dept;
    std::function<std::optional<std::string>(std::string_view)> assignee;
    std::function<bool(int)> priority;
};

enum class Purpose { Report, Change };

// Applies the entries present to the record. Report: number, dept,
// priority, assignee (each from its table when given), user reporting,
// description, required date and text; the rest is the caller's. Change:
// every field, as the update form takes them. Each text is taken against the
// value the record holds (enteredText). False at the first entry refused.
bool applyEntries(const Entries& in, Purpose purpose, int currentYear, const Lookups& lookups,
                  data::QVLRecord& rec, FieldError& err);

// The memo as text: the 16 lines without trailing blanks, up to the last
// non-blank one, joined by "\n".
std::string memoText(const data::QVLRecord& rec);

}  // namespace qv::web
