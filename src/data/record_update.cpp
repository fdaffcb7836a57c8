// The record-update service: hold, read again, compare, write.
#include "data/record_update.h"

#include <cstring>
#include <utility>

namespace qv::data {
namespace {

// The outcome of a call that the file refused or failed: its result, with a
// write the system refused told as the failed file and the system's error
// ("QVLOG.DAT: No space left on device").
UpdateResult failure(const RecordFile& file, Outcome outcome) {
    UpdateResult r;
    static_cast<Result&>(r) = file.result();
    r.outcome = outcome;
    if (r.code == kDiskError && r.osError != 0) r.text = r.file + ": " + std::strerror(r.osError);
    return r;
}

UpdateResult with(Outcome outcome, RecordImage image = {}, RecordNumber record = 0) {
    UpdateResult r;
    r.outcome = outcome;
    r.image = std::move(image);
    r.record = record;
    return r;
}

class Update {
public:
    Update(RecordFile& file, const UpdateRequest& request)
        : file_(file), request_(request), faultBefore_(file.fault().has_value()) {}

    UpdateResult run() {
        UpdateResult r = request_.operation == Operation::Add ? add() : rewrite();
        // A write the system refused (the change's, or the release's after
        // it) is this call's answer only: it is taken off the file's faults,
        // which keep every other failure of the files (a damaged file) for
        // the front end that looks there.
        if (!faultBefore_ && file_.fault() && file_.fault()->code == kDiskError) file_.takeFault();
        return r;
    }

private:
    UpdateResult add() {
        file_.setImage(request_.values);
        file_.add();
        return written();
    }

    // A change or delete: the record held and read again must still be the
    // reference image.
    UpdateResult rewrite() {
        const bool deleting = request_.operation == Operation::Delete;
        const RecordImage before = file_.image();
        if (request_.operation == Operation::Change && request_.values == request_.reference) {
            // A change that changes nothing writes nothing (no hold, no
            // history entry) while the record is still as it was read; one
            // changed or deleted meanwhile goes the way every change goes.
            file_.get(request_.record);
            if (file_.errorCode() == kOk && file_.image() == request_.reference)
                return with(Outcome::Written, file_.image(), file_.pointer());
        }
        file_.hold();
        file_.get(request_.record);
        const int code = file_.errorCode();
        if (code == kRecordNotFound) {
            file_.release();
            if (deleting) {
                file_.setImage(before);
                file_.get(RecordNumber(0));
                return with(Outcome::DeletedMeanwhile);
            }
            // Gone meanwhile: the person's values are added anew.
            UpdateResult r = add();
            if (r.outcome == Outcome::Written) r.outcome = Outcome::DeletedMeanwhile;
            return r;
        }
        if (code != kOk) {
            UpdateResult r = failure(file_, code == kEndedWhileWaiting ? Outcome::WaitEnded : Outcome::Failed);
            file_.release();
            file_.setImage(deleting ? before : request_.values);
            return r;
        }
        if (file_.image() != request_.reference ||
            (request_.unlessReservedElsewhere && file_.reservedElsewhere(request_.record))) {
            file_.release();
            return with(Outcome::ChangedByAnother, file_.image(), file_.pointer());
        }
        if (deleting) {
            file_.remove();
            if (file_.errorCode() != kOk) return refused(before);
            return with(Outcome::Written, {}, request_.record);
        }
        file_.setImage(request_.values);
        file_.put();
        return written();
    }

    // After the file operation: written, or refused with the hold released
    // and the buffer as the caller gave it.
    UpdateResult written() {
        if (file_.errorCode() != kOk) return refused(request_.values);
        return with(Outcome::Written, file_.image(), file_.pointer());
    }

    UpdateResult refused(const RecordImage& buffer) {
        const int code = file_.errorCode();
        const bool unknown = file_.mayHaveLanded();
        UpdateResult r = failure(file_,
                                 unknown                 ? Outcome::Unknown
                                 : code == kDuplicateKey ? Outcome::DuplicateKey
                                                         : Outcome::Failed);
        if (unknown) r.record = file_.mayHaveLandedAt();
        file_.release();
        file_.setImage(buffer);
        return r;
    }

    RecordFile& file_;
    const UpdateRequest& request_;
    const bool faultBefore_;  // the file kept a failure before this call
};

}  // namespace

UpdateResult updateRecord(RecordFile& file, const UpdateRequest& request) { return Update(file, request).run(); }

}  // namespace qv::data
