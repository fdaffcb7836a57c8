// The problem service: the one way the web station, `qvtool import`,
// `qvtool drop-reserved` and the demo loader add, change, close and delete
// problems and code-table rows. Above the data layer, below every front end.
//
// Every write is checked by the field rules (problems/rules.h, through
// problems/entries.h) and then goes through the record-update service
// (data/record_update.h), whose typed outcome comes back as a Result: what
// was written, another station's version, a duplicate, a refusal naming its
// field, a failure with its text, or an outcome not known. Nothing is
// written any other way, and nothing here ends the process or shows
// anything. New problems are numbered here (data/numbering.h): a report
// without a number gets the proposal, and the next one when another station
// took it meanwhile.
//
// The service keeps no state: each call works on the files it is given (a
// station's own open files and buffers), so each thread of a server calls it
// with its own.
//
//   problems::Files files{st.log, st.dept, st.pri, st.assign, st.clock};
//   problems::Result r = problems::reportProblem(files, {{"description", "printer jams"}, {"dept", "Audit"},
//                                                        {"priority", "3"}, {"assignTo", "LEE"}}, false);
//   if (r.done == problems::Done::Refused) show(r.refusal.text);   // "dept: not in the department table"
//   r = problems::changeProblem(files, 1020, [&](const data::RecordImage& i) { return i == shown; },
//                               {{"status", "C"}});
//   if (r.done == problems::Done::Conflict) show(r.image);          // their version
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "data/record_file.h"
#include "data/reservations.h"
#include "problems/entries.h"
#include "problems/rules.h"

namespace qv::problems {

// The four open files (shared, with their record buffers) and the clock a
// call works with.
struct Files {
    data::QvLogFile& log;
    data::QvDeptFile& dept;
    data::QvPriFile& pri;
    data::QvAssignFile& assign;
    const Clock& clock;

    data::RecordFile& file(Table t);
};

// Look-ups into the files' code tables (they move the tables' positions
// and buffers).
Lookups lookupsOf(Files& f);

enum class Done : std::uint8_t {
    Written,         // `image` is in the file as record `record`
    AddedAnew,       // another station had deleted it; the change was added anew
    AlreadyDeleted,  // a delete found the record gone
    Conflict,        // CHANGED BY ANOTHER STATION: `image` is their version, nothing written
    Duplicate,       // CREATES DUPLICATE ENTRY: nothing written
    NotFound,        // nothing to change or delete (`text` says so)
    Refused,         // an entry broke a rule (`refusal`): nothing written
    Failed,          // the files failed (`code`, `text`): nothing written
    Unknown,         // the files failed midway and the change could not be taken back: it may be written
};

struct Result {
    Done done = Done::Failed;
    data::RecordImage image;
    data::RecordNumber record = 0;
    // The problem's number (a code-table row's id): what was written, or
    // what an outcome not known concerns.
    std::int64_t number = 0;
    int code = 0;
    std::string text;
    Refusal refusal;
    // Failed, Unknown: the record operation's result behind it (a failure
    // of the files names its file and the system's error: cause.fault()).
    data::Result cause;

    bool written() const { return done == Done::Written || done == Done::AddedAnew; }
};

// Whether the record read now is the very image the person started from
// (the terminal compares images, the web a digest of the image it showed).
using StartedFrom = std::function<bool(const data::RecordImage&)>;

// ---- numbering

// The number a report saved now would get: the highest + 100, or the next
// free number that fits. Empty when the log has no number left (the log's
// errorCode() 0) or the read failed (its error).
std::optional<std::int32_t> proposedNumber(Files& f);

// Reads problem `number` into the log's buffer (the log's current record).
// Found, NotFound (or a number outside the field), or Failed.
enum class Found : std::uint8_t { Found, NotFound, Failed };
Found findProblem(Files& f, std::int64_t number);

// ---- the problem log

// Report a Problem. The number given is taken only when `mayChooseNumber`
// (staff; refused otherwise), with the duplicate check; with none, the
// proposal, and the next one when another station took it first. The
// department, priority level and assignee are chosen from their tables;
// open date today, status "O", the time opened now.
Result reportProblem(Files& f, const Entries& entries, bool mayChooseNumber);

// A change of problem `number` from the image the person started from, the
// entries checked as Update LOG takes them. A problem deleted meanwhile is
// added anew only when the entries give every field (wholeProblem).
Result changeProblem(Files& f, std::int64_t number, const StartedFrom& startedFrom, const Entries& entries);
// Close: status "C" and today's close date, as a change.
Result closeProblem(Files& f, std::int64_t number, const StartedFrom& startedFrom);
Result deleteProblem(Files& f, std::int64_t number, const StartedFrom& startedFrom);

// Puts a deleted problem back exactly as it was stored (its image as the
// history kept it), through the record-update service: an add, refused as a
// duplicate when its number is taken. Not checked by the rules: it is what
// was in the log, not a new entry.
Result restoreProblem(Files& f, const data::RecordImage& image);

// Whether the entries give every field of a problem but its number and its
// time opened, as the change form sends them.
bool wholeProblem(const Entries& in);

// Writes `values` over record `record` of the table, started from
// `reference`, through the record-update service: for a change whose values
// were checked already (a change merged with another station's, its fields
// the person's checked entries and the other station's stored values).
Result changeRecord(Files& f, Table t, data::RecordNumber record, const data::RecordImage& reference,
                    const data::RecordImage& values);

// ---- whole records loaded: `qvtool import`, the demo loader

// Adds a record of the table from entries naming every field it has (a
// field left out is blank). The problem log's rows are new problems
// (Purpose::Load); a code table's rows follow its form. Written, Refused,
// Duplicate, Failed or Unknown.
Result loadRecord(Files& f, Table t, const Entries& entries);
// The same for the record the caller has put in the table's buffer
// (`files.log.rec`, ...), checked by the same rules.
Result loadBuffer(Files& f, Table t);

// ---- the code tables: rows by record number (`id`)

Result addCodeRow(Files& f, Table t, const Entries& entries);
Result changeCodeRow(Files& f, Table t, std::int64_t id, const StartedFrom& startedFrom, const Entries& entries);
Result deleteCodeRow(Files& f, Table t, std::int64_t id, const StartedFrom& startedFrom);
// Reads row `id` into the table's buffer.
Found findCodeRow(Files& f, Table t, std::int64_t id);

// ---- reservations left behind

// The tables whose new records are reserved (a problem's number, a
// priority level) with the field reserved.
struct ReservedTable {
    Table table;
    std::string_view field;
};
std::vector<ReservedTable> reservedTables();

// The reservations of the table that no running station is filling; a read
// failure ends the list (the file's error tells it).
std::vector<data::LeftReservation> leftReservations(Files& f, Table t);
// Removes one (data/reservations.h): Written when removed; Conflict when a
// station took it up meanwhile, AlreadyDeleted when it is gone.
Result dropReservation(Files& f, Table t, const data::LeftReservation& left);

}  // namespace qv::problems
