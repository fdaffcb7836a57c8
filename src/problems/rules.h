// The field rules of the problem log and the three code tables, in one
// table: what each field may hold, however it is written. The terminal's
// forms take their pictures, options and checks from it (app/field_rules.h),
// the web and `qvtool import` check their entries against it
// (problems/entries.h), and the problem service checks every record it
// writes with it (problems/service.h).
//
//   constexpr const problems::FieldRule& pri = problems::rule(problems::Table::Log, "priority");
//   if (level < pri.min || level > pri.max) ...       // 1 to 10
//   problems::sourceOf(pri, problems::Purpose::Report) // Chosen: from the priority table
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/cp437.h"

namespace qv::problems {

enum class Table : std::uint8_t { Log, Dept, Pri, Assign };

enum class Kind : std::uint8_t {
    Text,    // code-page text of `width` characters, typable ones only
    Number,  // a whole number from `min` to `max`
    Date,    // a real date of 1801-2099, or none
    Time,    // a time of day in the time picture (H:MM:SS), or none
    Memo,    // `lines` lines of `width` typable characters
};

// How a record is being written, which decides where each field's value
// comes from.
enum class Purpose : std::uint8_t {
    // A new problem as Report a Problem takes it (the terminal's form, the
    // web's report form, the API's POST): the number typed or proposed; the
    // department, priority level and assignee chosen from their tables; open
    // date today, status O, the time opened now, no close date.
    Report,
    // Update LOG: every field typed (a change, a reserved number filled in,
    // a problem deleted meanwhile added anew); the time opened is kept.
    Update,
    // A whole record loaded (`qvtool import`, the demo loader): every field
    // given, as Update LOG takes it, the time opened too; and, being a new
    // problem, its department, priority level and assignee from their tables.
    // Texts are stored as given (no letter case changed, no blank dropped
    // but trailing ones), so that what was exported comes back the same.
    Load,
};

enum class Source : std::uint8_t {
    Typed,   // given by the person or the file: the field's rule checks it
    Chosen,  // chosen from its code table: a value the table holds
    Given,   // set by the service (today, now, "O", no date)
    Kept,    // not written this way: kept as it is
};

struct FieldRule {
    Table table;
    std::string_view name;   // the entry's name: forms, the API's JSON
    std::string_view field;  // the record's field (the memo's name), as CSV headers name it
    Kind kind;
    int width = 0;           // Text, Memo: characters (a line); Number: digits shown
    int lines = 0;           // Memo
    std::int64_t min = 0;    // Number
    std::int64_t max = 0;
    bool required = false;   // a blank text or a zero number is refused
    bool upper = false;      // typed letters are stored as capitals
    bool leftJustify = false;  // leading blanks are dropped
    std::array<Source, 3> source{Source::Typed, Source::Typed, Source::Typed};  // by Purpose
};

inline constexpr std::int32_t kLastProblemNumber = 9999999;

// clang-format off
inline constexpr FieldRule kRules[] = {
    // The problem log. The number is required but for a report, where a
    // blank one is proposed.
    {Table::Log, "number", "Number", Kind::Number, 7, 0, 1, kLastProblemNumber, true, false, false},
    {Table::Log, "openDate", "OpenDate", Kind::Date, 8, 0, 0, 0, false, false, false,
     {Source::Given, Source::Typed, Source::Typed}},
    {Table::Log, "closeDate", "CloseDate", Kind::Date, 8, 0, 0, 0, false, false, false,
     {Source::Given, Source::Typed, Source::Typed}},
    {Table::Log, "dept", "Dept", Kind::Text, 15, 0, 0, 0, false, true, true,
     {Source::Chosen, Source::Typed, Source::Chosen}},
    {Table::Log, "status", "Status", Kind::Text, 1, 0, 0, 0, true, true, true,
     {Source::Given, Source::Typed, Source::Typed}},
    {Table::Log, "priority", "Priority", Kind::Number, 2, 0, 1, 10, true, false, false,
     {Source::Chosen, Source::Typed, Source::Chosen}},
    {Table::Log, "assignTo", "AssignTo", Kind::Text, 15, 0, 0, 0, false, true, true,
     {Source::Chosen, Source::Typed, Source::Chosen}},
    {Table::Log, "userReporting", "UserReporting", Kind::Text, 15, 0, 0, 0, false, true, true},
    {Table::Log, "description", "Description", Kind::Text, 30, 0, 0, 0, true, true, true},
    {Table::Log, "reqdCompDate", "ReqdCompDate", Kind::Date, 8, 0, 0, 0, false, false, false},
    {Table::Log, "timeOpened", "TimeOpened", Kind::Time, 8, 0, 0, 0, false, false, false,
     {Source::Given, Source::Kept, Source::Typed}},
    {Table::Log, "text", "ProblemText", Kind::Memo, 76, 16, 0, 0, false, true, false},
    // The code tables, as their forms take them: a department any text
    // (blank allowed, letter case kept), a level 1 to 10 with its wording,
    // an assignee in capitals and never blank.
    {Table::Dept, "dept", "Dept", Kind::Text, 15, 0, 0, 0, false, false, true},
    {Table::Pri, "priority", "Priority", Kind::Number, 2, 0, 1, 10, true, false, false},
    {Table::Pri, "description", "Description", Kind::Text, 25, 0, 0, 0, true, false, true},
    {Table::Assign, "assignTo", "AssignTo", Kind::Text, 15, 0, 0, 0, true, true, true},
};
// clang-format on

// The rule of a field by its entry name; a name not in the table does not
// compile where it is used as a constant.
constexpr const FieldRule& rule(Table t, std::string_view name) {
    for (const FieldRule& r : kRules)
        if (r.table == t && r.name == name) return r;
    throw "no such field";  // never reached for the names above
}

// The rules of one table, in record order.
std::span<const FieldRule> rulesOf(Table t);

constexpr Source sourceOf(const FieldRule& r, Purpose p) { return r.source[static_cast<std::size_t>(p)]; }

// The one character rule of every text: what the code page prints and the
// keyboard can type (no control bytes).
constexpr bool typable(std::uint8_t byte) { return isTypable(byte); }

}  // namespace qv::problems
