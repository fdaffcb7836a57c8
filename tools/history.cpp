// qvtool history DIR [--number N] [--since DATE]: the changes the history
// file holds, one block each.
#include <cstdio>
#include <cstdlib>

#include "base/cp437.h"
#include "base/daytime.h"
#include "data/history_view.h"
#include "tools/command.h"

namespace qv::tool {
namespace {

// A problem number as typed or as the lists show it: 1017 or 10.17.
bool parseProblemNumber(const std::string& s, std::int32_t& n) {
    std::string digits;
    // Only the first dot is looked for. Any later dot stays in the digits and fails the digit test
    // below, so "1.2.34" is refused.
    std::size_t dot = s.find('.');
    if (dot != std::string::npos) {
        // Exactly two digits must follow the dot. "10.17" has size 5 and its dot at 2, and 5 - 2 =
        // 3, so it passes and gives "1017". "10.5" gives 4 - 2 = 2 and is refused.
        if (s.size() - dot != 3) return false;
        digits = s.substr(0, dot) + s.substr(dot + 1);
    } else {
        digits = s;
    }
    // At most seven digits, so the value stays below 10,000,000 and fits an int32 before atol
    // runs. Empty text, signs and spaces are refused here.
    if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    n = std::int32_t(std::atol(digits.c_str()));
    // Zero, as in "0" or "0.00", is refused even though it is all digits. `n` has been written by
    // then.
    return n > 0;
}

bool parseIsoDate(const std::string& s, DayNumber& d) {
    int y, m, day;
    char tail;
    // The trailing %c makes sscanf return 4 when anything follows the day, so only a return of
    // exactly 3 is accepted. Each %d skips leading blanks and takes one or more digits, so
    // "2024-3-5" passes.
    if (std::sscanf(s.c_str(), "%d-%d-%d%c", &y, &m, &day, &tail) != 3) return false;
    d = dayNumber({y, m, day});
    // A day number of 0 is refused.
    return d != 0;
}

}  // namespace

int runHistory(const Invocation& inv) {
    const std::string& dir = inv.args[0];
    data::HistoryFilter filter;
    // Both options are checked before the folder, so a bad option is reported as a usage error
    // even when the folder is also wrong.
    if (const std::string* n = inv.option("--number"); n && !parseProblemNumber(*n, filter.problem))
        return usageError(inv, "--number takes a problem number (1017 or 10.17), not " + *n);
    if (const std::string* s = inv.option("--since"); s && !parseIsoDate(*s, filter.since))
        return usageError(inv, "--since takes a date as YYYY-MM-DD, not " + *s);
    if (!requireFolder(inv, dir)) return kUsage;
    data::HistoryView v = data::viewHistory(dir);
    // A folder with no history file yet is not an error: the command succeeds and prints nothing
    // but this line.
    if (!v.file.exists) {
        inv.out << "no history in " << dir << " yet: it starts with the next change\n";
        return kSuccess;
    }
    if (!v.file.signatureOk) {
        inv.err << "qvtool: " << dir << "/" << data::kHistoryFileName << " is not a history file\n";
        return kFault;
    }
    bool first = true;
    for (const data::HistoryItem* it : data::selectHistory(v, filter)) {
        // A blank line separates blocks but is never printed before the first or after the last.
        if (!first) inv.out << "\n";
        first = false;
        // The stored text is converted from code page 437 to UTF-8 line by line, as it is written
        // out.
        for (const std::string& line : data::describeHistoryItem(*it)) inv.out << cp437ToUtf8(line) << "\n";
    }
    return kSuccess;
}

}  // namespace qv::tool
