#include "web/writes.h"

#include "base/picture.h"
#include "data/history_view.h"
#include "data/kept_record.h"
#include "data/numbering.h"
#include "data/record_update.h"
#include "web/problem_store.h"
#include "web/web_server.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

using data::Operation;
using data::Outcome;

// One call of the update service; none after a failure of the files met
// earlier in the request (a read that failed decides nothing that is written).
WriteResult update(WebStation& st, data::RecordFile& f, const data::UpdateRequest& req) {
    WriteResult w;
    if (st.failed()) return w;
    data::UpdateResult u = data::updateRecord(f, req);
    w.image = u.image;
    w.record = u.record;
    w.text = u.text;
    switch (u.outcome) {
        case Outcome::Written: w.done = Done::Written; break;
        case Outcome::ChangedByAnother: w.done = Done::Conflict; break;
        case Outcome::DeletedMeanwhile: w.done = u.image.empty() ? Done::AlreadyDeleted : Done::AddedAnew; break;
        case Outcome::DuplicateKey: w.done = Done::Duplicate; break;
        case Outcome::Failed:
        case Outcome::WaitEnded: w.done = Done::Failed; break;
        case Outcome::Unknown:
            w.done = Done::Unknown;
            w.number = u.record;
            break;
    }
    return w;
}

WriteResult refused(const FieldError& err) {
    WriteResult w;
    w.done = Done::Refused;
    w.err = err;
    return w;
}

WriteResult simple(Done d, data::RecordImage image = {}) {
    WriteResult w;
    w.done = d;
    w.image = std::move(image);
    return w;
}

// The update of the file's current record (read just now) from `version`
// with the buffer changed by `edit`.
template <class Edit>
WriteResult updateCurrent(WebStation& st, data::RecordFile& f, const std::string& version, Operation op, Edit edit) {
    data::RecordImage reference = f.image();
    data::RecordNumber pointer = f.pointer();
    if (versionOf(reference) != version) return simple(Done::Conflict, reference);
    FieldError err;
    if (!edit(err)) {
        f.setImage(reference);
        return refused(err);
    }
    data::UpdateRequest req{op, pointer, reference, op == Operation::Delete ? data::RecordImage{} : f.image()};
    return update(st, f, req);
}

}  // namespace

std::string unknownText(const WriteResult& w) {
    return (w.text.empty() ? std::string("the files failed") : w.text) +
           "; the change could not be taken back and may have been written: run qvtool check on the data folder";
}

WriteResult reportProblem(WebStation& st, const Entries& given, bool mayChooseNumber) {
    // An empty number asks for the proposed one.
    Entries entries = given;
    if (auto it = entries.find("number"); it != entries.end() && it->second.find_first_not_of(' ') == std::string::npos)
        entries.erase(it);
    const bool numberGiven = entries.count("number") != 0;
    if (numberGiven && !mayChooseNumber)
        return refused({"number", "number: a requester's problem is numbered when it is saved"});
    Lookups lookups = lookupsOf(st);
    std::int32_t refusedNumber = 0;
    for (;;) {
        data::QVLRecord rec;
        if (!numberGiven) {
            const std::int64_t proposed = proposedNumber(st);
            if (proposed < 0 || st.failed()) return simple(Done::Failed);
            if (proposed == 0) return refused({"number", "number: the log has no number left"});
            // Proposed again the number just refused: the number order
            // contradicts its own duplicate check.
            if (proposed == refusedNumber) return simple(Done::Duplicate);
            rec.Number = std::int32_t(proposed);
        }
        FieldError err;
        if (!applyEntries(entries, Purpose::Report, st.clock.currentYear(), lookups, rec, err)) return refused(err);
        rec.OpenDate = st.clock.today();
        rec.Status = "O";
        rec.TimeOpened = formatValue(kTimePicture, st.clock.now());
        st.log.rec = rec;
        WriteResult w = update(st, st.log, {Operation::Add, 0, {}, st.log.image()});
        if (w.done == Done::Unknown) w.number = rec.Number;
        // Another station took the proposed number first: the next proposal.
        if (w.done == Done::Duplicate && !numberGiven) {
            refusedNumber = rec.Number;
            continue;
        }
        return w;
    }
}

void reporterOf(const Call& c, Entries& entries) {
    if (c.caller.staff() || !c.caller.known() || entries.count("userReporting")) return;
    entries["userReporting"] = upperCased(c.caller.user).substr(0, 15);
}

WriteResult changeProblem(WebStation& st, std::int64_t number, const std::string& version, const Entries& entries) {
    Lookups lookups = lookupsOf(st);
    const int year = st.clock.currentYear();
    if (!findProblem(st, number)) {
        if (st.failed()) return simple(Done::Failed);
        // Deleted before it could even be read again. The update form adds it
        // anew with the values it holds; so does a change that gives every
        // field. A close, or a change of some fields, has nothing to take the
        // others from: nothing is written.
        if (!wholeProblem(entries)) {
            WriteResult w = simple(Done::NotFound);
            w.text = "no problem " + std::to_string(number) +
                     "; a change adds a deleted problem anew only when it gives every field";
            return w;
        }
        data::QVLRecord rec;
        rec.Number = std::int32_t(number);
        FieldError err;
        if (!applyEntries(entries, Purpose::Change, year, lookups, rec, err) || !timeOpenedEntry(entries, rec, err))
            return refused(err);
        st.log.rec = rec;
        WriteResult w = update(st, st.log, {Operation::Add, 0, {}, st.log.image()});
        if (w.done == Done::Written) w.done = Done::AddedAnew;
        w.number = number;
        return w;
    }
    WriteResult w = updateCurrent(st, st.log, version, Operation::Change, [&](FieldError& err) {
        return applyEntries(entries, Purpose::Change, year, lookups, st.log.rec, err);
    });
    w.number = number;
    return w;
}

namespace {

// The fields of a problem as a merge sees them, the memo as one.
struct MergeField {
    const char* name;
    bool (*same)(const data::QVLRecord&, const data::QVLRecord&);
    void (*copy)(data::QVLRecord& to, const data::QVLRecord& from);
};
#define QV_FIELD(name, member)                                                                   \
    MergeField {                                                                                 \
        name, [](const data::QVLRecord& a, const data::QVLRecord& b) { return a.member == b.member; }, \
            [](data::QVLRecord& to, const data::QVLRecord& from) { to.member = from.member; }    \
    }
const MergeField kMergeFields[] = {
    QV_FIELD("number", Number),           QV_FIELD("openDate", OpenDate),
    QV_FIELD("closeDate", CloseDate),     QV_FIELD("dept", Dept),
    QV_FIELD("status", Status),           QV_FIELD("priority", Priority),
    QV_FIELD("assignTo", AssignTo),       QV_FIELD("userReporting", UserReporting),
    QV_FIELD("description", Description), QV_FIELD("reqdCompDate", ReqdCompDate),
    QV_FIELD("text", ProblemLine),        QV_FIELD("timeOpened", TimeOpened),
};
#undef QV_FIELD

// The image of problem `number` whose version is `version`, from the
// history: written by one of its entries, or replaced by one.
std::optional<data::RecordImage> imageOfVersion(WebStation& st, std::int64_t number, const std::string& version) {
    const data::HistoryFile h = data::readHistoryFile(st.log.folder());
    for (auto e = h.entries.rbegin(); e != h.entries.rend(); ++e) {
        if (e->kind != data::HistoryEntry::Change || e->file != "QVLOG" || data::historyProblem(*e) != number) continue;
        for (const data::RecordImage* im : {&e->before, &e->after})
            if (!im->empty() && versionOf(*im) == version) return *im;
    }
    return std::nullopt;
}

}  // namespace

WriteResult mergeProblem(WebStation& st, std::int64_t number, const std::string& version, const Entries& entries) {
    if (!findProblem(st, number) || versionOf(st.log.image()) == version) return changeProblem(st, number, version, entries);
    const data::RecordImage current = st.log.image();
    const data::RecordNumber pointer = st.log.pointer();
    const data::QVLRecord now = st.log.rec;
    std::optional<data::RecordImage> baseImage = imageOfVersion(st, number, version);
    if (!baseImage) return simple(Done::Conflict, current);
    data::QVLRecord base, theirs = now;
    data::keepingRecord(st.log, [&] {
        st.log.setImage(*baseImage);
        base = st.log.rec;
    });
    // The user's edits as they apply to the version they started from.
    data::QVLRecord mine = base;
    FieldError err;
    if (!applyEntries(entries, Purpose::Change, st.clock.currentYear(), lookupsOf(st), mine, err)) {
        st.log.setImage(current);
        return refused(err);
    }
    data::QVLRecord merged = theirs;
    WriteResult w;
    for (const MergeField& f : kMergeFields) {
        const bool minesChanged = !f.same(mine, base), theirsChanged = !f.same(theirs, base);
        if (minesChanged) w.changed.push_back(f.name);
        if (minesChanged && theirsChanged && !f.same(mine, theirs)) w.clashes.push_back(f.name);
        else if (minesChanged) f.copy(merged, mine);
        else if (theirsChanged) w.kept.push_back(f.name);
    }
    if (!w.clashes.empty()) {
        st.log.setImage(current);
        w.done = Done::Conflict;
        w.image = current;
        w.number = number;
        return w;
    }
    st.log.setImage(current);
    st.log.rec = merged;
    WriteResult done = update(st, st.log, {Operation::Change, pointer, current, st.log.image()});
    done.number = number;
    done.kept = std::move(w.kept);
    return done;
}

WriteResult closeProblem(WebStation& st, std::int64_t number, const std::string& version) {
    Entries e{{"status", "C"}, {"closeDate", isoDate(st.clock.today())}};
    return changeProblem(st, number, version, e);
}

WriteResult deleteProblem(WebStation& st, std::int64_t number, const std::string& version) {
    if (!findProblem(st, number)) return simple(st.failed() ? Done::Failed : Done::NotFound);
    WriteResult w = updateCurrent(st, st.log, version, Operation::Delete, [](FieldError&) { return true; });
    w.number = number;
    return w;
}

std::optional<DeletedProblem> deletedProblem(WebStation& st, std::int64_t number) {
    const data::HistoryFile h = data::readHistoryFile(st.log.folder());
    const data::HistoryEntry* last = nullptr;
    for (const data::HistoryEntry& e : h.entries)
        if (e.kind == data::HistoryEntry::Change && e.file == "QVLOG" && data::historyProblem(e) == number &&
            (!e.before.empty() || !e.after.empty()))
            last = &e;
    if (!last || !last->after.empty() || last->before.empty()) return std::nullopt;
    return DeletedProblem{last->before, last->date, last->time, last->who};
}

WriteResult restoreProblem(WebStation& st, std::int64_t number) {
    if (findProblem(st, number)) return simple(Done::Duplicate, st.log.image());
    if (st.failed()) return simple(Done::Failed);
    std::optional<DeletedProblem> gone = deletedProblem(st, number);
    if (!gone) {
        WriteResult w = simple(Done::NotFound);
        w.text = "the history holds no deleted problem " + std::to_string(number);
        return w;
    }
    st.log.setImage(gone->image);
    const std::string program = st.history.program();
    st.history.setProgram(program + " restored");
    WriteResult w = update(st, st.log, {Operation::Add, 0, {}, st.log.image()});
    st.history.setProgram(program);
    w.number = number;
    if (w.done == Done::Duplicate && findProblem(st, number)) w.image = st.log.image();
    return w;
}

WriteResult reopenProblem(WebStation& st, std::int64_t number, const std::string& version) {
    Entries e{{"status", "O"}, {"closeDate", ""}};
    return changeProblem(st, number, version, e);
}

WriteResult addCodeRow(WebStation& st, const CodeTable& t, const Entries& entries) {
    data::RecordFile& f = t.file(st);
    f.clear(data::Fill::Blank);
    FieldError err;
    if (!t.apply(st, entries, err)) return refused(err);
    return update(st, f, {Operation::Add, 0, {}, f.image()});
}

WriteResult changeCodeRow(WebStation& st, const CodeTable& t, std::int64_t id, const std::string& version,
                          const Entries& entries) {
    if (!findCodeRow(st, t, id)) return simple(st.failed() ? Done::Failed : Done::NotFound);
    WriteResult w = updateCurrent(st, t.file(st), version, Operation::Change,
                                  [&](FieldError& err) { return t.apply(st, entries, err); });
    if (w.done == Done::Unknown) w.number = id;
    return w;
}

WriteResult deleteCodeRow(WebStation& st, const CodeTable& t, std::int64_t id, const std::string& version) {
    if (!findCodeRow(st, t, id)) return simple(st.failed() ? Done::Failed : Done::NotFound);
    WriteResult w = updateCurrent(st, t.file(st), version, Operation::Delete, [](FieldError&) { return true; });
    if (w.done == Done::Unknown) w.number = id;
    return w;
}

}  // namespace qv::web
