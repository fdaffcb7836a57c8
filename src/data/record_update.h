// The record-update service: the one way every front end adds, changes or
// deletes a record that a person edited, under the multi-station protocol.
//
// What it guarantees: a change or delete is written only over exactly the
// record (and memo) the person started from. It holds the record, reads it
// again and compares record and memo byte for byte with the reference image;
// when another station changed it meanwhile nothing is written and the other
// version comes back. Nothing is ever left held after a call, whatever the
// outcome, and a refused or failed call writes nothing: a full disk refuses
// the change before its first write, and a write that fails midway has what
// was written taken back. Only when taking back fails too is the outcome
// not known (Unknown): never "failed" for a change that may be in the files.
// An add never overwrites: a key value another station took first comes back
// as a duplicate. A change to the very values read writes nothing while the
// record is still as read, and comes back as written. Every failure comes
// back as the call's outcome, with the file's code, text and system error
// (the Result it carries); nothing ends the program. A write the system
// refuses (no space, an I/O error) is told here only; any other failure of
// the files (a damaged file) also stays as the file's fault
// (RecordFile::takeFault) like every operation's.
//
// It has no screen and keeps no state: it works on the record file (with its
// record buffer) it is given, so each thread of a server calls it with its
// own record files and buffers. The file must be open.
//
//   data::UpdateResult r = data::updateRecord(file, {.operation = data::Operation::Change,
//                                                    .record = pointer, .reference = shown,
//                                                    .values = edited});
//   if (r.outcome == data::Outcome::ChangedByAnother) show(r.image);
#pragma once

#include <cstdint>
#include <string>

#include "data/record_file.h"

namespace qv::data {

enum class Operation : std::uint8_t {
    Add,               // adds `values` as a new record
    Change,            // rewrites record `record`, started from `reference`, with `values`
    Delete,            // deletes record `record`, started from `reference`
    // Completes a record the caller added to reserve its key (still as it
    // was added: `reference`): a change, which the person sees as an add.
    CompleteReserved,
};

enum class Outcome : std::uint8_t {
    // Written: `image` is now in the file as record `record`, which is the
    // file's current record; the buffer holds it.
    Written,
    // Another station changed the record since `reference` was read: nothing
    // written. `image` is their version (also in the buffer, and the file's
    // current record); a later call starts from it.
    ChangedByAnother,
    // Another station deleted the record meanwhile. A change (or completion)
    // was added anew with `values`: `image` and `record` as for Written. A
    // delete was already done: nothing written, the buffer as it was, no
    // current record.
    DeletedMeanwhile,
    // The add, change or re-add would give a key that allows no duplicates
    // a value another record has: nothing written; `code` 40 and its text;
    // the buffer holds `values`.
    DuplicateKey,
    // The file reported another error (`code`, `text`): nothing written; the
    // buffer holds `values` (a delete's buffer as it was). A write the system refused is error 90 with a
    // text naming the file and the system's error ("QVLOG.DAT: No space
    // left on device"), and the other stations go on.
    Failed,
    // A write failed after the change had begun and taking back what it
    // had written failed too: the change may be in the files or not (the
    // next operation of any station repairs the file to one or the other;
    // `qvtool check` says which). `code` and `text` as for Failed; `record`
    // the record's number where known; the buffer holds `values` (a
    // delete's buffer as it was).
    Unknown,
    // The read with hold waited for another station's hold and the file's
    // hold-wait hook ended the wait (the operator chose to end the program):
    // nothing written; `code` 92; the buffer holds `values` (a delete's
    // buffer as it was).
    WaitEnded,
};

struct UpdateRequest {
    Operation operation = Operation::Change;
    // Change, Delete, CompleteReserved: the record's number as read.
    RecordNumber record = 0;
    // Change, Delete, CompleteReserved: the image (record and memo) as it
    // was read, before any edit (RecordFile::image()).
    RecordImage reference{};
    // Add, Change, CompleteReserved: the new record and memo. Ignored for a
    // delete.
    RecordImage values{};
    // Delete: a record a station reserved and left behind. A station that
    // still marks it as its reservation is filling it in: that counts as a
    // change by another station, checked while the record is held.
    bool unlessReservedElsewhere = false;
};

// The typed outcome with the file's Result: `code` and `text` (and for a
// failure of the files `osError` and `file`) as the outcomes above say; 0
// and "" when written.
struct UpdateResult : Result {
    Outcome outcome = Outcome::Failed;
    RecordImage image{};
    RecordNumber record = 0;

    // The person's request is carried out (written, or a delete found done).
    bool done() const { return outcome == Outcome::Written || outcome == Outcome::DeletedMeanwhile; }
};

UpdateResult updateRecord(RecordFile& file, const UpdateRequest& request);

}  // namespace qv::data
