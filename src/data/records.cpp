// The declaration tables of the four files.
#include "data/records.h"

#include <cstddef>
#include <tuple>
#include <type_traits>

#include "data/record_codec.h"

namespace qv::data {
namespace {

using T = FieldType;

// Keys that allow duplicates and ignore letter case. They serve the one key of QVDEPT and of
// QVASSGN, and the DescriptionKey of QVPRI.
constexpr std::uint8_t kDupCase = kKeyDuplicates | kKeyIgnoresCase;
// Used only by the log's NumberKey. It lacks kKeyDuplicates, so a second record with the same
// Number is refused a place in that key.
constexpr std::uint8_t kAllIndexed = kKeyIgnoresCase | kKeyBlanksIndexed;
constexpr std::uint8_t kDupAllIndexed = kKeyDuplicates | kKeyIgnoresCase | kKeyBlanksIndexed;

// A field's declaration from its buffer member: the name is the member's
// name, the stored size follows from the member's type (a FixedText<n> is
// STRING(n), an int32 DECIMAL(n,0) of (n+2)/2 bytes), so a table cannot say
// what the record structure does not hold. The stored offset is checked
// below against the sizes of the fields before it.
template <class M>
constexpr FieldDecl textField(std::string_view name, std::uint16_t offset, std::size_t member) {
    // Only a type whose static size() equals its object size passes, so the STRING length written
    // into the table is the member's byte count.
    static_assert(sizeof(M) == M::size(), "a text member must be a FixedText");
    return {name, T::String, 0, offset, std::uint16_t(M::size()), member};
}
template <class M>
constexpr FieldDecl decimalField(std::string_view name, std::uint16_t digits, std::uint16_t offset,
                                 std::size_t member) {
    static_assert(std::is_same_v<M, std::int32_t>, "a decimal member must be a std::int32_t");
    // A packed DECIMAL(n,0) takes (n+2)/2 bytes. Number's 7 digits give 4 bytes and Priority's 3
    // digits give 2, which places Priority at 5 and CloseDate at 7 in the log.
    return {name, T::Decimal, digits, offset, std::uint16_t((digits + 2) / 2), member};
}
template <class M>
constexpr FieldDecl dateField(std::string_view name, std::uint16_t offset, std::size_t member) {
    static_assert(std::is_same_v<M, DayNumber>, "a date member must be a DayNumber");
    // A date is declared with 9 digits and 5 bytes, the size the decimal rule gives: (9+2)/2 = 5.
    return {name, T::Date, 9, offset, 5, member};
}

// #m makes the declared name the member's own name. offsetof gives the member's place in the C++
// struct, which is separate from the stored offset passed beside it.
#define QV_TEXT(R, m, offset) textField<decltype(R::m)>(#m, offset, offsetof(R, m))
#define QV_DECIMAL(R, m, digits, offset) decimalField<decltype(R::m)>(#m, digits, offset, offsetof(R, m))
#define QV_DATE(R, m, offset) dateField<decltype(R::m)>(#m, offset, offsetof(R, m))

// The stored fields lie back to back from offset 0 and fill the record.
template <std::size_t N>
constexpr bool fillsRecord(const FieldDecl (&fields)[N], std::size_t recordLength) {
    // Walks the fields in table order, so a table listed out of stored order fails even if its
    // offsets are right. Trace for the log: 4, 5, 7, 12, 17, 25, 40, 55, 70, 100 and 105, which
    // equals kLogLength.
    std::size_t at = 0;
    for (const FieldDecl& f : fields) {
        if (f.offset != at) return false;
        at += f.size;
    }
    return at == recordLength;
}

// The index of a field by name; N (no such field) fails the key checks.
template <std::size_t N>
constexpr std::uint8_t fieldIndex(const FieldDecl (&fields)[N], std::string_view name) {
    // The first field with the name wins, and names are compared exactly.
    for (std::size_t i = 0; i < N; ++i)
        if (fields[i].name == name) return std::uint8_t(i);
    // The result is N itself, one past the last index. keysNameFields then rejects it at compile
    // time, so a misspelt name in a key table stops the build.
    return std::uint8_t(N);
}

// Only the size N of the field table matters here; its contents are never read.
template <std::size_t N, std::size_t K>
constexpr bool keysNameFields(const FieldDecl (&)[N], const KeyDecl (&keys)[K]) {
    for (const KeyDecl& k : keys)
        if (k.field >= N) return false;
    return true;
}

// The order is the stored order. Key entries refer to fields by their position in this table.
constexpr FieldDecl kLogFields[] = {
    QV_DECIMAL(QVLRecord, Number, 7, 0),
    QV_TEXT(QVLRecord, Status, 4),
    QV_DECIMAL(QVLRecord, Priority, 3, 5),
    QV_DATE(QVLRecord, CloseDate, 7),
    QV_DATE(QVLRecord, OpenDate, 12),
    QV_TEXT(QVLRecord, TimeOpened, 17),
    QV_TEXT(QVLRecord, AssignTo, 25),
    QV_TEXT(QVLRecord, UserReporting, 40),
    QV_TEXT(QVLRecord, Dept, 55),
    QV_TEXT(QVLRecord, Description, 70),
    QV_DATE(QVLRecord, ReqdCompDate, 100),
};
// Listed in the order of QVLRecord's Key constants 1 to 8, NumberKey first and ReqdCompDateKey
// last.
constexpr KeyDecl kLogKeys[] = {
    {"NumberKey", fieldIndex(kLogFields, "Number"), kAllIndexed},
    {"OpenDateKey", fieldIndex(kLogFields, "OpenDate"), kDupAllIndexed},
    {"StatusKey", fieldIndex(kLogFields, "Status"), kDupAllIndexed},
    {"PriorityKey", fieldIndex(kLogFields, "Priority"), kDupAllIndexed},
    {"AssignToKey", fieldIndex(kLogFields, "AssignTo"), kDupAllIndexed},
    {"UserKey", fieldIndex(kLogFields, "UserReporting"), kDupAllIndexed},
    {"DeptKey", fieldIndex(kLogFields, "Dept"), kDupAllIndexed},
    {"ReqdCompDateKey", fieldIndex(kLogFields, "ReqdCompDate"), kDupAllIndexed},
};

constexpr FieldDecl kDeptFields[] = {
    QV_TEXT(QVDRecord, Dept, 0),
};
constexpr KeyDecl kDeptKeys[] = {{"DeptKey", fieldIndex(kDeptFields, "Dept"), kDupCase}};

constexpr FieldDecl kPriFields[] = {
    QV_DECIMAL(QVPRecord, Priority, 3, 0),
    QV_TEXT(QVPRecord, Description, 2),
};
// PriorityKey forbids duplicates, so each priority level occurs once. Descriptions may repeat.
constexpr KeyDecl kPriKeys[] = {
    {"PriorityKey", fieldIndex(kPriFields, "Priority"), kKeyIgnoresCase},
    {"DescriptionKey", fieldIndex(kPriFields, "Description"), kDupCase},
};

constexpr FieldDecl kAssignFields[] = {
    QV_TEXT(QVARecord, AssignTo, 0),
};
constexpr KeyDecl kAssignKeys[] = {{"AssignToKey", fieldIndex(kAssignFields, "AssignTo"), kDupCase}};

#undef QV_TEXT
#undef QV_DECIMAL
#undef QV_DATE

// QVPRI is 2 + 25 = 27 bytes. QVDEPT and QVASSGN each hold one 15-byte text.
constexpr std::uint16_t kLogLength = 105, kDeptLength = 15, kPriLength = 27, kAssignLength = 15;
static_assert(fillsRecord(kLogFields, kLogLength));
static_assert(fillsRecord(kDeptFields, kDeptLength));
static_assert(fillsRecord(kPriFields, kPriLength));
static_assert(fillsRecord(kAssignFields, kAssignLength));
static_assert(keysNameFields(kLogFields, kLogKeys) && keysNameFields(kDeptFields, kDeptKeys) &&
              keysNameFields(kPriFields, kPriKeys) && keysNameFields(kAssignFields, kAssignKeys));
static_assert(fitsScratch(kLogFields, kLogKeys, kLogLength) && fitsScratch(kDeptFields, kDeptKeys, kDeptLength) &&
                  fitsScratch(kPriFields, kPriKeys, kPriLength) &&
                  fitsScratch(kAssignFields, kAssignKeys, kAssignLength),
              "a key or record longer than the services' scratch buffers");

// The memo: 16 lines of 76 characters back to back, 1216 bytes.
constexpr std::uint16_t kMemoLines = 16, kMemoLineLength = 76;
// The element count must be 16, and the byte size must be 16 × 76 = 1216. The second check fails
// if a FixedText<76> takes more than 76 bytes, which would break the lines lying back to back.
static_assert(std::tuple_size_v<decltype(QVLRecord::ProblemLine)> == kMemoLines);
static_assert(sizeof(QVLRecord::ProblemLine) == kMemoLines * kMemoLineLength);

// Only QVLOG carries kFileHasMemo, a memo name and memo sizes. The other three pass zeros and an
// empty name for those positions.
const FileDecl kLog{"QVLOG", "QVL", kFileDeclared | kFileReusesDeleted | kFileHasMemo, kLogLength,
                    kLogFields, kLogKeys, 1, kMemoLines * kMemoLineLength, "ProblemText", kMemoLines,
                    kMemoLineLength, offsetof(QVLRecord, ProblemLine), sizeof(QVLRecord)};
const FileDecl kDept{"QVDEPT", "QVD", kFileDeclared | kFileReusesDeleted, kDeptLength,
                     kDeptFields, kDeptKeys, 0, 0, "", 0, 0, 0, sizeof(QVDRecord)};
const FileDecl kPri{"QVPRI", "QVP", kFileDeclared | kFileReusesDeleted, kPriLength,
                    kPriFields, kPriKeys, 0, 0, "", 0, 0, 0, sizeof(QVPRecord)};
const FileDecl kAssign{"QVASSGN", "QVA", kFileDeclared | kFileReusesDeleted, kAssignLength,
                       kAssignFields, kAssignKeys, 0, 0, "", 0, 0, 0, sizeof(QVARecord)};

// These are the tables that systemFiles and findFile search, in this order.
const FileDecl* const kAll[] = {&kLog, &kDept, &kPri, &kAssign};

}  // namespace

// Each record type returns its own static table, so every call gets the same object.
const FileDecl& QVLRecord::decl() { return kLog; }
const FileDecl& QVDRecord::decl() { return kDept; }
const FileDecl& QVPRecord::decl() { return kPri; }
const FileDecl& QVARecord::decl() { return kAssign; }

std::span<const FileDecl* const> systemFiles() { return kAll; }

// The length test comes first, then each character of `name` is upper-cased and compared with the
// stored name unchanged. So "qvLog" finds QVLOG, but only because the stored names are upper case.
// When no name matches, the result is null.
const FileDecl* findFile(std::string_view name) {
    for (const FileDecl* f : kAll) {
        if (f->name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = upperCase(std::uint8_t(name[i])) == std::uint8_t(f->name[i]);
        if (same) return f;
    }
    return nullptr;
}

}  // namespace qv::data
