/*
 * Every web write passes the station's files to the problem service and comes back with its
 * Result. checked turns a Refused into Failed when the station saw a file failure during the call.
 * mergeProblem rebuilds the version the user started from out of the history and merges field by
 * field over the current record before writing. restoreProblem and deletedProblem find a deleted
 * problem's last before-image in the same history. Code-table adds and changes must carry every
 * field of the row before the service is called.
 */
#include "web/writes.h"

#include <cstring>

#include "data/history_view.h"
#include "data/kept_record.h"
#include "data/record_codec.h"
#include "web/problem_store.h"
#include "web/web_server.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

// The version the user started from, as the problem service asks for it.
problems::StartedFrom startedFrom(const std::string& version) {
    // The lambda holds its own copy of the version, so it stays usable after startedFrom returns.
    // The service asks it whether a given image is that version.
    return [version](const data::RecordImage& image) { return isVersionOf(image, version); };
}

// A failure of the files met during the call (a look-up into a code table
// included) is a failure, whatever the service made of the value it lacked:
// a read that failed decides nothing that is written.
problems::Result checked(WebStation& st, problems::Result r) {
    // Only Refused is raised to Failed; every other outcome passes through as the service gave it.
    if (st.failed() && r.done == Done::Refused) r.done = Done::Failed;
    return r;
}

// Every field of the table's rows is given: a row is sent whole.
bool wholeRow(const CodeTable& t, const Entries& entries, FieldError& err) {
    // Checked in the table's field order, so the first missing field is the one named in the
    // refusal.
    for (const CodeField& f : t.fields)
        if (!entries.count(f.name)) return refuse(err, f.name, "missing (a row is sent with every field)");
    return true;
}

problems::Result refused(const FieldError& err) {
    problems::Result w;
    w.done = Done::Refused;
    w.refusal = err;
    return w;
}

problems::Result simple(Done d, data::RecordImage image = {}) {
    problems::Result w;
    w.done = d;
    w.image = std::move(image);
    return w;
}

}  // namespace

// A result that carries no image gives "".
std::string versionOf(const problems::Result& r) { return r.image.empty() ? "" : versionOf(r.image); }

std::string unknownText(const problems::Result& w) {
    // Falls back to a fixed text when the service gave none, and always appends the advice to
    // check the data folder.
    return (w.text.empty() ? std::string("the files failed") : w.text) +
           "; the change could not be taken back and may have been written: run qvtool check on the data folder";
}

problems::Result reportProblem(WebStation& st, const Entries& entries, bool mayChooseNumber) {
    problems::Files files = filesOf(st);
    return checked(st, problems::reportProblem(files, entries, mayChooseNumber));
}

void reporterOf(const Call& c, Entries& entries) {
    // Staff callers, unknown callers and entries that already name a reporter are left as they
    // are.
    if (c.caller.staff() || !c.caller.known() || entries.count("userReporting")) return;
    // Upper-cased first, then cut to 15 bytes: "jdoe" becomes "JDOE".
    entries["userReporting"] = upperCased(c.caller.user).substr(0, 15);
}

problems::Result changeProblem(WebStation& st, std::int64_t number, const std::string& version, const Entries& entries) {
    problems::Files files = filesOf(st);
    return checked(st, problems::changeProblem(files, number, startedFrom(version), entries));
}

namespace {

// Whether a field (by its rule) holds the same in two problems; copies it.
// The memo counts as one field.
bool sameField(const problems::FieldRule& r, const data::QVLRecord& a, const data::QVLRecord& b) {
    // The memo is compared as one block of memoLength bytes. Other fields are found by their
    // rule's field name and compared as text or as number, by their declared type.
    const data::FileDecl& d = data::QVLRecord::decl();
    if (r.kind == problems::Kind::Memo)
        return std::memcmp(data::memoBytes(d, &a), data::memoBytes(d, &b), d.memoLength) == 0;
    const data::FieldDecl& f = d.fields[std::size_t(data::findField(d, r.field))];
    return f.type == data::FieldType::String ? data::fieldText(f, &a) == data::fieldText(f, &b)
                                              : data::fieldNumber(f, &a) == data::fieldNumber(f, &b);
}
void copyField(const problems::FieldRule& r, data::QVLRecord& to, const data::QVLRecord& from) {
    const data::FileDecl& d = data::QVLRecord::decl();
    if (r.kind == problems::Kind::Memo) {
        std::memcpy(data::memoBytes(d, &to), data::memoBytes(d, &from), d.memoLength);
        return;
    }
    const data::FieldDecl& f = d.fields[std::size_t(data::findField(d, r.field))];
    if (f.type == data::FieldType::String)
        data::setFieldText(f, &to, data::fieldText(f, &from));
    else
        data::setFieldNumber(f, &to, data::fieldNumber(f, &from));
}

// The image of problem `number` whose version is `version`, from the
// history: written by one of its entries, or replaced by one.
std::optional<data::RecordImage> imageOfVersion(WebStation& st, std::int64_t number, const std::string& version) {
    // Walks the history from newest to oldest, so the most recent matching entry wins. Within an
    // entry the before-image is tried before the after-image.
    const data::HistoryFile h = data::readHistoryFile(st.log.folder());
    for (auto e = h.entries.rbegin(); e != h.entries.rend(); ++e) {
        if (e->kind != data::HistoryEntry::Change || e->file != "QVLOG" || data::historyProblem(*e) != number) continue;
        for (const data::RecordImage* im : {&e->before, &e->after})
            if (!im->empty() && isVersionOf(*im, version)) return *im;
    }
    return std::nullopt;
}

}  // namespace

problems::Result mergeProblem(WebStation& st, std::int64_t number, const std::string& version, const Entries& entries,
                              Merge& merge) {
    merge = {};
    // A missing problem, or one still at the user's version, needs no merge: changeProblem gives
    // the ordinary answer.
    if (!findProblem(st, number) || isVersionOf(st.log.image(), version)) return changeProblem(st, number, version, entries);
    // Image, pointer and record are kept now because setImage below replaces what st.log holds.
    const data::RecordImage current = st.log.image();
    const data::RecordNumber pointer = st.log.pointer();
    const data::QVLRecord now = st.log.rec;
    std::optional<data::RecordImage> baseImage = imageOfVersion(st, number, version);
    // With no image of that version in the history there is nothing to merge against: Conflict,
    // carrying the current image.
    if (!baseImage) return simple(Done::Conflict, current);
    data::QVLRecord base, theirs = now;
    // The base record is decoded by loading the history image into st.log and copying the record
    // out.
    data::keepingRecord(st.log, [&] {
        st.log.setImage(*baseImage);
        base = st.log.rec;
    });
    // The user's edits as they apply to the version they started from.
    data::QVLRecord mine = base;
    FieldError err;
    problems::Files files = filesOf(st);
    // The entries are applied to a copy of the base, giving the user's record. On refusal the log
    // is put back to the current image before returning.
    if (!problems::applyEntries(problems::Table::Log, problems::Purpose::Update, entries, st.clock.currentYear(),
                                problems::lookupsOf(files), &mine, err)) {
        st.log.setImage(current);
        return refused(err);
    }
    data::QVLRecord merged = theirs;
    Merge m;
    // A three-way merge per rule. For example, the user changed status and the other station
    // changed priority: status is copied into merged and priority is listed in kept. Both changing
    // a field to the same value is no clash.
    for (const problems::FieldRule& f : problems::rulesOf(problems::Table::Log)) {
        const bool minesChanged = !sameField(f, mine, base), theirsChanged = !sameField(f, theirs, base);
        if (minesChanged) m.changed.emplace_back(f.name);
        if (minesChanged && theirsChanged && !sameField(f, mine, theirs)) m.clashes.emplace_back(f.name);
        else if (minesChanged) copyField(f, merged, mine);
        else if (theirsChanged) m.kept.emplace_back(f.name);
    }
    // Restored before any further return, so st.log again holds the problem as it is now.
    st.log.setImage(current);
    // Nothing is written on a clash. The merge carries clashes and changed, and leaves kept empty.
    if (!m.clashes.empty()) {
        problems::Result w = simple(Done::Conflict, current);
        w.number = number;
        merge.clashes = std::move(m.clashes);
        merge.changed = std::move(m.changed);
        return w;
    }
    st.log.rec = merged;
    // Written with the current image as the expected before-image, so any change since it was read
    // is left for the service to find.
    problems::Result done = problems::changeRecord(files, problems::Table::Log, pointer, current, st.log.image());
    done.number = number;
    merge.kept = std::move(m.kept);
    return done;
}

problems::Result closeProblem(WebStation& st, std::int64_t number, const std::string& version) {
    problems::Files files = filesOf(st);
    return checked(st, problems::closeProblem(files, number, startedFrom(version)));
}

problems::Result deleteProblem(WebStation& st, std::int64_t number, const std::string& version) {
    problems::Files files = filesOf(st);
    return checked(st, problems::deleteProblem(files, number, startedFrom(version)));
}

std::optional<DeletedProblem> deletedProblem(WebStation& st, std::int64_t number) {
    // Scans oldest to newest, keeping the last log change of this number that carries any image.
    const data::HistoryFile h = data::readHistoryFile(st.log.folder());
    const data::HistoryEntry* last = nullptr;
    for (const data::HistoryEntry& e : h.entries)
        if (e.kind == data::HistoryEntry::Change && e.file == "QVLOG" && data::historyProblem(e) == number &&
            (!e.before.empty() || !e.after.empty()))
            last = &e;
    // A delete has a before-image and no after-image. A later add or change (an after-image) means
    // the problem was not left deleted.
    if (!last || !last->after.empty() || last->before.empty()) return std::nullopt;
    return DeletedProblem{last->before, last->date, last->time, last->who};
}

problems::Result restoreProblem(WebStation& st, std::int64_t number) {
    // A number already in the log answers Duplicate with its image, before the history is read.
    if (findProblem(st, number)) return simple(Done::Duplicate, st.log.image());
    // A failure met by the look-up answers Failed rather than reading the history.
    if (st.failed()) return simple(Done::Failed);
    std::optional<DeletedProblem> gone = deletedProblem(st, number);
    if (!gone) {
        problems::Result w = simple(Done::NotFound);
        w.text = "the history holds no deleted problem " + std::to_string(number);
        return w;
    }
    const std::string program = st.history.program();
    // The history entry of this one write names the program with " restored". The name is set back
    // right after the write, so later entries carry the usual name.
    st.history.setProgram(program + " restored");
    problems::Files files = filesOf(st);
    problems::Result w = problems::restoreProblem(files, gone->image);
    st.history.setProgram(program);
    w.number = number;
    // The service's Duplicate (the number taken meanwhile) is given the image now in the log when
    // the problem can be found.
    if (w.done == Done::Duplicate && findProblem(st, number)) w.image = st.log.image();
    return w;
}

problems::Result reopenProblem(WebStation& st, std::int64_t number, const std::string& version) {
    // An empty closeDate clears the close date. As a change, it gets the same version check as any
    // edit.
    Entries e{{"status", "O"}, {"closeDate", ""}};
    return changeProblem(st, number, version, e);
}

problems::Result addCodeRow(WebStation& st, const CodeTable& t, const Entries& entries) {
    FieldError err;
    // The row is checked whole before any file is touched.
    if (!wholeRow(t, entries, err)) return refused(err);
    problems::Files files = filesOf(st);
    return checked(st, problems::addCodeRow(files, t.table, entries));
}

problems::Result changeCodeRow(WebStation& st, const CodeTable& t, std::int64_t id, const std::string& version,
                          const Entries& entries) {
    FieldError err;
    // Same whole-row check as an add. A delete carries no entries, so it skips it.
    if (!wholeRow(t, entries, err)) return refused(err);
    problems::Files files = filesOf(st);
    return checked(st, problems::changeCodeRow(files, t.table, id, startedFrom(version), entries));
}

problems::Result deleteCodeRow(WebStation& st, const CodeTable& t, std::int64_t id, const std::string& version) {
    problems::Files files = filesOf(st);
    return checked(st, problems::deleteCodeRow(files, t.table, id, startedFrom(version)));
}

}  // namespace qv::web
