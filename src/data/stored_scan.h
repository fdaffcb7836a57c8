// Every active record of a data file in slot order, read straight from the
// mapped data and memo files without the header lock, so that no station
// waits for the scan: a record changed while it is read may come out half
// old, half new. A caller that must see whole versions reads through the
// record-file services instead; the word index takes every change made since
// its scan began from the history anyway.
//
//   scanStoredRecords(folder, QVLRecord::decl(),
//                     [&](const std::uint8_t* record, const std::uint8_t* memo) { ... });
//
// `record` is the record's stored bytes (decodeRecord reads them), `memo`
// its memo text of the declaration's length, blank where the chain ends or
// a byte is zero (for a file without a memo, nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "data/declarations.h"

namespace qv::data {

using StoredRecord = std::function<void(const std::uint8_t* record, const std::uint8_t* memo)>;

// False when the file cannot be read: missing, a header of another slot
// length, or cut short while it was read (the records before were handed
// over).
bool scanStoredRecords(const std::string& folder, const FileDecl& d, const StoredRecord& each);

// One field of a record as the scan hands it over, without decoding the
// rest: a decimal or a date (0 where the stored value is no number), or a
// string field's text, its whole width.
std::int64_t storedNumber(const FieldDecl& fd, const std::uint8_t* record);
std::string_view storedText(const FieldDecl& fd, const std::uint8_t* record);

}  // namespace qv::data
