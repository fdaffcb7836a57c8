// Data files (NAME.DAT). In order: the 85-byte header, one 27-byte field
// descriptor per field, one key descriptor per key, then the record slots
// from the data offset on. Integers are little-endian.
//
// Header:
//
//   offset size  content
//   0      2     signature 0x3351 ("Q" "3")
//   2      2     attribute bits: 0x02 encrypted, 0x04, 0x08 has a memo,
//                0x10 must not be opened, 0x20 reuses deleted records, 0x40 declared
//   4      1     number of keys
//   5      4     number of record slots: the highest record number ever written
//   9      4     number of deleted records
//   13     2     number of fields
//   15     2     number of pictures
//   17     2     number of arrays
//   19     2     slot length: record length + 5
//   21     4     data offset: file offset of record 1
//   25     4     last active record (0: none)
//   29     4     first active record (0: none)
//   33     4     first deleted record: head of the deleted chain (0: none)
//   37     12    record name, space-filled ("RECORD")
//   49     12    second name, space-filled ("QVPROB")
//   61     3     field prefix ("QVL")
//   64     3     record prefix (spaces)
//   67     2     memo length (1216 for QVLOG, else 0)
//   69     2     change counter, bits 0-14; bit 15 set while a station changes
//                the file (see record_file_write.cpp)
//   71     4     zero
//   75     4     time of the last change (hundredths since midnight + 1)
//   79     4     date of the last change (day number)
//   83     2     header check value of an encrypted file; 0
//
// Field descriptor (27 bytes; nothing reads them back):
//
//   0  1   type: 1 decimal, 2 string, 3 date (decimal holding a day number)
//   1  16  field name, upper case, space-filled
//   17 2   offset in the record
//   19 2   stored length
//   21 1   digits of a decimal
//   22 5   zero
//
// Key descriptor: 19 bytes, then 6 per component:
//
//   0  1   number of components
//   1  16  key name, upper case, space-filled (not interpreted)
//   17 1   key attributes (0x10 duplicates, 0x20 ignores case, 0x40 blanks indexed)
//   18 1   key length
//   component: 2 field number (from 1), 2 offset in the record, 1 length, 1 zero
//
// Record slot n (from 1) at data offset + (n - 1) x slot length:
//
//   0  1   status: 0x01 written by add, 0x04 rewritten, 0x10 deleted, 0x40 held
//   1  4   deleted slot: next deleted record (0: end of the chain);
//          active slot of a file with a memo: first memo block (0: no memo)
//   5  ... the record as declared
#include "data/data_store.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "data/errors.h"
#include "data/record_codec.h"

namespace qv::data {

bool DataHeader::operator==(const DataHeader& o) const {
    return std::memcmp(raw, o.raw, kHeaderSize) == 0;
}

void nextStamp(const DataHeader& h, std::int32_t today, std::int32_t now, std::int32_t& date,
               std::int32_t& time) {
    date = today;
    time = now;
    std::int32_t oldDate = h.stampDate(), oldTime = h.stampTime();
    bool oldValid = oldDate >= 4 && oldDate <= 109211 && oldTime >= 1 && oldTime <= 8640000;
    if (!oldValid) return;
    if (today > oldDate || (today == oldDate && now > oldTime)) return;
    date = oldDate;
    time = oldTime + 1;
    if (time > 8640000) {
        if (date < 109211) {
            ++date;
            time = 1;
        } else {
            time = 8640000;
        }
    }
}

namespace {

void putText(std::uint8_t* p, std::string_view s, std::size_t width) {
    std::memset(p, ' ', width);
    for (std::size_t i = 0; i < s.size() && i < width; ++i) p[i] = upperCase(std::uint8_t(s[i]));
}

std::size_t keyDescSize(const FileDecl&) { return kKeyDescSize + kComponentSize; }

}  // namespace

std::vector<std::uint8_t> newDataFileHead(const FileDecl& d) {
    std::size_t dataOffset = kHeaderSize + kFieldDescSize * d.fields.size() +
                             keyDescSize(d) * d.keys.size();
    std::vector<std::uint8_t> b(dataOffset, 0);
    std::uint8_t* h = b.data();
    put16(h, kDataSignature);
    put16(h + 2, d.attributes);
    h[4] = std::uint8_t(d.keys.size());
    put16(h + 13, std::uint16_t(d.fields.size()));
    put16(h + 15, d.pictures);
    put16(h + 17, 0);
    put16(h + 19, d.slotLength());
    put32(h + 21, std::uint32_t(dataOffset));
    std::memcpy(h + 37, "RECORD      ", 12);
    std::memcpy(h + 49, "QVPROB      ", 12);
    std::memcpy(h + 61, d.prefix.data(), 3);
    std::memcpy(h + 64, "   ", 3);
    put16(h + 67, d.memoLength);
    std::uint8_t* p = h + kHeaderSize;
    for (const FieldDecl& f : d.fields) {
        p[0] = f.type == FieldType::Decimal ? 1 : f.type == FieldType::String ? 2 : 3;
        putText(p + 1, f.name, 16);
        put16(p + 17, f.offset);
        put16(p + 19, f.size);
        p[21] = std::uint8_t(f.digits);
        p += kFieldDescSize;
    }
    for (std::size_t k = 0; k < d.keys.size(); ++k) {
        const KeyDecl& kd = d.keys[k];
        p[0] = 1;
        putText(p + 1, kd.name, 16);
        p[17] = kd.attributes;
        p[18] = std::uint8_t(d.keyLength(k));
        put16(p + 19, std::uint16_t(kd.field + 1));
        put16(p + 21, d.fields[kd.field].offset);
        p[23] = std::uint8_t(d.fields[kd.field].size);
        p += keyDescSize(d);
    }
    return b;
}

std::vector<std::uint8_t> readDataHead(const OsFile& f) {
    std::vector<std::uint8_t> b(kHeaderSize);
    b.resize(f.readSome(b.data(), kHeaderSize, 0));
    if (b.size() < kHeaderSize) return b;
    std::uint32_t off = get32(b.data() + 21);
    if (off > kHeaderSize && off < (1u << 20)) {
        b.resize(off);
        b.resize(kHeaderSize + f.readSome(b.data() + kHeaderSize, off - kHeaderSize, kHeaderSize));
    }
    return b;
}

int checkDataHead(const FileDecl& d, const std::vector<std::uint8_t>& head, std::string* detail) {
    auto say = [&](const std::string& s) {
        if (detail) *detail = s;
    };
    if (head.size() < kHeaderSize || get16(head.data()) != kDataSignature) {
        say("no data file signature");
        return kInvalidDataFile;
    }
    const std::uint8_t* h = head.data();
    std::uint16_t attr = get16(h + 2);
    if (attr & kFileLocked) {
        say("the file is marked not to be opened");
        return kDataFileMismatch;
    }
    const std::uint16_t checked = kFileEncrypted | kFileBit04 | kFileHasMemo | kFileReusesDeleted;
    if ((attr & checked) != (d.attributes & checked)) {
        say("attribute bits differ from the declaration");
        return kInvalidRecordDeclaration;
    }
    if (get16(h + 19) != d.slotLength()) {
        say("slot length differs from the declaration");
        return kInvalidRecordDeclaration;
    }
    if (h[4] != d.keys.size()) {
        say("number of keys differs from the declaration");
        return kInvalidRecordDeclaration;
    }
    std::uint32_t dataOffset = get32(h + 21);
    std::size_t p = kHeaderSize + kFieldDescSize * std::size_t(get16(h + 13));
    for (std::size_t k = 0; k < d.keys.size(); ++k) {
        if (p + kKeyDescSize > head.size() || p + kKeyDescSize > dataOffset) {
            say("key descriptors are cut short");
            return kInvalidRecordDeclaration;
        }
        const std::uint8_t* kd = head.data() + p;
        const std::uint8_t attrs = kKeyDuplicates | kKeyIgnoresCase | kKeyBlanksIndexed;
        if ((kd[17] & attrs) != d.keys[k].attributes || kd[18] != d.keyLength(k)) {
            say("key " + std::to_string(k + 1) + " differs from the declaration");
            return kInvalidKeyDeclaration;
        }
        p += kKeyDescSize + kComponentSize * std::size_t(kd[0]);
    }
    return kOk;
}

}  // namespace qv::data
