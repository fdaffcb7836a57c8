// The history checked against the data files (history_view.h).
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "data/history_view.h"
#include "data/records.h"

namespace qv::data {
namespace {

// What the history says a file's records are, replayed since its last gap.
struct Replay {
    bool known = false;     // the history has seen the file's counter
    bool complete = false;  // ... and every change since the file was empty
    int counter = -1;
    std::map<RecordNumber, std::optional<RecordImage>> records;  // nullopt: deleted
};

// Reads record n of a file; nullopt when it is no active record.
std::optional<RecordImage> readRecord(RecordFile& f, RecordNumber n) {
    f.get(n);
    if (f.errorCode() != 0) return std::nullopt;
    return f.image();
}

// The change words (counter and mark) of the four data files as they are now.
std::vector<int> changeWords(const std::string& folder) {
    std::vector<int> out;
    for (const FileDecl* d : systemFiles()) {
        std::ifstream in(folder + "/" + std::string(d->name) + ".DAT", std::ios::binary);
        unsigned char b[2] = {0xFF, 0xFF};
        in.seekg(69);
        in.read(reinterpret_cast<char*>(b), 2);
        out.push_back(in ? b[0] | b[1] << 8 : -1);
    }
    return out;
}

HistoryCheck checkHistoryOnce(const std::string& folder);

}  // namespace

// Stations may work meanwhile: a check during which a file changed is made
// again, so that a change made between reading the history and reading the
// records is not taken for a fault.
HistoryCheck checkHistory(const std::string& folder) {
    for (int attempt = 0;; ++attempt) {
        const std::vector<int> before = changeWords(folder);
        HistoryCheck c = checkHistoryOnce(folder);
        if (changeWords(folder) == before) return c;
        if (attempt == 4) {
            c.faults.clear();
            c.notes.push_back("the files kept changing while the history was checked; check again later");
            return c;
        }
    }
}

namespace {

HistoryCheck checkHistoryOnce(const std::string& folder) {
    HistoryCheck out;
    const std::string his = kHistoryFileName;
    HistoryView v = viewHistory(folder);
    if (!v.file.exists) {
        out.notes.push_back("there is no history file yet: it starts with the next change");
        return out;
    }
    if (!v.file.signatureOk) {
        out.faults.emplace_back(his, "does not begin with the history file's signature");
        return out;
    }
    std::map<std::string, Replay, std::less<>> replay;
    for (const HistoryItem& it : v.items) {
        switch (it.kind) {
            case HistoryItem::Skipped:
            case HistoryItem::Gap:
                out.notes.push_back(describeHistoryItem(it).front());
                if (it.kind == HistoryItem::Gap) {
                    Replay& r = replay[it.file];
                    r.records.clear();
                    r.complete = false;
                }
                break;
            case HistoryItem::Start:
                for (const auto& [name, counter] : it.entry->counters) {
                    Replay& r = replay[name];
                    r.known = counter >= 0;
                    r.complete = counter == 0;
                    r.counter = counter;
                    r.records.clear();
                }
                break;
            case HistoryItem::Change: {
                const HistoryEntry& e = *it.entry;
                Replay& r = replay[e.file];
                const std::uint32_t moves = e.op == HistoryOp::Load ? e.record : e.op == HistoryOp::Lost ? 0 : 1;
                if (e.counterAfter != (e.counterBefore + moves) % kCounterModulo)
                    out.faults.emplace_back(his, "the entry at byte " + std::to_string(e.offset) +
                                                     " has change counters that do not follow one another");
                r.known = true;
                r.counter = e.counterAfter;
                if (e.op == HistoryOp::Rebuild) break;  // no record changed
                if (e.op == HistoryOp::Lost) {
                    // The record is gone from the file, or kept as the
                    // entry's after image (its memo cut short), whatever it
                    // held (its before image is the last the history saw).
                    r.records[e.record] = e.after.empty() ? std::nullopt : std::optional(e.after);
                    break;
                }
                if (e.op == HistoryOp::Load) {
                    // Records added without their images: the history cannot
                    // say what they hold.
                    r.records.clear();
                    r.complete = false;
                    break;
                }
                auto prior = r.records.find(e.record);
                if (prior != r.records.end() && prior->second != (e.before.empty() ? std::nullopt
                                                                                    : std::optional(e.before)))
                    out.faults.emplace_back(his, "the entry at byte " + std::to_string(e.offset) + " finds record " +
                                                     std::to_string(e.record) + " of " + e.file +
                                                     " otherwise than the entry before it left it");
                r.records[e.record] = e.after.empty() ? std::nullopt : std::optional(e.after);
                break;
            }
        }
    }
    // A record a salvage could not keep is a loss until it is put back.
    for (const LostRecord& l : unsettledLosses(v.file)) {
        const HistoryEntry& e = *l.entry;
        const std::int32_t problem = historyProblem(e);
        std::string what = "record " + std::to_string(e.record) + " of " + e.file + ".DAT";
        if (problem != 0)
            what += " (problem " + std::to_string(problem / 100) + "." + (problem % 100 < 10 ? "0" : "") +
                    std::to_string(problem % 100) + ")";
        out.faults.emplace_back(his, what + (e.after.empty() ? " was lost at " : " lost the end of its memo at ") +
                                         historyMoment(e.date, e.time) +
                                         (e.before.empty() ? "; the history holds no image of it: it cannot be recovered"
                                                           : "; `qvtool recover` puts it back from the history"));
    }
    // A gap clears the replay of its file: the files may hold changes the
    // history does not know, so only records changed since are compared.
    SystemClock clock;
    for (const FileDecl* d : systemFiles()) {
        auto rit = replay.find(d->name);
        if (rit == replay.end() || !rit->second.known) continue;
        Replay& r = rit->second;
        std::vector<std::max_align_t> buf(d->bufferSize / sizeof(std::max_align_t) + 1);
        RecordFile f(*d, buf.data(), folder, clock);
        // A record that fails to read counts as none here; the checker
        // reports the damage itself.
        f.share();
        if (f.errorCode() != 0 && f.errorCode() != 67) continue;
        const std::string dat = std::string(d->name) + ".DAT";
        for (const auto& [n, image] : r.records) {
            std::optional<RecordImage> now = readRecord(f, n);
            if (now != image)
                out.faults.emplace_back(his, "the history says record " + std::to_string(n) + " of " + dat +
                                                 (image ? " holds what its last entry wrote" : " is deleted") +
                                                 ", but the file " +
                                                 (now ? "holds another record there" : "has no record there"));
        }
        if (r.complete) {
            RecordNumber slots = f.slotCount();
            for (RecordNumber n = 1; n <= slots; ++n)
                if (!r.records.count(n) && readRecord(f, n))
                    out.faults.emplace_back(his, "record " + std::to_string(n) + " of " + dat +
                                                     " is not in the history");
        }
        f.close();
    }
    return out;
}

}  // namespace
}  // namespace qv::data
