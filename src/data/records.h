// The record buffers of the four files, one struct per file with the fields
// by their declared names, and the declarations that describe them.
//
//   QVLOG   problem log       QVLOG.DAT, QVLOG.K01-K08, memo QVLOG.MEM
//   QVDEPT  departments       QVDEPT.DAT, QVDEPT.K01
//   QVPRI   priority levels   QVPRI.DAT, QVPRI.K01-K02
//   QVASSGN assignees         QVASSGN.DAT, QVASSGN.K01
//
// Decimal fields are held as std::int32_t, dates as day numbers (0 = none),
// texts as FixedText of their stored length.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/daytime.h"
#include "base/fixed_text.h"
#include "data/declarations.h"

namespace qv::data {

struct QVLRecord {
    std::int32_t Number = 0;        // DECIMAL(7,0)
    FixedText<1> Status;
    std::int32_t Priority = 0;      // DECIMAL(3,0)
    DayNumber CloseDate = 0;
    DayNumber OpenDate = 0;
    FixedText<8> TimeOpened;        // "HH:MM:SS"
    FixedText<15> AssignTo;
    FixedText<15> UserReporting;
    FixedText<15> Dept;
    FixedText<30> Description;
    DayNumber ReqdCompDate = 0;
    // The memo ProblemText: 16 lines of 76 characters, 1216 bytes in a row.
    std::array<FixedText<76>, 16> ProblemLine;

    static constexpr Key NumberKey{1};
    static constexpr Key OpenDateKey{2};
    static constexpr Key StatusKey{3};
    static constexpr Key PriorityKey{4};
    static constexpr Key AssignToKey{5};
    static constexpr Key UserKey{6};
    static constexpr Key DeptKey{7};
    static constexpr Key ReqdCompDateKey{8};
    static const FileDecl& decl();
};

struct QVDRecord {
    FixedText<15> Dept;

    static constexpr Key DeptKey{1};
    static const FileDecl& decl();
};

struct QVPRecord {
    std::int32_t Priority = 0;      // DECIMAL(3,0)
    FixedText<25> Description;

    static constexpr Key PriorityKey{1};
    static constexpr Key DescriptionKey{2};
    static const FileDecl& decl();
};

struct QVARecord {
    FixedText<15> AssignTo;

    static constexpr Key AssignToKey{1};
    static const FileDecl& decl();
};

// The four files in the order the program opens them.
std::span<const FileDecl* const> systemFiles();

// The declaration of a file by name ("QVLOG", any letter case); null if none.
const FileDecl* findFile(std::string_view name);

}  // namespace qv::data
