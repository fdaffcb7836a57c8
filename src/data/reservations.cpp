#include "data/reservations.h"

#include "data/record_codec.h"

namespace qv::data {
namespace {

// Whether the record in the buffer is blank but for the field; the buffer
// is left as it was.
bool blankButFor(RecordFile& file, void* buffer, const FieldDecl& field) {
    const RecordImage read = file.image();
    const std::int64_t number = fieldNumber(field, buffer);
    file.clear(Fill::Blank);
    setFieldNumber(field, buffer, number);
    const bool blank = file.image() == read;
    file.setImage(read);
    return blank;
}

const FieldDecl* decimalField(const RecordFile& file, std::string_view name) {
    const int i = findField(file.decl(), name);
    if (i < 0) return nullptr;
    const FieldDecl& fd = file.decl().fields[std::size_t(i)];
    return fd.type == FieldType::Decimal ? &fd : nullptr;
}

}  // namespace

std::vector<LeftReservation> leftReservations(RecordFile& file, void* buffer, std::string_view field) {
    std::vector<LeftReservation> left;
    const FieldDecl* fd = decimalField(file, field);
    if (!fd) return left;
    const RecordNumber slots = file.slotCount();
    for (RecordNumber n = 1; n <= slots && file.errorCode() == 0; ++n) {
        file.get(n);
        if (file.errorCode() == kRecordNotFound) {
            file.clear();  // a deleted slot: nothing read
            continue;
        }
        if (file.errorCode() != 0) break;
        if (blankButFor(file, buffer, *fd) && !file.reservedElsewhere(n))
            left.push_back({n, fieldNumber(*fd, buffer)});
    }
    return left;
}

UpdateResult removeLeftReservation(RecordFile& file, void* buffer, std::string_view field,
                                   const LeftReservation& left) {
    const FieldDecl* fd = decimalField(file, field);
    if (!fd) return {.outcome = Outcome::Failed, .code = kRecordNotAvailable};
    const RecordImage kept = file.image();
    file.clear(Fill::Blank);
    setFieldNumber(*fd, buffer, left.number);
    const RecordImage blank = file.image();
    file.setImage(kept);
    return updateRecord(file, {.operation = Operation::Delete,
                               .record = left.record,
                               .reference = blank,
                               .unlessReservedElsewhere = true});
}

}  // namespace qv::data
