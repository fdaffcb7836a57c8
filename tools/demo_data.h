// The sample contents of `qvtool demo`: code tables and problems made from a
// fixed seed, the same on every run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/daytime.h"

namespace qv::tool {

struct DemoPriority {
    int level;
    const char* wording;
};

std::span<const char* const> demoDepartments();
std::span<const DemoPriority> demoPriorities();
std::span<const char* const> demoAssignees();

struct DemoProblem {
    std::int32_t number = 0;
    char status = 'O';
    int priority = 0;
    DayNumber closeDate = 0;
    DayNumber openDate = 0;
    std::string timeOpened;  // HH:MM:SS
    std::string assignTo;
    std::string userReporting;
    std::string dept;
    std::string description;
    DayNumber reqdCompDate = 0;
    std::vector<std::string> memoLines;  // at most 16, each at most 76 characters
};

// Problem i of `count` (0 <= i < count): numbers rise with i, and so do the
// dates, the older problems mostly closed.
DemoProblem demoProblem(int i, int count);

}  // namespace qv::tool
