// Reservation marks: a record added to reserve its number stays marked as
// being filled in by the station that added it, by a lock that goes with
// that station however it ends, so that a reserved record nobody is filling
// any more can be told from one a running station is filling.
#include "data/file_engine.h"
#include "data/record_file_guard.h"

namespace qv::data {

void RecordFile::endReservation() {
    const RecordNumber n = reserved_;
    reserved_ = 0;
    if (n == 0 || !engine_->isOpen()) return;
    try {
        engine_->unmarkReserved(n);
    } catch (const StoreFailure&) {
        // Unlocking a lock that is there does not fail; the close drops it anyway.
    }
}

void RecordFile::markReserved() {
    if (reserved_ == 0 || !engine_->isOpen()) return;
    try {
        if (!engine_->markReserved(reserved_)) reserved_ = 0;
    } catch (const StoreFailure&) {
        reserved_ = 0;
    }
}

bool RecordFile::reservedElsewhere(RecordNumber n) {
    if (!requireOpen()) return false;
    bool marked = false;
    guarded([&] {
        marked = engine_->reservedByOther(n);
        setOk();
    });
    return marked;
}

}  // namespace qv::data
