// The history's items and their text (history_view.h).
#include "data/history_view.h"
#include "data/locked_header.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "data/data_store.h"
#include "data/record_codec.h"
#include "data/records.h"

namespace qv::data {
namespace {

// Gap and Skipped items are made without an entry, so their `entry` stays null; only Start and
// Change items point at a HistoryEntry.
HistoryItem makeItem(HistoryItem::Kind kind, const HistoryEntry* e = nullptr) {
    HistoryItem it;
    it.kind = kind;
    it.entry = e;
    return it;
}

// Keeps the span's offset and length so that describeHistoryItem can report where the cut-short
// bytes lie.
HistoryItem skippedItem(const HistoryFile::Skipped& s) {
    HistoryItem it = makeItem(HistoryItem::Skipped);
    it.offset = s.offset;
    it.length = s.length;
    return it;
}

// Forward distance between two counters modulo kCounterModulo; C++ `%` keeps the sign, so the
// modulo is added and taken again. Example: from 32760 to 5 gives (5 - 32760) % 32768 = -32755,
// plus 32768 = 13 changes.
int countBetween(int from, int to) { return ((to - from) % kCounterModulo + kCounterModulo) % kCounterModulo; }

// Strict order by day, then time; two equal moments are not before each other.
bool before(DayNumber d1, TimeNumber t1, DayNumber d2, TimeNumber t2) {
    return d1 < d2 || (d1 == d2 && t1 < t2);
}

// A record buffer sized from bufferSize, rounded up to whole max_align_t units. It is blanked
// first, so an image that is empty or shorter than recordLength decodes as blank fields, which
// fieldValue shows as "(blank)", "0" or "(no date)".
struct Decoded {
    std::vector<std::max_align_t> buf;
    const FileDecl& d;
    Decoded(const FileDecl& decl, const RecordImage& im)
        : buf(decl.bufferSize / sizeof(std::max_align_t) + 1), d(decl) {
        clearRecord(d, buf.data(), Fill::Blank);
        if (im.size() >= d.recordLength) decodeRecord(d, im.data(), buf.data());
    }
};

// Drops trailing blanks and NULs only; leading blanks stay.
std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return std::string(s);
}

// The number holds the problem in hundredths: 1017 gives "10.17", 1005 gives "10.05".
std::string problemNumberText(std::int64_t n) {
    char b[32];
    std::snprintf(b, sizeof b, "%lld.%02lld", static_cast<long long>(n / 100), static_cast<long long>(n % 100));
    return b;
}

// Day 0 means no date; when calendarDate yields year 0, the raw day number is shown instead of a
// calendar date.
std::string dateText(std::int64_t day) {
    if (day == 0) return "(no date)";
    CalendarDate c = calendarDate(DayNumber(day));
    if (c.year == 0) return std::to_string(day);
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", c.year, c.month, c.day);
    return b;
}

// Strings are quoted after trimming, and a blank string is shown as "(blank)"; decimals and dates
// use their number.
std::string fieldValue(const FieldDecl& f, const void* buf) {
    switch (f.type) {
        case FieldType::Decimal: return std::to_string(fieldNumber(f, buf));
        case FieldType::Date: return dateText(fieldNumber(f, buf));
        case FieldType::String: {
            std::string t = trimmed(fieldText(f, buf));
            return t.empty() ? "(blank)" : "\"" + t + "\"";
        }
    }
    return {};
}

// Each memo line is memoLineLength bytes wide, starting at recordLength + i * memoLineLength. An
// image too short to hold the memo gives no lines. Trailing empty lines are dropped, so a memo
// padded with blanks compares equal to its short form.
std::vector<std::string> memoLines(const FileDecl& d, const RecordImage& im) {
    std::vector<std::string> lines;
    if (!d.hasMemo() || im.size() < std::size_t(d.recordLength) + d.memoLength) return lines;
    for (int i = 0; i < d.memoLines; ++i) {
        const char* p = reinterpret_cast<const char*>(im.data() + d.recordLength + i * d.memoLineLength);
        lines.push_back(trimmed(std::string_view(p, d.memoLineLength)));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The memo's lines as a diff: kept lines are left out, removed ones "- ",
// added ones "+ ", in the order of the memo.
void memoDiff(const std::vector<std::string>& a, const std::vector<std::string>& b,
              std::vector<std::string>& out) {
    // lcs[i][j] is the length of the longest common run of lines of a[i..] and b[j..], filled from
    // the ends backwards.
    std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::size_t i = 0, j = 0;
    // Equal lines are kept and left out of the output. A removal is taken when skipping a[i] keeps
    // at least as long a common run, so removals come before additions. Example: a = {x, y}, b =
    // {x, z} gives "- y" then "+ z".
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            ++i, ++j;
        } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
            out.push_back("    - " + a[i++]);
        } else {
            out.push_back("    + " + b[j++]);
        }
    }
}

// What a change was made to: "problem 10.17", "QVDEPT "Sales"".
std::string subject(const HistoryEntry& e) {
    // A rebuild carries no images; a load carries its count in `record`, for example 1 gives
    // "QVLOG: 1 record added".
    if (e.op == HistoryOp::Rebuild) return "the key files of " + e.file;
    if (e.op == HistoryOp::Load)
        return e.file + ": " + std::to_string(e.record) + (e.record == 1 ? " record" : " records") + " added";
    const FileDecl* d = findFile(e.file);
    // The after image names the record, or the before image for a delete or a lost record with
    // nothing kept.
    const RecordImage& im = e.after.empty() ? e.before : e.after;
    if (!d || im.empty()) return e.file + " record " + std::to_string(e.record);
    Decoded r(*d, im);
    // A file with a memo is shown by the problem number in its first field; any other file lists
    // every field value, as in QVDEPT "Sales".
    if (d->hasMemo()) return "problem " + problemNumberText(fieldNumber(d->fields[0], r.buf.data()));
    std::string what;
    for (const FieldDecl& f : d->fields) what += " " + fieldValue(f, r.buf.data());
    return e.file + what;
}

}  // namespace

// The buffer's leading space separates the date text from hh:mm:ss.
std::string historyMoment(DayNumber d, TimeNumber t) {
    ClockTime c = clockTime(t);
    char b[16];
    std::snprintf(b, sizeof b, " %02d:%02d:%02d", c.hours, c.minutes, c.seconds);
    return dateText(d) + b;
}

// Gives 0 for start entries, unknown files, files without a memo, and images shorter than a
// record; otherwise it gives the first field of the after image, or of the before image when there
// is no after image.
std::int32_t historyProblem(const HistoryEntry& e) {
    const FileDecl* d = findFile(e.file);
    if (e.kind != HistoryEntry::Change || !d || !d->hasMemo()) return 0;
    const RecordImage& im = e.after.empty() ? e.before : e.after;
    if (im.size() < d->recordLength) return 0;
    Decoded r(*d, im);
    return std::int32_t(fieldNumber(d->fields[0], r.buf.data()));
}

// Walks the entries in file order, placing skipped spans between them by offset. It tracks each
// file's last known counter, and a jump between one entry's after counter and the next entry's
// before counter becomes a Gap. A final pass compares each file's last counter with its header
// now.
HistoryView viewHistory(const std::string& folder) {
    HistoryView v;
    v.file = readHistoryFile(folder);
    struct Last {
        int counter = -1;
        DayNumber date = 0;
        TimeNumber time = 0;
        bool afterStart = false;  // no change of the file since a start entry
    };
    std::map<std::string, Last, std::less<>> last;
    std::size_t skip = 0;
    const auto& skipped = v.file.skipped;
    for (const HistoryEntry& e : v.file.entries) {
        // Relies on both lists being in file order: skipped spans that start before this entry are
        // emitted first.
        for (; skip < skipped.size() && skipped[skip].offset < e.offset; ++skip)
            v.items.push_back(skippedItem(skipped[skip]));
        if (e.kind == HistoryEntry::Start) {
            for (const auto& [name, counter] : e.counters) {
                Last& l = last[name];
                // An unknown counter (-1) keeps the previous one, so no gap is judged against a
                // value nobody knew.
                if (counter >= 0) l.counter = counter;
                l.date = e.date, l.time = e.time;
                l.afterStart = true;
            }
            v.items.push_back(makeItem(HistoryItem::Start, &e));
            continue;
        }
        Last& l = last[e.file];
        // A change another station finished just before the history began
        // may come after the start entry that already counted it (only
        // there: anywhere else the same counters are 32,767 changes missing).
        const bool countedByStart = l.afterStart && e.counterAfter == l.counter;
        if (l.counter >= 0 && e.counterBefore != l.counter && !countedByStart) {
            HistoryItem gap = makeItem(HistoryItem::Gap);
            gap.file = e.file;
            // Example: the last counter is 12 and this entry's before is 15, so 3 changes are
            // missing, dated from the last moment seen to this entry.
            gap.missing = countBetween(l.counter, e.counterBefore);
            gap.fromDate = l.date, gap.fromTime = l.time;
            gap.toDate = e.date, gap.toTime = e.time;
            v.items.push_back(gap);
        }
        // A load's after counter is its count ahead of its before counter, so the next entry
        // follows it without a gap.
        l.counter = e.counterAfter;
        l.date = e.date, l.time = e.time;
        l.afterStart = false;
        v.items.push_back(makeItem(HistoryItem::Change, &e));
    }
    for (; skip < skipped.size(); ++skip)
        v.items.push_back(skippedItem(skipped[skip]));
    // Changes made after the file's last entry. A file the history never gave a counter, or whose
    // header cannot be read, gets no trailing gap.
    for (const FileDecl* d : systemFiles()) {
        auto it = last.find(d->name);
        DataHeader h;
        if (it == last.end() || it->second.counter < 0 || !readHeaderLocked(folder, d->name, h)) continue;
        // Keeps the low 15 bits, the counter modulo kCounterModulo, as the entries store it.
        int now = h.counterWord() & 0x7FFF;
        if (now == it->second.counter) continue;
        HistoryItem gap = makeItem(HistoryItem::Gap);
        gap.file = std::string(d->name);
        gap.missing = countBetween(it->second.counter, now);
        gap.fromDate = it->second.date, gap.fromTime = it->second.time;
        // The header's change stamp, when it is later: it moves with every
        // add and delete and every change of a key value.
        if (before(gap.fromDate, gap.fromTime, h.stampDate(), h.stampTime()))
            gap.toDate = h.stampDate(), gap.toTime = h.stampTime();
        v.items.push_back(gap);
    }
    return v;
}

// A problem filter keeps only QVLOG changes whose before or after image has that number in its
// first field, so a renumbering matches both numbers. It also keeps QVLOG gaps, start entries and
// skipped spans.
std::vector<const HistoryItem*> selectHistory(const HistoryView& v, const HistoryFilter& f) {
    std::vector<const HistoryItem*> out;
    for (const HistoryItem& it : v.items) {
        if (f.problem != 0) {
            if (it.kind == HistoryItem::Change) {
                const HistoryEntry& e = *it.entry;
                if (e.file != "QVLOG") continue;
                const FileDecl& d = *findFile("QVLOG");
                bool mine = false;
                for (const RecordImage* im : {&e.before, &e.after})
                    if (im->size() >= d.recordLength)
                        mine = mine || fieldNumber(d.fields[0], Decoded(d, *im).buf.data()) == f.problem;
                if (!mine) continue;
            }
            if (it.kind == HistoryItem::Gap && it.file != "QVLOG") continue;
        }
        if (f.since != 0) {
            // A gap is dated by its end, and a gap that lasts until now always passes. Skipped
            // spans have no date and always pass.
            DayNumber when = it.kind == HistoryItem::Gap ? (it.toDate ? it.toDate : f.since)
                             : it.entry                  ? it.entry->date
                                                         : f.since;
            if (when < f.since) continue;
        }
        out.push_back(&it);
    }
    return out;
}

// The first line is the item's summary (the checker uses it alone). A change adds one line per
// field that changed, or per field that is not blank for an add or delete, then the memo diff.
std::vector<std::string> describeHistoryItem(const HistoryItem& item) {
    std::vector<std::string> out;
    switch (item.kind) {
        case HistoryItem::Start: {
            const HistoryEntry& e = *item.entry;
            // Any counter other than 0, including -1 (not known), means changes were made before
            // the history began.
            bool earlier = std::any_of(e.counters.begin(), e.counters.end(),
                                       [](const auto& c) { return c.second != 0; });
            out.push_back(historyMoment(e.date, e.time) + "  " + e.who + " (" + e.program + ")  history begins" +
                          (earlier ? "; earlier changes are not in it" : ""));
            break;
        }
        case HistoryItem::Gap:
            out.push_back("changes made without history between " + historyMoment(item.fromDate, item.fromTime) +
                          " and " + (item.toDate ? historyMoment(item.toDate, item.toTime) : std::string("now")) +
                          " (" + item.file + ": " + std::to_string(item.missing) +
                          (item.missing == 1 ? " change)" : " changes)"));
            break;
        case HistoryItem::Skipped:
            out.push_back("an entry cut short at byte " + std::to_string(item.offset) + " (" +
                          std::to_string(item.length) + " bytes) is skipped");
            break;
        case HistoryItem::Change: {
            const HistoryEntry& e = *item.entry;
            out.push_back(historyMoment(e.date, e.time) + "  " + e.who + " (" + e.program + ")  " +
                          historyOpName(e.op) + "  " + subject(e));
            const FileDecl* d = findFile(e.file);
            if (!d) break;
            const bool hasBefore = !e.before.empty(), hasAfter = !e.after.empty();
            // Both images are decoded even when one is empty; the empty side reads as blank.
            Decoded a(*d, e.before), b(*d, e.after);
            for (const FieldDecl& f : d->fields) {
                std::string va = fieldValue(f, a.buf.data()), vb = fieldValue(f, b.buf.data());
                if (hasBefore && hasAfter) {
                    if (va != vb) out.push_back("  " + std::string(f.name) + ": " + va + " \x1A " + vb);
                } else {
                    // An add or a delete lists the values that are not blank.
                    const std::string& v = hasAfter ? vb : va;
                    // Blank forms are left out, so a numeric field holding 0 is not listed either.
                    if (v != "(blank)" && v != "0" && v != "(no date)")
                        out.push_back("  " + std::string(f.name) + ": " + v);
                }
            }
            if (d->hasMemo()) {
                std::vector<std::string> diff;
                // An add diffs against no lines, so every memo line shows as "+"; a delete shows
                // every line as "-".
                memoDiff(memoLines(*d, e.before), memoLines(*d, e.after), diff);
                if (!diff.empty()) {
                    out.push_back("  " + std::string(d->memoName) + ":");
                    out.insert(out.end(), diff.begin(), diff.end());
                }
            }
            break;
        }
    }
    return out;
}

}  // namespace qv::data
