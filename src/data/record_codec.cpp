/*
 * Converts between the record buffer, where each field sits at FieldDecl::member as an int32
 * number or fixed-width text, and the stored record bytes, where it sits at FieldDecl::offset as
 * packed decimal or the same text. packDecimal and unpack are the two ends of the decimal format,
 * and encodeRecord and decodeRecord walk every field through them. FieldPlan does the same for a
 * chosen set of fields, with copy steps merged ahead of time. The file also builds key values
 * whose byte order is the key order, and reads or sets one field at a time, clamping numbers to
 * the field's digits.
 */
#include "data/record_codec.h"

#include <algorithm>
#include <cstring>

namespace qv::data {
namespace {

// 10 to the n by repeated multiplying, e.g. pow10(3) = 1000; n of 0 or less gives 1.
std::int64_t pow10(int n) {
    std::int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Returns a reference into the buffer so callers can assign through it; the member must be a
// properly aligned int32.
std::int32_t& numberMember(const FieldDecl& fd, void* buffer) {
    return *reinterpret_cast<std::int32_t*>(static_cast<char*>(buffer) + fd.member);
}
// Reads through memcpy, so a read needs no alignment of the member.
std::int32_t numberMember(const FieldDecl& fd, const void* buffer) {
    std::int32_t v;
    std::memcpy(&v, static_cast<const char*>(buffer) + fd.member, sizeof v);
    return v;
}
char* textMember(const FieldDecl& fd, void* buffer) {
    return static_cast<char*>(buffer) + fd.member;
}
const char* textMember(const FieldDecl& fd, const void* buffer) {
    return static_cast<const char*>(buffer) + fd.member;
}

}  // namespace

// Example, -123 with 5 digits: 3 bytes, 6 half-bytes; half-bytes 5 down to 1 take 3,2,1,0,0,
// giving 00 01 23, and the sign makes it 80 01 23.
void packDecimal(std::int64_t value, int digits, std::uint8_t* out) {
    int bytes = decimalBytes(digits);
    std::int64_t limit = pow10(digits) - 1;
    bool negative = value < 0;
    // Taken as -(value+1)+1 in unsigned arithmetic so the most negative int64 does not overflow.
    std::uint64_t mag = negative ? std::uint64_t(-(value + 1)) + 1 : std::uint64_t(value);
    // Too many digits stores all nines: 1234 with 3 digits becomes 999.
    if (mag > std::uint64_t(limit)) mag = std::uint64_t(limit);
    // With 0 digits the clamp leaves 0, and this keeps it from being stored with the negative
    // sign.
    if (mag == 0) negative = false;
    // Half-bytes from the last: digits right-aligned, the sign in the first.
    int nibbles = bytes * 2;
    // The half-bytes are OR-ed in below, so the bytes start at zero.
    std::memset(out, 0, std::size_t(bytes));
    // Half-byte i lives in byte i/2, the low half when i is odd; half-byte 0 is left for the sign.
    for (int i = nibbles - 1; i >= 1; --i) {
        std::uint8_t d = std::uint8_t(mag % 10);
        mag /= 10;
        out[i / 2] |= (i % 2) ? d : std::uint8_t(d << 4);
    }
    if (negative) out[0] |= 0x80;
}

namespace {

// The two digits of a packed byte as a number 0-99, or kNotDigits when a
// half-byte is not a digit.
constexpr std::uint8_t kNotDigits = 0xFF;
// Built at compile time: each byte maps to its two digits as one number, e.g. 0x47 to 47, and 0x4A
// to kNotDigits.
struct DigitPairs {
    std::uint8_t value[256];
    constexpr DigitPairs() : value() {
        for (int b = 0; b < 256; ++b)
            value[b] = (b >> 4) > 9 || (b & 0x0F) > 9 ? kNotDigits : std::uint8_t((b >> 4) * 10 + (b & 0x0F));
    }
};
constexpr DigitPairs kDigitPairs;

// The record decoder calls it once per decimal field of every record read.
inline bool unpack(const std::uint8_t* in, int digits, std::int64_t& value) {
    // The first half-byte is the sign, then a digit; every later byte two.
    int bytes = decimalBytes(digits);
    std::uint8_t sign = in[0] >> 4;
    std::uint8_t first = in[0] & 0x0F;
    // A bad sign or first digit already fails the value, but the loop still runs until it meets a
    // bad pair.
    bool ok = (sign == 0 || sign == 8) && first <= 9;
    std::int64_t v = first <= 9 ? first : 0;
    // Each later byte adds two digits: 80 01 23 gives 0, then 1, then 123, and sign 8 makes it
    // -123.
    for (int i = 1; i < bytes; ++i) {
        std::uint8_t pair = kDigitPairs.value[in[i]];
        if (pair == kNotDigits) {
            ok = false;
            break;
        }
        v = v * 100 + pair;
    }
    if (!ok) {
        value = 0;
        return false;
    }
    value = sign == 8 ? -v : v;
    return true;
}

}  // namespace

// The exported form, so that unpack stays inline for the decoders in this file.
bool unpackDecimal(const std::uint8_t* in, int digits, std::int64_t& value) {
    return unpack(in, digits, value);
}

void encodeField(const FieldDecl& fd, const void* buffer, std::uint8_t* out) {
    if (fd.type == FieldType::String)
        std::memcpy(out + fd.offset, textMember(fd, buffer), fd.size);
    else
        packDecimal(numberMember(fd, buffer), fd.digits, out + fd.offset);
}

// Bytes of `out` that no field covers keep whatever they held.
void encodeRecord(const FileDecl& f, const void* buffer, std::uint8_t* out) {
    for (const FieldDecl& fd : f.fields) encodeField(fd, buffer, out);
}

// A bad decimal does not stop the walk: its member gets 0 and the result becomes false, while
// later fields are still decoded.
bool decodeRecord(const FileDecl& f, const std::uint8_t* in, void* buffer) {
    bool ok = true;
    for (const FieldDecl& fd : f.fields) {
        if (fd.type == FieldType::String) {
            std::memcpy(textMember(fd, buffer), in + fd.offset, fd.size);
        } else {
            std::int64_t v;
            if (!unpack(in + fd.offset, fd.digits, v)) ok = false;
            numberMember(fd, buffer) = std::int32_t(v);
        }
    }
    return ok;
}

FieldPlan::FieldPlan(const FileDecl& f, std::uint64_t fields) {
    whole_ = true;
    for (std::size_t i = 0; i < f.fields.size(); ++i) {
        const FieldDecl& fd = f.fields[i];
        // Fields past the 64th have no bit and are always taken, so whole_ stays true for them.
        if (i < 64 && !(fields >> i & 1)) {
            whole_ = false;
            continue;
        }
        if (i < 64) fields_ |= std::uint64_t(1) << i;
        const bool text = fd.type == FieldType::String;
        const std::uint32_t member = std::uint32_t(fd.member);
        const std::uint32_t width = text ? fd.size : std::uint32_t(sizeof(std::int32_t));
        // Read before any push_back, so the pointer is used only while valid.
        Step* last = steps_.empty() ? nullptr : &steps_.back();
        // Two text fields merge only when they touch both in the stored record and in the buffer:
        // offsets 0 and 10 with sizes 10 and 5 at members 0 and 10 become one 15-byte step.
        if (text && last && last->text && last->from + last->size == fd.offset &&
            last->member + last->size == member)
            last->size = std::uint16_t(last->size + fd.size);
        else
            steps_.push_back({fd.offset, text ? fd.size : fd.digits, member, text});
        // Runs merge on the buffer side alone, of any type; a decimal member is 4 bytes wide.
        if (!runs_.empty() && runs_.back().member + runs_.back().size == member)
            runs_.back().size += width;
        else
            runs_.push_back({member, width});
    }
}

// Each int32 is stored by memcpy, so no member needs alignment here.
bool FieldPlan::decode(const std::uint8_t* in, void* buffer) const {
    bool ok = true;
    char* out = static_cast<char*>(buffer);
    for (const Step& s : steps_) {
        if (s.text) {
            std::memcpy(out + s.member, in + s.from, s.size);
        } else {
            std::int64_t v;
            if (!unpack(in + s.from, s.size, v)) ok = false;
            const std::int32_t n = std::int32_t(v);
            std::memcpy(out + s.member, &n, sizeof n);
        }
    }
    return ok;
}

// Only the plan's members are copied; the rest of `to` is untouched.
void FieldPlan::copy(const void* from, void* to) const {
    for (const Run& r : runs_)
        std::memcpy(static_cast<char*>(to) + r.member, static_cast<const char*>(from) + r.member, r.size);
}

std::uint8_t* memoBytes(const FileDecl& f, void* buffer) {
    return static_cast<std::uint8_t*>(buffer) + f.memoMember;
}
const std::uint8_t* memoBytes(const FileDecl& f, const void* buffer) {
    return static_cast<const std::uint8_t*>(buffer) + f.memoMember;
}

// For decimals Blank gives 0, Lowest the negated limit and Highest the limit, e.g. -999 and 999
// for 3 digits.
void clearRecord(const FileDecl& f, void* buffer, Fill fill) {
    std::uint8_t textByte = fill == Fill::Blank ? ' ' : fill == Fill::Lowest ? 0x00 : 0xFF;
    for (const FieldDecl& fd : f.fields) {
        if (fd.type == FieldType::String) {
            std::memset(textMember(fd, buffer), textByte, fd.size);
        } else {
            std::int64_t lim = decimalLimit(fd);
            numberMember(fd, buffer) =
                std::int32_t(fill == Fill::Blank ? 0 : fill == Fill::Lowest ? -lim : lim);
        }
    }
    if (f.hasMemo()) std::memset(memoBytes(f, buffer), textByte, f.memoLength);
}

// Decimal keys: a positive value gets its top bit set, so it sorts above every negative; a
// negative value is inverted, so a larger magnitude gives smaller bytes. With 3 digits, +5 (00 05)
// becomes 80 05, -5 (80 05) becomes 7F FA and -12 (80 12) becomes 7F ED.
void buildKey(const FileDecl& f, std::size_t key, const std::uint8_t* record, std::uint8_t* out) {
    const KeyDecl& kd = f.keys[key];
    const FieldDecl& fd = f.fields[kd.field];
    const std::uint8_t* src = record + fd.offset;
    if (fd.type == FieldType::String) {
        if (kd.ignoresCase())
            for (std::size_t i = 0; i < fd.size; ++i) out[i] = upperCase(src[i]);
        else
            std::memcpy(out, src, fd.size);
        return;
    }
    std::memcpy(out, src, fd.size);
    if (out[0] & 0x80) {
        for (std::size_t i = 0; i < fd.size; ++i) out[i] = std::uint8_t(~out[i]);
    } else {
        out[0] |= 0x80;
    }
}

bool keyIsBlank(const FileDecl& f, std::size_t key, const std::uint8_t* record) {
    const FieldDecl& fd = f.keyField(key);
    const std::uint8_t* src = record + fd.offset;
    if (fd.type == FieldType::String)
        return std::all_of(src, src + fd.size, [](std::uint8_t c) { return c == ' '; });
    std::int64_t v;
    // A decimal that is not valid packed decimal counts as blank, the same as 0.
    return !unpackDecimal(src, fd.digits, v) || v == 0;
}

bool recordHasKeyEntry(const FileDecl& f, std::size_t key, const std::uint8_t* record) {
    // A key that indexes blanks has an entry for every record.
    return f.keys[key].blanksIndexed() || !keyIsBlank(f, key, record);
}

std::int64_t fieldNumber(const FieldDecl& fd, const void* buffer) {
    return numberMember(fd, buffer);
}
void setFieldNumber(const FieldDecl& fd, void* buffer, std::int64_t v) {
    // Clamped before the int32 narrowing: 5000 in a 3-digit field becomes 999.
    numberMember(fd, buffer) = std::int32_t(std::clamp(v, -decimalLimit(fd), decimalLimit(fd)));
}
std::string_view fieldText(const FieldDecl& fd, const void* buffer) {
    return {textMember(fd, buffer), fd.size};
}
// Cut to the field's width or padded with spaces: "ab" in a 5-wide field becomes "ab   ".
void setFieldText(const FieldDecl& fd, void* buffer, std::string_view s) {
    std::size_t n = std::min<std::size_t>(s.size(), fd.size);
    char* dst = textMember(fd, buffer);
    std::memcpy(dst, s.data(), n);
    std::memset(dst + n, ' ', fd.size - n);
}
std::int64_t decimalLimit(const FieldDecl& fd) { return pow10(fd.digits) - 1; }

// Lengths are compared first, then each letter through upperCase; the first match in declaration
// order wins.
int findField(const FileDecl& f, std::string_view name) {
    for (std::size_t i = 0; i < f.fields.size(); ++i) {
        std::string_view n = f.fields[i].name;
        if (n.size() != name.size()) continue;
        bool same = true;
        for (std::size_t j = 0; j < n.size() && same; ++j)
            same = upperCase(std::uint8_t(n[j])) == upperCase(std::uint8_t(name[j]));
        if (same) return int(i);
    }
    return -1;
}

}  // namespace qv::data
