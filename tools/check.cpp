// qvtool check DIR, qvtool rebuild DIR [FILE...] and qvtool recover DIR.
#include <cstring>

#include "base/clock.h"
#include "base/cp437.h"
#include "data/checker.h"
#include "data/history_view.h"
#include "data/record_update.h"
#include "data/records.h"
#include "search/word_search.h"
#include "tools/command.h"
#include "tools/left_reservations.h"
#include "tools/open_file.h"

namespace qv::tool {

int runCheck(const Invocation& inv) {
    const std::string& dir = inv.args[0];
    if (!requireFolder(inv, dir)) return kUsage;
    std::vector<data::Fault> faults = data::checkFolder(dir);
    data::HistoryCheck history = data::checkHistory(dir);
    for (auto& [file, text] : history.faults) faults.push_back({file, text});
    // The word index against the log: derived, but a search trusts it.
    search::IndexCheck words = search::WordSearch(dir).checkIndex();
    for (const std::string& text : words.faults) faults.push_back({search::kIndexFileName, text});
    for (const data::Fault& f : faults) inv.out << f.file << ": " << f.text << "\n";
    for (const std::string& note : history.notes) inv.out << data::kHistoryFileName << ": " << cp437ToUtf8(note) << "\n";
    for (const std::string& note : words.notes) inv.out << search::kIndexFileName << ": " << note << "\n";
    if (!faults.empty()) {
        inv.out << faults.size() << (faults.size() == 1 ? " fault" : " faults") << " found in " << dir
                << "\n";
        return kFault;
    }
    // Sound files may still hold numbers reserved by a station that ended
    // without giving them up. They are told, not counted as faults: a record
    // imported blank but for its number looks the same.
    reportLeftReservations(inv, dir);
    inv.out << "no faults found in " << dir << "\n";
    return kSuccess;
}

namespace {

// "record 148 of QVLOG.DAT (problem 2.48)": the problem's number from the
// record's last image, where there is one.
std::string lostName(const data::HistoryEntry& e) {
    std::string what = "record " + std::to_string(e.record) + " of " + e.file + ".DAT";
    if (const std::int32_t p = data::historyProblem(e); p != 0)
        what += " (problem " + std::to_string(p / 100) + "." + (p % 100 < 10 ? "0" : "") + std::to_string(p % 100) + ")";
    return what;
}

// The Lost entry of record n of `file` that no later write settled.
const data::HistoryEntry* lossOf(const std::vector<data::LostRecord>& losses, const std::string& file,
                                 data::RecordNumber n) {
    const data::HistoryEntry* found = nullptr;
    for (const data::LostRecord& l : losses)
        if (l.entry->file == file && l.entry->record == n) found = l.entry;
    return found;
}

// A data file that lost records (cut short, or slots that hold none): every
// whole record kept, each lost one named, with what `recover` can do for it.
int salvage(const Invocation& inv, data::RecordFile& file, data::History& history) {
    const data::FileDecl& d = file.decl();
    const std::string dir = inv.args[0];
    data::RecordFile::Salvage s = file.salvage();
    if (file.errorCode() != 0) {
        reportFileError(inv.err, dir, file);
        return kFault;
    }
    inv.out << "rebuilt the key files of " << d.name << " from the records it holds whole; "
            << s.lost.size() << (s.lost.size() == 1 ? " record" : " records") << " could not be kept\n";
    const data::HistoryFile his = data::readHistoryFile(dir);
    const std::vector<data::LostRecord> losses = data::unsettledLosses(his);
    std::size_t recoverable = 0;
    for (data::RecordNumber n : s.lost) {
        const data::HistoryEntry* e = lossOf(losses, std::string(d.name), n);
        if (!e) {
            inv.out << "lost record " << n << " of " << d.name << ".DAT (the history could not record it)\n";
            continue;
        }
        const bool known = !e->before.empty();
        recoverable += known;
        inv.out << "lost " << lostName(*e)
                << (known ? ": the history holds its last image" : ": the history holds no image of it") << "\n";
    }
    for (data::RecordNumber n : s.memoCut) {
        const data::HistoryEntry* e = lossOf(losses, std::string(d.name), n);
        const bool known = e && !e->before.empty();
        recoverable += known;
        inv.out << (e ? lostName(*e) : "record " + std::to_string(n) + " of " + std::string(d.name) + ".DAT")
                << " kept with its memo cut short"
                << (known ? ": the history holds its last image" : ": the history holds no image of it") << "\n";
    }
    if (history.lastError() != 0)
        inv.err << "qvtool: the history could not record the losses: " << std::strerror(history.lastError()) << "\n";
    if (recoverable > 0)
        inv.out << "run \"qvtool recover " << dir << "\" to put back the " << recoverable
                << (recoverable == 1 ? " record" : " records") << " the history holds\n";
    return s.lost.empty() && s.memoCut.empty() ? kSuccess : kFault;
}

}  // namespace

int runRebuild(const Invocation& inv) {
    const std::string& dir = inv.args[0];
    std::vector<const data::FileDecl*> files;
    for (std::size_t i = 1; i < inv.args.size(); ++i) {
        const data::FileDecl* d = fileByName(inv.args[i]);
        if (!d) return usageError(inv, "no data file is called " + inv.args[i]);
        files.push_back(d);
    }
    if (!requireFolder(inv, dir)) return kUsage;
    if (files.empty())
        for (const data::FileDecl* d : data::systemFiles()) files.push_back(d);

    SystemClock clock;
    // Each rebuild goes to the history, as a station's start-up rebuild does.
    data::History history(dir, clock);
    history.setProgram("qvtool rebuild");
    int status = kSuccess;
    for (const data::FileDecl* d : files) {
        OpenedFile f = makeFile(*d, dir, clock);
        history.attach(*f.file);
        // Damage met by the rebuild is told once it is clear that a salvage
        // cannot take the file on either.
        f.file->build(true);
        if (f.file->errorCode() == data::kDamagedFile) {
            f.file->takeFault();
            if (salvage(inv, *f.file, history) != kSuccess) status = kFault;
        } else if (f.file->errorCode() != 0) {
            const data::Result failed = f.file->result();
            // The first failure of the files the rebuild met, when it was
            // not its last (what made the rebuild fail is told below).
            if (std::optional<data::Result> first = f.file->takeFault(); first && first->text != failed.text)
                inv.err << "qvtool: " << data::formatReport(*first) << "\n";
            reportFileError(inv.err, dir, *d, failed);
            status = kFault;
            continue;
        } else {
            inv.out << "rebuilt the key files of " << d->name << "\n";
        }
        if (d == &data::QVLRecord::decl()) {
            std::string why;
            if (search::WordSearch(dir).rebuildIndex(&why)) inv.out << "rebuilt the word index of QVLOG\n";
            else inv.err << "qvtool: the word index: " << why << "\n";
        }
    }
    return status;
}

}  // namespace qv::tool

namespace qv::tool {

int runRecover(const Invocation& inv) {
    const std::string& dir = inv.args[0];
    if (!requireFolder(inv, dir)) return kUsage;
    const data::HistoryFile his = data::readHistoryFile(dir);
    const std::vector<data::LostRecord> losses = data::unsettledLosses(his);
    if (losses.empty()) {
        inv.out << "no lost records to put back in " << dir << "\n";
        return kSuccess;
    }
    SystemClock clock;
    data::History history(dir, clock);
    history.setProgram("qvtool recover");
    int status = kSuccess;
    bool logChanged = false;
    for (const data::FileDecl* d : data::systemFiles()) {
        OpenedFile f;
        for (const data::LostRecord& l : losses) {
            const data::HistoryEntry& e = *l.entry;
            if (e.file != d->name) continue;
            if (e.before.empty()) {
                inv.out << lostName(e) << " cannot be recovered: the history holds no image of it\n";
                status = kFault;
                continue;
            }
            if (!f.file) {
                f = makeFile(*d, dir, clock);
                history.attach(*f.file);
                f.file->share();
                if (f.file->errorCode() != 0 && f.file->errorCode() != data::kFileOpenedReadOnly) {
                    reportFileError(inv.err, dir, *f.file);
                    return kFault;
                }
            }
            // Put back as a new record through the update service: a key
            // value another record has taken since is refused, never
            // overwritten.
            // A record kept with its memo cut short is rewritten, if it is
            // still as the salvage kept it.
            const bool kept = !e.after.empty();
            data::UpdateResult r = data::updateRecord(
                *f.file, kept ? data::UpdateRequest{.operation = data::Operation::Change, .record = e.record,
                                                    .reference = e.after, .values = e.before}
                              : data::UpdateRequest{.operation = data::Operation::Add, .values = e.before});
            if (r.done()) {
                if (kept && r.outcome == data::Outcome::Written)
                    inv.out << "put back the whole memo of " << lostName(e) << "\n";
                else
                    inv.out << "put back " << lostName(e) << " as record " << r.record << "\n";
                logChanged = logChanged || d->hasMemo();
            } else {
                const std::string why = r.outcome == data::Outcome::ChangedByAnother ? "it was changed since"
                                                                                       : r.text;
                inv.out << lostName(e) << " not put back: " << why << "\n";
                status = kFault;
            }
        }
    }
    if (logChanged) {
        std::string why;
        if (!search::WordSearch(dir).rebuildIndex(&why)) inv.err << "qvtool: the word index: " << why << "\n";
    }
    return status;
}

}  // namespace qv::tool
