// New numbers: the highest plus a step, or the next free number that fits.
#include "data/numbering.h"

#include <algorithm>

namespace qv::data {

namespace {

// A read that found a record, or found none because there is none there.
bool nothingThere(const RecordFile& file) {
    const int code = file.errorCode();
    return code == kOk || code == kRecordNotAvailable || code == kRecordNotFound;
}

// A read that failed: no number, the buffer blank and the file's error kept.
std::optional<std::int64_t> failed(RecordFile& file, void* record) {
    clearRecord(file.decl(), record, Fill::Blank);
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> proposeNumber(RecordFile& file, Key key, void* record, std::int64_t step) {
    const FileDecl& fd = file.decl();
    const FieldDecl& field = fd.keyField(std::size_t(key.number - 1));
    const std::int64_t limit = decimalLimit(field);
    // The highest number: the key's order read backwards once from its end.
    clearRecord(fd, record, Fill::Highest);
    file.set(key);
    file.previous();
    if (!nothingThere(file)) return failed(file, record);
    const bool empty = file.errorCode() != 0;
    const std::int64_t highest = empty ? 0 : fieldNumber(field, record);
    std::optional<std::int64_t> found;
    if (highest + step <= limit) {
        // Everything at or below the highest is below 1 when this is: 1 is free.
        found = std::max<std::int64_t>(highest + step, 1);
    } else if (highest < limit) {
        found = std::max<std::int64_t>(highest + 1, 1);
    } else {
        // The highest is the field's largest: walk down the order to the
        // first gap. `taken` is the lowest number seen so far; the walk is
        // bounded by the file's records, so a key order that contradicts
        // itself ends it too.
        std::int64_t taken = highest;
        for (std::uint32_t left = file.recordCount(); taken > 1 && left > 0; --left) {
            file.previous();
            if (!nothingThere(file)) return failed(file, record);
            if (file.errorCode() != 0) break;
            const std::int64_t n = fieldNumber(field, record);
            if (n < taken - 1) break;
            taken = std::min(taken, n);
        }
        if (taken > 1) found = taken - 1;
    }
    file.clear();
    return found;
}

std::optional<std::int32_t> proposeProblemNumber(QvLogFile& log, std::int64_t step) {
    std::optional<std::int64_t> n = proposeNumber(log, QVLRecord::NumberKey, &log.rec, step);
    if (!n) return std::nullopt;
    return std::int32_t(*n);
}

}  // namespace qv::data
