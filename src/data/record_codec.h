// Moving records between the record buffer and their stored bytes, building
// key values, and reading or setting one field by its declaration. All of it
// is driven by the field tables, so it serves every file alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"  // upperCase: keys fold case as the screen does
#include "data/declarations.h"

namespace qv::data {

// DECIMAL(n,0): (n+2)/2 bytes; the first half-byte is the sign (0 positive,
// 8 negative), then the digits, most significant first. A value with more
// than n digits is stored as the nearest value that fits (all nines).
void packDecimal(std::int64_t value, int digits, std::uint8_t* out);
// The value; false (and 0) when a half-byte is not a digit or the sign is
// neither 0 nor 8.
bool unpackDecimal(const std::uint8_t* in, int digits, std::int64_t& value);
inline int decimalBytes(int digits) { return (digits + 2) / 2; }

// Record buffer <-> stored record bytes (FileDecl::recordLength of them).
void encodeRecord(const FileDecl& f, const void* buffer, std::uint8_t* out);
// One field of the buffer into its place (FieldDecl::offset) in `out`.
void encodeField(const FieldDecl& fd, const void* buffer, std::uint8_t* out);
// False when a stored decimal is not valid packed decimal (it reads as 0).
bool decodeRecord(const FileDecl& f, const std::uint8_t* in, void* buffer);

// Some fields of a record at a time: a read that needs only some fields
// decodes only those. The plan merges fields that lie side by side both in
// the stored record and in the buffer (a row of text fields is one copy).
// Fields are named by their index in the declaration; a declaration of more
// than 64 fields has those past the 64th always in every plan.
class FieldPlan {
public:
    FieldPlan() = default;
    // Every field of the declaration.
    explicit FieldPlan(const FileDecl& f) : FieldPlan(f, ~std::uint64_t(0)) {}
    // The fields whose bits are set in `fields` (bit i: field i).
    FieldPlan(const FileDecl& f, std::uint64_t fields);
    std::uint64_t fields() const { return fields_; }
    bool whole() const { return whole_; }
    // The plan's fields from stored record bytes into a record buffer; false
    // when one of its decimals is not valid packed decimal (it reads as 0).
    bool decode(const std::uint8_t* in, void* buffer) const;
    // The plan's fields from one record buffer to another.
    void copy(const void* from, void* to) const;

private:
    struct Step {
        std::uint16_t from;    // in the stored record
        std::uint16_t size;    // text: bytes; decimal: its digits
        std::uint32_t member;  // in the buffer
        bool text;
    };
    struct Run {
        std::uint32_t member, size;
    };
    std::vector<Step> steps_;
    std::vector<Run> runs_;    // the members, merged where they touch
    std::uint64_t fields_ = 0;
    bool whole_ = false;
};

// The memo lines of the buffer, FileDecl::memoLength bytes.
std::uint8_t* memoBytes(const FileDecl& f, void* buffer);
const std::uint8_t* memoBytes(const FileDecl& f, const void* buffer);

enum class Fill { Blank, Lowest, Highest };
// Blank: spaces and zeros, the memo spaces. Lowest: every string byte 0 and
// every decimal its most negative value (all nines, negative). Highest: every
// digit 9 and every string byte 255. The memo is set like the strings.
void clearRecord(const FileDecl& f, void* buffer, Fill fill);

// Key value of key k (0-based) from stored record bytes, keyLength(k) bytes,
// encoded so that bytewise order is key order: strings upper-cased when the
// key ignores case; decimals packed with the top bit of the first byte set
// when positive and every byte inverted when negative.
void buildKey(const FileDecl& f, std::size_t key, const std::uint8_t* record,
              std::uint8_t* out);
// True when the record's value for key k is all blank or zero, so that a key
// without kKeyBlanksIndexed leaves it out.
bool keyIsBlank(const FileDecl& f, std::size_t key, const std::uint8_t* record);
// True when the record has an entry in key k.
bool recordHasKeyEntry(const FileDecl& f, std::size_t key, const std::uint8_t* record);

// One field of a record buffer.
std::int64_t fieldNumber(const FieldDecl& fd, const void* buffer);   // Decimal, Date
void setFieldNumber(const FieldDecl& fd, void* buffer, std::int64_t v);
std::string_view fieldText(const FieldDecl& fd, const void* buffer); // String, whole width
void setFieldText(const FieldDecl& fd, void* buffer, std::string_view s);
// Largest value a decimal field holds: 10^digits - 1.
std::int64_t decimalLimit(const FieldDecl& fd);
// The field's index by name, any letter case; -1 if none.
int findField(const FileDecl& f, std::string_view name);

}  // namespace qv::data
