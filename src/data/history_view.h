// The history as people read it: the entries of the history file in order,
// with the gaps where changes were made without history (found from the
// data files' change counters) and the bytes skipped as appends cut short;
// and each of them as lines of text. qvtool, the terminal's history window
// and the web's problem page all show it through these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/history.h"

namespace qv::data {

struct HistoryItem {
    enum Kind { Start, Change, Gap, Skipped } kind = Start;
    const HistoryEntry* entry = nullptr;  // Start, Change
    // Gap: the file, how many changes its counter shows without history,
    // and between which moments (the later one 0/0 when it is "now").
    std::string file;
    int missing = 0;
    DayNumber fromDate = 0, toDate = 0;
    TimeNumber fromTime = 0, toTime = 0;
    // Skipped: where, how long.
    std::uint64_t offset = 0, length = 0;
};

struct HistoryView {
    HistoryFile file;
    std::vector<HistoryItem> items;
};

// The history of a folder. The gaps at the end compare the last entry of each
// file with the change counter its header shows now (read under the header
// lock, shared).
HistoryView viewHistory(const std::string& folder);

// Which items to show: a problem's (its entries, the log's gaps, the start and
// skipped bytes), those on or after a date; 0 for either means all.
struct HistoryFilter {
    std::int32_t problem = 0;
    DayNumber since = 0;
};
std::vector<const HistoryItem*> selectHistory(const HistoryView& v, const HistoryFilter& f);

// The problem number of a log entry (after, else before); 0 for other files.
std::int32_t historyProblem(const HistoryEntry& e);

// One item as lines of code page 437 text: a heading (when, who, program,
// operation, what), then "field: old -> new" lines (the arrow is the code
// page's byte 0x1A) and the memo as a line diff ("- " and "+ " lines).
std::vector<std::string> describeHistoryItem(const HistoryItem& item);

// "2026-12-13 10:15:02"
std::string historyMoment(DayNumber d, TimeNumber t);

}  // namespace qv::data

namespace qv::data {

// Checks the history against the data files: each entry's counters follow
// one another, and, replaying the entries since each file's last gap, every
// record they name holds what its last entry says (nothing in the history
// claims a change the files do not hold); for a file whose history has no
// gap since it was empty, every record is in the history. Faults name
// QVLOG.HIS; notes say what is no fault (gaps, appends cut short, no file).
struct HistoryCheck {
    std::vector<std::pair<std::string, std::string>> faults;  // file, text
    std::vector<std::string> notes;
};
HistoryCheck checkHistory(const std::string& folder);

}  // namespace qv::data
