// The record-update service: hold, read again, compare, write.
#include "data/record_update.h"

#include <cstring>
#include <optional>
#include <utility>

namespace qv::data {
namespace {

// For the length of one call, a write the system refuses comes back to the
// caller instead of going to the file's fatal handler; other failures (a
// damaged file) still go there. The dump file keeps the report either way.
class WriteFailuresReturn {
public:
    explicit WriteFailuresReturn(RecordFile& f) : file_(f), saved_(f.fatalHandler()) {
        file_.setFatalHandler([this](const FatalReport& r) {
            if (r.code != kDiskError) {
                if (saved_) saved_(r);
                return;
            }
            if (!report_) report_ = r;
        });
    }
    ~WriteFailuresReturn() { file_.setFatalHandler(std::move(saved_)); }
    WriteFailuresReturn(const WriteFailuresReturn&) = delete;
    WriteFailuresReturn& operator=(const WriteFailuresReturn&) = delete;

    // The text for the person: the failed file and the system's error.
    std::string text() const {
        if (!report_) return file_.error();
        if (report_->osError != 0) return report_->file + ": " + std::strerror(report_->osError);
        return report_->message;
    }

private:
    RecordFile& file_;
    FatalHandler saved_;
    std::optional<FatalReport> report_;
};

class Update {
public:
    Update(RecordFile& file, const UpdateRequest& request) : file_(file), request_(request), failures_(file) {}

    UpdateResult run() {
        switch (request_.operation) {
            case Operation::Add: return add();
            case Operation::Change:
            case Operation::CompleteReserved:
            case Operation::Delete: return rewrite();
        }
        return add();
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
                return {.outcome = Outcome::Written, .image = file_.image(), .record = file_.pointer()};
        }
        file_.hold();
        file_.get(request_.record);
        const int code = file_.errorCode();
        if (code == kRecordNotFound) {
            file_.release();
            if (deleting) {
                file_.setImage(before);
                file_.get(RecordNumber(0));
                return {.outcome = Outcome::DeletedMeanwhile};
            }
            // Gone meanwhile: the person's values are added anew.
            UpdateResult r = add();
            if (r.outcome == Outcome::Written) r.outcome = Outcome::DeletedMeanwhile;
            return r;
        }
        if (code != kOk) {
            const std::string text = failures_.text();
            file_.release();
            file_.setImage(deleting ? before : request_.values);
            return {.outcome = code == kEndedWhileWaiting ? Outcome::WaitEnded : Outcome::Failed,
                    .code = code, .text = text};
        }
        if (file_.image() != request_.reference ||
            (request_.unlessReservedElsewhere && file_.reservedElsewhere(request_.record))) {
            file_.release();
            return {.outcome = Outcome::ChangedByAnother, .image = file_.image(), .record = file_.pointer()};
        }
        if (deleting) {
            file_.remove();
            if (file_.errorCode() != kOk) return refused(before);
            return {.outcome = Outcome::Written, .record = request_.record};
        }
        file_.setImage(request_.values);
        file_.put();
        return written();
    }

    // After the file operation: written, or refused with the hold released
    // and the buffer as the caller gave it.
    UpdateResult written() {
        if (file_.errorCode() != kOk) return refused(request_.values);
        return {.outcome = Outcome::Written, .image = file_.image(), .record = file_.pointer()};
    }

    UpdateResult refused(const RecordImage& buffer) {
        const int code = file_.errorCode();
        const std::string text = code == kDuplicateKey ? file_.error() : failures_.text();
        const bool unknown = file_.mayHaveLanded();
        const RecordNumber at = file_.mayHaveLandedAt();
        file_.release();
        file_.setImage(buffer);
        if (unknown) return {.outcome = Outcome::Unknown, .record = at, .code = code, .text = text};
        return {.outcome = code == kDuplicateKey ? Outcome::DuplicateKey : Outcome::Failed, .code = code,
                .text = text};
    }

    RecordFile& file_;
    const UpdateRequest& request_;
    WriteFailuresReturn failures_;
};

}  // namespace

UpdateResult updateRecord(RecordFile& file, const UpdateRequest& request) { return Update(file, request).run(); }

}  // namespace qv::data
