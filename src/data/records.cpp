// The declaration tables of the four files.
#include "data/records.h"

#include <cstddef>

#include "data/record_codec.h"

namespace qv::data {
namespace {

using T = FieldType;

constexpr std::uint8_t kDupCase = kKeyDuplicates | kKeyIgnoresCase;
constexpr std::uint8_t kAllIndexed = kKeyIgnoresCase | kKeyBlanksIndexed;
constexpr std::uint8_t kDupAllIndexed = kKeyDuplicates | kKeyIgnoresCase | kKeyBlanksIndexed;

#define QV_MEMBER(R, m) offsetof(R, m)

constexpr FieldDecl kLogFields[] = {
    {"Number", T::Decimal, 7, 0, 4, QV_MEMBER(QVLRecord, Number)},
    {"Status", T::String, 0, 4, 1, QV_MEMBER(QVLRecord, Status)},
    {"Priority", T::Decimal, 3, 5, 2, QV_MEMBER(QVLRecord, Priority)},
    {"CloseDate", T::Date, 9, 7, 5, QV_MEMBER(QVLRecord, CloseDate)},
    {"OpenDate", T::Date, 9, 12, 5, QV_MEMBER(QVLRecord, OpenDate)},
    {"TimeOpened", T::String, 0, 17, 8, QV_MEMBER(QVLRecord, TimeOpened)},
    {"AssignTo", T::String, 0, 25, 15, QV_MEMBER(QVLRecord, AssignTo)},
    {"UserReporting", T::String, 0, 40, 15, QV_MEMBER(QVLRecord, UserReporting)},
    {"Dept", T::String, 0, 55, 15, QV_MEMBER(QVLRecord, Dept)},
    {"Description", T::String, 0, 70, 30, QV_MEMBER(QVLRecord, Description)},
    {"ReqdCompDate", T::Date, 9, 100, 5, QV_MEMBER(QVLRecord, ReqdCompDate)},
};
constexpr KeyDecl kLogKeys[] = {
    {"NumberKey", 0, kAllIndexed},
    {"OpenDateKey", 4, kDupAllIndexed},
    {"StatusKey", 1, kDupAllIndexed},
    {"PriorityKey", 2, kDupAllIndexed},
    {"AssignToKey", 6, kDupAllIndexed},
    {"UserKey", 7, kDupAllIndexed},
    {"DeptKey", 8, kDupAllIndexed},
    {"ReqdCompDateKey", 10, kDupAllIndexed},
};

constexpr FieldDecl kDeptFields[] = {
    {"Dept", T::String, 0, 0, 15, QV_MEMBER(QVDRecord, Dept)},
};
constexpr KeyDecl kDeptKeys[] = {{"DeptKey", 0, kDupCase}};

constexpr FieldDecl kPriFields[] = {
    {"Priority", T::Decimal, 3, 0, 2, QV_MEMBER(QVPRecord, Priority)},
    {"Description", T::String, 0, 2, 25, QV_MEMBER(QVPRecord, Description)},
};
constexpr KeyDecl kPriKeys[] = {
    {"PriorityKey", 0, kKeyIgnoresCase},
    {"DescriptionKey", 1, kDupCase},
};

constexpr FieldDecl kAssignFields[] = {
    {"AssignTo", T::String, 0, 0, 15, QV_MEMBER(QVARecord, AssignTo)},
};
constexpr KeyDecl kAssignKeys[] = {{"AssignToKey", 0, kDupCase}};

static_assert(sizeof(QVLRecord::ProblemLine) == 1216);

const FileDecl kLog{"QVLOG", "QVL", kFileDeclared | kFileReusesDeleted | kFileHasMemo, 105,
                    kLogFields, kLogKeys, 1, 1216, "ProblemText", 16, 76,
                    QV_MEMBER(QVLRecord, ProblemLine), sizeof(QVLRecord)};
const FileDecl kDept{"QVDEPT", "QVD", kFileDeclared | kFileReusesDeleted, 15,
                     kDeptFields, kDeptKeys, 0, 0, "", 0, 0, 0, sizeof(QVDRecord)};
const FileDecl kPri{"QVPRI", "QVP", kFileDeclared | kFileReusesDeleted, 27,
                    kPriFields, kPriKeys, 0, 0, "", 0, 0, 0, sizeof(QVPRecord)};
const FileDecl kAssign{"QVASSGN", "QVA", kFileDeclared | kFileReusesDeleted, 15,
                       kAssignFields, kAssignKeys, 0, 0, "", 0, 0, 0, sizeof(QVARecord)};

const FileDecl* const kAll[] = {&kLog, &kDept, &kPri, &kAssign};

}  // namespace

const FileDecl& QVLRecord::decl() { return kLog; }
const FileDecl& QVDRecord::decl() { return kDept; }
const FileDecl& QVPRecord::decl() { return kPri; }
const FileDecl& QVARecord::decl() { return kAssign; }

std::span<const FileDecl* const> systemFiles() { return kAll; }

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
