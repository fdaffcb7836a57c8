/*
 * Finds and removes records that hold nothing but a reserved number in one decimal field.
 * leftReservations reads every slot through the record file and compares each image with an image
 * built blank but for the number just read. It keeps only the matches that reservedElsewhere does
 * not claim. removeLeftReservation hands that same blank image to updateRecord as the reference of
 * a delete. Both build the image with blankBut, which restores the caller's buffer afterwards.
 */
#include "data/reservations.h"

#include "data/record_codec.h"

namespace qv::data {
namespace {

// The image of a record blank but for `field`, which holds `number`; the
// record buffer is left as it was.
RecordImage blankBut(RecordFile& file, void* buffer, const FieldDecl& field, std::int64_t number) {
    // The buffer is saved first because clear and setFieldNumber write into the same buffer that
    // holds the record just read.
    const RecordImage kept = file.image();
    file.clear(Fill::Blank);
    setFieldNumber(field, buffer, number);
    RecordImage blank = file.image();
    file.setImage(kept);
    return blank;
}

// Returns null when the name is unknown and also when the field is not DECIMAL, so a text field
// never yields reservations.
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
        // Any other read error stops the list, and the error stays on the file for the caller.
        if (file.errorCode() != 0) break;
        const RecordImage read = file.image();
        const std::int64_t number = fieldNumber(*fd, buffer);
        // The number is taken from the record itself. A record holding 42 with every other field
        // blank matches the image built for 42; one with a description filled in does not.
        if (read == blankBut(file, buffer, *fd, number) && !file.reservedElsewhere(n))
            left.push_back({n, number});
    }
    return left;
}

UpdateResult removeLeftReservation(RecordFile& file, void* buffer, std::string_view field,
                                   const LeftReservation& left) {
    const FieldDecl* fd = decimalField(file, field);
    if (!fd) {
        UpdateResult r;
        r.outcome = Outcome::Failed;
        r.code = kRecordNotAvailable;
        r.text = std::string(errorText(kRecordNotAvailable));
        return r;
    }
    // The reference is rebuilt from left.number. Any change made since the list was taken makes
    // the delete come back refused.
    return updateRecord(file, {.operation = Operation::Delete,
                               .record = left.record,
                               .reference = blankBut(file, buffer, *fd, left.number),
                               .unlessReservedElsewhere = true});
}

}  // namespace qv::data
