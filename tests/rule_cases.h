// The rule cases every front end is held to: one problem written through
// the terminal's forms, the API and the import, valid and each way to break
// a rule, with the one verdict all three must give: stored as given, or
// refused with nothing of it stored. Each front end's tests run every case
// (tests/app, tests/web, tests/tools: rule_cases_test.cpp) and read the
// verdict back from the files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "data/errors.h"
#include "data/record_file.h"
#include "data/records.h"
#include "problems/entries.h"

namespace qv::rulecases {

enum class Way {
    New,     // Report a Problem at the terminal, the API's POST, an imported row
    Change,  // Update LOG on problem 4711, the API's PUT of it, an imported row
};

struct Case {
    const char* name;
    Way way;
    std::string field;  // the entry's name (problems/rules.h)
    std::string value;  // as typed, UTF-8
    bool stored;        // the verdict
    // An imported row is a new problem: the Update LOG form's freedom (a
    // department typed, not chosen) is not the import's.
    bool byImport = true;
    // Refused with nothing written at all, wherever it is given: a value
    // every front end can be given as it is (the keyboard types it), so
    // that no front end may store the problem without it or otherwise.
    bool untouched = false;
    // The terminal's date picture reads a date that is none as no date: the
    // field shows its empty template and the problem is stored without it,
    // where the web and the import refuse what was given.
    bool terminalNoDate = false;
};

inline std::ostream& operator<<(std::ostream& o, const Case& c) { return o << c.name; }

inline constexpr std::int32_t kNumber = 4711;

// The problem every case starts from (Change: what 4711 holds before), each
// field valid; the case's field replaces its value.
inline std::map<std::string, std::string> baseProblem() {
    return {{"number", "4711"},       {"dept", "Sales"},         {"priority", "3"},
            {"assignTo", "Eli Novak"}, {"userReporting", "KIM"}, {"description", "PRINTER JAMS"},
            {"status", "O"},          {"reqdCompDate", "12/20/26"}, {"text", "PAPER TRAY"}};
}
inline std::map<std::string, std::string> problemWith(const Case& c) {
    auto p = baseProblem();
    p[c.field] = c.value;
    return p;
}

// The code tables the cases run against (a demo folder's hold them too):
// these departments and assignee, and the levels 1 to 10.
inline const std::vector<std::string> kDepartments{"Legal", "Sales"};
inline const std::vector<std::string> kAssignees{"Eli Novak"};

inline std::vector<Case> cases() {
    using enum Way;
    return {
        {"valid", New, "description", "PRINTER JAMS", true},
        {"control byte 0x01 (a smiley on the screen)", New, "description", "A\xE2\x98\xBA" "B", false},
        {"Esc, 0x1B (an arrow on the screen)", New, "description", "A\xE2\x86\x90" "B", false},
        {"30 characters", New, "description", std::string(30, 'A'), true},
        {"31 characters", New, "description", std::string(31, 'A'), false},
        {"no description", New, "description", "", false},
        {"no department chosen", New, "dept", "", false},
        {"no level chosen", New, "priority", "", false},
        {"user of 16 characters", New, "userReporting", std::string(16, 'U'), false},
        {"number -5", New, "number", "-5", false},
        {"number 0", New, "number", "0", false},
        {"number 10000000", New, "number", "10000000", false},
        {"a department of the table, in any letter case", New, "dept", "sales", true},
        {"a department not in its table", New, "dept", "Nowhere", false},
        {"a level not in its table", New, "priority", "11", false},
        {"a date that is no date", New, "reqdCompDate", "02/30/26", false, true, true, true},
        {"level 10", Change, "priority", "10", true},
        {"level 0", Change, "priority", "0", false, true, true},
        {"level -9", Change, "priority", "-9", false},
        {"level 11", Change, "priority", "11", false, true, true},
        {"status C", Change, "status", "C", true},
        {"no status", Change, "status", " ", false, true, true},
        {"a department typed, not in its table", Change, "dept", "NOWHERE", true, false},
        {"a close date that is no date", Change, "closeDate", "02/30/26", false, true, true, true},
    };
}

// The code-page bytes of a UTF-8 text as a screen shows them (a smiley is
// 0x01), without any rule: what a front end would have stored, had it
// taken the text as it came. Empty when a character has no byte.
inline std::optional<std::string> bytesOf(std::string_view utf8) {
    std::string out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t ch;
        if (!decodeUtf8(utf8, pos, ch)) return std::nullopt;
        std::optional<std::uint8_t> b = unicodeToCp437(ch);
        if (!b) return std::nullopt;
        out.push_back(char(*b));
    }
    return out;
}

inline std::string folded(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    std::string out;
    for (char c : s) out.push_back(char(upperCase(std::uint8_t(c))));
    return out;
}

inline std::optional<std::int64_t> wholeNumber(const std::string& s) {
    try {
        std::size_t used = 0;
        const long long v = std::stoll(s, &used);
        if (used == s.size()) return v;
    } catch (...) {
    }
    return std::nullopt;
}

// Whether the log holds the case's problem with its field as given (texts
// in any letter case, without surrounding blanks).
inline bool storedAsGiven(data::QvLogFile& log, const Case& c, int year) {
    std::optional<std::int64_t> number = c.field == "number" ? wholeNumber(c.value) : kNumber;
    if (!number || *number < -999999 || *number > 9999999) return false;
    log.clear();
    log.rec.Number = std::int32_t(*number);
    log.get(data::QVLRecord::NumberKey);
    if (log.errorCode() != 0) return false;
    const data::QVLRecord& r = log.rec;
    if (c.field == "number") return true;
    if (c.field == "priority") {
        auto v = wholeNumber(c.value);
        return v && r.Priority == *v;
    }
    if (c.field == "reqdCompDate" || c.field == "closeDate") {
        DayNumber d = 0;
        if (!problems::readDate(c.value, year, d)) return false;
        return (c.field == "closeDate" ? r.CloseDate : r.ReqdCompDate) == d;
    }
    std::optional<std::string> given = bytesOf(c.value);
    if (!given) return false;
    std::string_view held = c.field == "dept"            ? r.Dept.view()
                            : c.field == "status"        ? r.Status.view()
                            : c.field == "userReporting" ? r.UserReporting.view()
                            : c.field == "assignTo"      ? r.AssignTo.view()
                                                         : r.Description.view();
    return folded(held) == folded(*given);
}

// Whether the log holds the case's problem with its date field empty.
inline bool storedWithNoDate(data::QvLogFile& log, const Case& c) {
    log.clear();
    log.rec.Number = kNumber;
    log.get(data::QVLRecord::NumberKey);
    if (log.errorCode() != 0) return false;
    return (c.field == "closeDate" ? log.rec.CloseDate : log.rec.ReqdCompDate) == 0;
}

// Whether the log is as it was before the case: no problem 4711 for a new
// one, problem 4711 as the base problem gives it for a change.
inline bool asBefore(data::QvLogFile& log, const Case& c) {
    log.clear();
    log.rec.Number = kNumber;
    log.get(data::QVLRecord::NumberKey);
    if (c.way == Way::New) return log.errorCode() == data::kRecordNotFound;
    return log.errorCode() == 0 && log.rec.Priority == 3 && log.rec.Status.trimmed() == "O" &&
           log.rec.CloseDate == 0 && log.rec.Dept.trimmed() == "Sales";
}

// Whether every problem in the log keeps the rules (what Update LOG would
// let stand): no front end stores what they refuse. Empty when they all do,
// else what is wrong.
inline std::string rulesBroken(data::QvLogFile& log) {
    std::string wrong;
    log.set(data::QVLRecord::NumberKey);
    for (;;) {
        log.next();
        if (log.errorCode() != 0) break;
        problems::Refusal why;
        if (!problems::checkRecord(problems::Table::Log, problems::Purpose::Update, {}, &log.rec, why))
            wrong += "problem " + std::to_string(log.rec.Number) + ": " + why.text + "\n";
    }
    return wrong;
}

}  // namespace qv::rulecases
