// How the system's files are declared: fields with their stored layout, keys
// with their attributes, the memo. The declarations are constant tables
// (records.cpp); encoding, key building, export, import and the checker all
// work from them instead of from code written per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::data {

using RecordNumber = std::uint32_t;

enum class FieldType : std::uint8_t {
    Decimal,  // DECIMAL(n,0), packed; buffer member std::int32_t
    Date,     // DECIMAL(9,0) holding a day number; buffer member DayNumber
    String,   // STRING(n), blank-padded; buffer member FixedText<n>
};

struct FieldDecl {
    std::string_view name;    // "Number"
    FieldType type;
    std::uint16_t digits;     // Decimal and Date: n of DECIMAL(n,0); String: 0
    std::uint16_t offset;     // in the stored record
    std::uint16_t size;       // stored bytes: (n+2)/2 for decimals, n for strings
    std::size_t member;       // offset of the member in the record buffer
};

// Key attribute bits, as the key file header and the key descriptor hold them.
inline constexpr std::uint8_t kKeyDuplicates = 0x10;
inline constexpr std::uint8_t kKeyIgnoresCase = 0x20;
inline constexpr std::uint8_t kKeyBlanksIndexed = 0x40;

struct KeyDecl {
    std::string_view name;    // "NumberKey"
    std::uint8_t field;       // index into FileDecl::fields of its one component
    std::uint8_t attributes;  // kKeyDuplicates | kKeyIgnoresCase | kKeyBlanksIndexed
    bool duplicates() const { return attributes & kKeyDuplicates; }
    bool ignoresCase() const { return attributes & kKeyIgnoresCase; }
    bool blanksIndexed() const { return attributes & kKeyBlanksIndexed; }
};

// Data file attribute bits (header offset 2).
inline constexpr std::uint16_t kFileEncrypted = 0x02;
inline constexpr std::uint16_t kFileBit04 = 0x04;
inline constexpr std::uint16_t kFileHasMemo = 0x08;
inline constexpr std::uint16_t kFileLocked = 0x10;
inline constexpr std::uint16_t kFileReusesDeleted = 0x20;
inline constexpr std::uint16_t kFileDeclared = 0x40;

struct FileDecl {
    std::string_view name;          // "QVLOG": the files are NAME.DAT, NAME.K01.., NAME.MEM
    std::string_view prefix;        // "QVL"
    std::uint16_t attributes;       // 0x0068 or 0x0060
    std::uint16_t recordLength;     // stored record bytes
    std::span<const FieldDecl> fields;
    std::span<const KeyDecl> keys;
    std::uint16_t pictures;         // count kept in the header
    std::uint16_t memoLength;       // 0: no memo
    std::string_view memoName;      // "ProblemText"
    std::uint16_t memoLines;        // 16
    std::uint16_t memoLineLength;   // 76
    std::size_t memoMember;         // offset of the memo lines in the record buffer
    std::size_t bufferSize;         // sizeof the record buffer struct

    bool hasMemo() const { return memoLength != 0; }
    const FieldDecl& keyField(std::size_t key) const { return fields[keys[key].field]; }
    // Stored key length of key k (0-based).
    std::uint16_t keyLength(std::size_t key) const { return keyField(key).size; }
    std::uint16_t slotLength() const { return std::uint16_t(recordLength + 5); }
};

// The services read key values and records into fixed scratch buffers of
// these sizes. Every declaration is checked against them: the system's own
// at compile time (records.cpp, fitsScratch), any other when its file opens.
inline constexpr std::size_t kMaxKeyLength = 64;
inline constexpr std::size_t kMaxRecordLength = 4096;

constexpr bool fitsScratch(std::span<const FieldDecl> fields, std::span<const KeyDecl> keys,
                           std::uint16_t recordLength) {
    if (recordLength > kMaxRecordLength) return false;
    for (const KeyDecl& k : keys)
        if (k.field >= fields.size() || fields[k.field].size > kMaxKeyLength) return false;
    return true;
}

// A key of a file by its number within the file (1 for K01).
struct Key {
    int number;
    friend bool operator==(Key, Key) = default;
};

}  // namespace qv::data
