/*
 * Carries out writes to the problem log and the code tables. Each operation checks its entries
 * with applyEntries and checkRecord, builds an UpdateRequest for data::updateRecord, and maps the
 * data layer's outcome to a Done in Result. Changes and deletes first read the record so that it
 * is the file's current one, then go through updateCurrent, which compares it with what the caller
 * started from and sends the image read as the write's reference. The Lookups from lookupsOf read
 * the code tables through the same Files, so each lookup moves those files' buffers and current
 * records. A new problem takes a proposed number and retries with a fresh proposal when another
 * writer took it first.
 */
#include "problems/service.h"

#include "base/picture.h"
#include "data/numbering.h"
#include "data/record_update.h"
#include "problems/tables.h"

namespace qv::problems {
namespace {

using data::Operation;
using data::Outcome;

// Copies the data layer's image, record number, code and text, and keeps the whole result as the
// cause only for Failed, Unknown and WaitEnded.
Result outcomeOf(const data::UpdateResult& u) {
    Result w;
    w.image = u.image;
    w.record = u.record;
    w.code = u.code;
    w.text = u.text;
    if (u.outcome == Outcome::Failed || u.outcome == Outcome::Unknown || u.outcome == Outcome::WaitEnded)
        w.cause = u;
    switch (u.outcome) {
        case Outcome::Written: w.done = Done::Written; break;
        case Outcome::ChangedByAnother: w.done = Done::Conflict; break;
        // A record deleted before the write: an empty result image reads as already deleted, any
        // other as added anew.
        case Outcome::DeletedMeanwhile: w.done = u.image.empty() ? Done::AlreadyDeleted : Done::AddedAnew; break;
        case Outcome::DuplicateKey: w.done = Done::Duplicate; break;
        case Outcome::Failed:
        case Outcome::WaitEnded: w.done = Done::Failed; break;
        case Outcome::Unknown: w.done = Done::Unknown; break;
    }
    return w;
}

Result update(data::RecordFile& file, const data::UpdateRequest& req) { return outcomeOf(data::updateRecord(file, req)); }

Result refused(const Refusal& err) {
    Result w;
    w.done = Done::Refused;
    w.refusal = err;
    return w;
}

Result simple(Done d, data::RecordImage image = {}) {
    Result w;
    w.done = d;
    w.image = std::move(image);
    return w;
}

// Takes the file's last error, for a read that failed before any update was asked for.
Result failed(data::RecordFile& file) {
    Result w;
    w.done = Done::Failed;
    w.code = file.errorCode();
    w.text = file.error();
    w.cause = file.result();
    return w;
}

// The update of the file's current record (read just now) with the buffer
// changed by `edit`, when the record is still the one the person started
// from.
template <class Edit>
Result updateCurrent(data::RecordFile& file, const StartedFrom& startedFrom, Operation op, Edit edit) {
    // Captured before edit touches the buffer; the image and record number of the record just read
    // form the request's reference.
    const data::RecordImage reference = file.image();
    const data::RecordNumber pointer = file.pointer();
    // If the record as read is not what the caller began from, nothing is written and the current
    // image comes back with the Conflict.
    if (!startedFrom(reference)) return simple(Done::Conflict, reference);
    Refusal err;
    if (!edit(err)) {
        // A refused edit restores the buffer to the record as read, so no half-applied entries
        // stay in it.
        file.setImage(reference);
        return refused(err);
    }
    // A delete sends an empty new image; a change sends the buffer as edited.
    return update(file, {op, pointer, reference, op == Operation::Delete ? data::RecordImage{} : file.image()});
}

// The code table's value equal to `value` in any letter case (its key
// ignores case), as the table holds it.
template <class File, class Field>
std::optional<std::string> codeOf(File& f, Field field, data::Key key, std::string_view value) {
    // Blanks the whole buffer so only the key field is set for the keyed read.
    f.clear(data::Fill::Blank);
    f.rec.*field = value;
    f.get(key);
    if (f.errorCode() != 0) return std::nullopt;
    return std::string((f.rec.*field).trimmed());
}

}  // namespace

const data::FileDecl& fileOf(Table t) {
    switch (t) {
        case Table::Dept: return data::QVDRecord::decl();
        case Table::Pri: return data::QVPRecord::decl();
        case Table::Assign: return data::QVARecord::decl();
        case Table::Log: break;
    }
    return data::QVLRecord::decl();
}

std::span<const FieldRule> rulesOf(Table t) {
    std::size_t first = 0;
    while (first < std::size(kRules) && kRules[first].table != t) ++first;
    std::size_t end = first;
    while (end < std::size(kRules) && kRules[end].table == t) ++end;
    return std::span<const FieldRule>(kRules).subspan(first, end - first);
}

data::RecordFile& Files::file(Table t) {
    switch (t) {
        case Table::Dept: return dept;
        case Table::Pri: return pri;
        case Table::Assign: return assign;
        case Table::Log: break;
    }
    return log;
}

// The lambdas hold f by reference, so the Lookups is usable only while f lives, and each call
// rewrites a code file's buffer and current record.
Lookups lookupsOf(Files& f) {
    Lookups l;
    l.dept = [&f](std::string_view v) { return codeOf(f.dept, &data::QVDRecord::Dept, data::QVDRecord::DeptKey, v); };
    l.assignee = [&f](std::string_view v) {
        return codeOf(f.assign, &data::QVARecord::AssignTo, data::QVARecord::AssignToKey, v);
    };
    l.priority = [&f](std::int64_t p) {
        f.pri.clear(data::Fill::Blank);
        f.pri.rec.Priority = std::int32_t(p);
        // A level exists when the read by PriorityKey succeeds; any read error counts as no such
        // level.
        f.pri.get(data::QVPRecord::PriorityKey);
        return f.pri.errorCode() == 0;
    };
    return l;
}

std::optional<std::int32_t> proposedNumber(Files& f) {
    return data::proposeProblemNumber(f.log, data::kReportNumberStep);
}

Found findProblem(Files& f, std::int64_t number) {
    // Numbers outside 1 to 9999999 are not found, without reading the file.
    if (number < 1 || number > kLastProblemNumber) return Found::NotFound;
    f.log.clear(data::Fill::Blank);
    f.log.rec.Number = std::int32_t(number);
    // On success the problem is the log's current record and sits in its buffer, which
    // updateCurrent then uses.
    f.log.get(data::QVLRecord::NumberKey);
    if (f.log.errorCode() == 0) return Found::Found;
    return f.log.errorCode() == data::kRecordNotFound ? Found::NotFound : Found::Failed;
}

// True when every log field but number and timeOpened has an entry: enough to add a deleted
// problem anew.
bool wholeProblem(const Entries& in) {
    for (const FieldRule& r : rulesOf(Table::Log))
        if (r.name != "number" && r.name != "timeOpened" && !in.count(r.name)) return false;
    return true;
}

Result reportProblem(Files& f, const Entries& given, bool mayChooseNumber) {
    // An empty number asks for the proposed one.
    Entries entries = given;
    // A number of blanks, or an empty one, counts as no number given.
    if (auto it = entries.find("number"); it != entries.end() && it->second.find_first_not_of(' ') == std::string::npos)
        entries.erase(it);
    const bool numberGiven = entries.count("number") != 0;
    if (numberGiven && !mayChooseNumber) {
        Refusal err;
        refuse(err, "number", "a requester's problem is numbered when it is saved");
        return refused(err);
    }
    const Lookups lookups = lookupsOf(f);
    // The proposal last refused as a duplicate; 0 before any.
    std::int32_t refusedNumber = 0;
    for (;;) {
        data::QVLRecord rec;
        if (!numberGiven) {
            const std::optional<std::int32_t> proposed = proposedNumber(f);
            if (!proposed) {
                // No proposal with an error on the log is a failure; without an error, the
                // numbering has run out.
                if (f.log.errorCode() != 0) return failed(f.log);
                Refusal err;
                refuse(err, "number", "the log has no number left");
                return refused(err);
            }
            // Proposed again the number just refused: the number order
            // contradicts its own duplicate check.
            if (*proposed == refusedNumber) return simple(Done::Duplicate);
            rec.Number = *proposed;
        }
        Refusal err;
        // Entries are applied to a fresh record on each pass, on top of the proposed number when
        // none was given.
        if (!applyEntries(Table::Log, Purpose::Report, entries, f.clock.currentYear(), lookups, &rec, err))
            return refused(err);
        rec.OpenDate = f.clock.today();
        rec.CloseDate = 0;
        rec.Status = "O";
        rec.TimeOpened = formatValue(kTimePicture, f.clock.now());
        // The whole record is checked after the service's values are set, which is where required
        // fields the entries left unset are judged.
        if (!checkRecord(Table::Log, Purpose::Report, lookups, &rec, err)) return refused(err);
        f.log.rec = rec;
        Result w = update(f.log, {Operation::Add, 0, {}, f.log.image()});
        w.number = rec.Number;
        // Another station took the proposed number first: the next proposal.
        if (w.done == Done::Duplicate && !numberGiven) {
            refusedNumber = rec.Number;
            continue;
        }
        // A given number already in use becomes a refusal on the number field, while done stays
        // Duplicate.
        if (w.done == Done::Duplicate) refuse(w.refusal, "number", "CREATES DUPLICATE ENTRY");
        return w;
    }
}

Result changeProblem(Files& f, std::int64_t number, const StartedFrom& startedFrom, const Entries& entries) {
    const Lookups lookups = lookupsOf(f);
    const int year = f.clock.currentYear();
    const Found found = findProblem(f, number);
    if (found == Found::Failed) return failed(f.log);
    if (found == Found::NotFound) {
        // Deleted before it could even be read again. The update form adds it
        // anew with the values it holds; so does a change that gives every
        // field. A close, or a change of some fields, has nothing to take the
        // others from: nothing is written.
        if (!wholeProblem(entries)) {
            Result w = simple(Done::NotFound);
            w.text = "no problem " + std::to_string(number) +
                     "; a change adds a deleted problem anew only when it gives every field";
            return w;
        }
        data::QVLRecord rec;
        rec.Number = std::int32_t(number);
        Refusal err;
        Entries time;
        // timeOpened is Kept for Update, so it is applied on its own as Load, where it is Typed,
        // to take the time the entries give.
        if (auto it = entries.find("timeOpened"); it != entries.end()) time.insert(*it);
        if (!applyEntries(Table::Log, Purpose::Update, entries, year, lookups, &rec, err) ||
            !applyEntries(Table::Log, Purpose::Load, time, year, lookups, &rec, err))
            return refused(err);
        f.log.rec = rec;
        Result w = update(f.log, {Operation::Add, 0, {}, f.log.image()});
        // A written re-add is reported as AddedAnew, apart from an ordinary change.
        if (w.done == Done::Written) w.done = Done::AddedAnew;
        w.number = number;
        return w;
    }
    Result w = updateCurrent(f.log, startedFrom, Operation::Change, [&](Refusal& err) {
        // Entries apply to the buffer holding the record just read, so fields not given keep their
        // stored values.
        return applyEntries(Table::Log, Purpose::Update, entries, year, lookups, &f.log.rec, err);
    });
    w.number = number;
    return w;
}

Result closeProblem(Files& f, std::int64_t number, const StartedFrom& startedFrom) {
    const CalendarDate c = calendarDate(f.clock.today());
    char iso[16];
    // Today as YYYY-MM-DD, the form readDate reads without the two-digit year window.
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", c.year, c.month, c.day);
    // Only status and close date are given, so closing a problem that no longer exists writes
    // nothing and returns NotFound.
    return changeProblem(f, number, startedFrom, {{"status", "C"}, {"closeDate", iso}});
}

Result changeRecord(Files& f, Table t, data::RecordNumber record, const data::RecordImage& reference,
                    const data::RecordImage& values) {
    // Writes the caller's values over a record of any table, with no entry rules applied;
    // reference is what the record is expected to hold.
    return update(f.file(t), {Operation::Change, record, reference, values});
}

Result restoreProblem(Files& f, const data::RecordImage& image) {
    f.log.setImage(image);
    Result w = update(f.log, {Operation::Add, 0, {}, f.log.image()});
    // The number reported is read back from the image just placed in the buffer.
    w.number = f.log.rec.Number;
    return w;
}

Result deleteProblem(Files& f, std::int64_t number, const StartedFrom& startedFrom) {
    const Found found = findProblem(f, number);
    if (found != Found::Found) return found == Found::Failed ? failed(f.log) : simple(Done::NotFound);
    // A delete changes nothing in the buffer, so its edit always succeeds and only startedFrom can
    // stop it.
    Result w = updateCurrent(f.log, startedFrom, Operation::Delete, [](Refusal&) { return true; });
    w.number = number;
    return w;
}

namespace {

// Adds a whole record of the table from entries taken for the purpose
// (loaded as given, or typed as a form types them).
Result addWhole(Files& f, Table t, Purpose p, const Entries& entries) {
    data::RecordFile& file = f.file(t);
    // Clears the buffer first so that fields without an entry carry nothing from an earlier
    // record.
    file.clear(data::Fill::Blank);
    void* record = file.buffer();
    const Lookups lookups = lookupsOf(f);
    Refusal err;
    if (!applyEntries(t, p, entries, f.clock.currentYear(), lookups, record, err) ||
        !checkRecord(t, p, lookups, record, err))
        return refused(err);
    Result w = update(file, {Operation::Add, 0, {}, file.image()});
    // Only the log has a problem number; addCodeRow reports the record number instead.
    if (t == Table::Log) w.number = f.log.rec.Number;
    return w;
}

}  // namespace

Result loadRecord(Files& f, Table t, const Entries& entries) { return addWhole(f, t, Purpose::Load, entries); }

Result loadBuffer(Files& f, Table t) {
    data::RecordFile& file = f.file(t);
    const Lookups lookups = lookupsOf(f);
    Refusal err;
    // The record the caller already placed in the buffer is checked as a loaded one, with no
    // entries applied.
    if (!checkRecord(t, Purpose::Load, lookups, file.buffer(), err)) return refused(err);
    Result w = update(file, {Operation::Add, 0, {}, file.image()});
    if (t == Table::Log) w.number = f.log.rec.Number;
    return w;
}

Found findCodeRow(Files& f, Table t, std::int64_t id) {
    data::RecordFile& file = f.file(t);
    // An id is a record number of the table; ids outside 1 to 0xFFFFFFFF are not found, without a
    // read.
    if (id < 1 || id > 0xFFFFFFFFll) return Found::NotFound;
    file.get(data::RecordNumber(id));
    if (file.errorCode() == 0) return Found::Found;
    // A record that is absent or not available reads as NotFound; any other error is Failed.
    return file.errorCode() == data::kRecordNotFound || file.errorCode() == data::kRecordNotAvailable
               ? Found::NotFound
               : Found::Failed;
}

Result addCodeRow(Files& f, Table t, const Entries& entries) {
    // Typed as the table's form takes it.
    Result w = addWhole(f, t, Purpose::Update, entries);
    // A code row is known by its record number, so that is the number returned.
    w.number = w.record;
    return w;
}

Result changeCodeRow(Files& f, Table t, std::int64_t id, const StartedFrom& startedFrom, const Entries& entries) {
    const Found found = findCodeRow(f, t, id);
    data::RecordFile& file = f.file(t);
    if (found != Found::Found) return found == Found::Failed ? failed(file) : simple(Done::NotFound);
    const Lookups lookups = lookupsOf(f);
    const int year = f.clock.currentYear();
    Result w = updateCurrent(file, startedFrom, Operation::Change, [&](Refusal& err) {
        // Both the entries and the whole row are checked inside the edit, so either refusal
        // restores the row as read.
        return applyEntries(t, Purpose::Update, entries, year, lookups, file.buffer(), err) &&
               checkRecord(t, Purpose::Update, lookups, file.buffer(), err);
    });
    w.number = id;
    return w;
}

Result deleteCodeRow(Files& f, Table t, std::int64_t id, const StartedFrom& startedFrom) {
    const Found found = findCodeRow(f, t, id);
    data::RecordFile& file = f.file(t);
    if (found != Found::Found) return found == Found::Failed ? failed(file) : simple(Done::NotFound);
    Result w = updateCurrent(file, startedFrom, Operation::Delete, [](Refusal&) { return true; });
    w.number = id;
    return w;
}

// The tables whose rows can be left reserved, each with the field that holds the reserved number.
std::vector<ReservedTable> reservedTables() { return {{Table::Log, "Number"}, {Table::Pri, "Priority"}}; }

std::vector<data::LeftReservation> leftReservations(Files& f, Table t) {
    // A table not listed has no reservations and gives an empty list.
    for (const ReservedTable& r : reservedTables())
        if (r.table == t) return data::leftReservations(f.file(t), f.file(t).buffer(), r.field);
    return {};
}

Result dropReservation(Files& f, Table t, const data::LeftReservation& left) {
    for (const ReservedTable& r : reservedTables())
        if (r.table == t) {
            Result w = outcomeOf(data::removeLeftReservation(f.file(t), f.file(t).buffer(), r.field, left));
            w.number = left.number;
            return w;
        }
    return simple(Done::NotFound);
}

}  // namespace qv::problems
