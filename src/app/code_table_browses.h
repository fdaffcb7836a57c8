// The lists of the three code tables, as declarations over the browse
// engine: departments, priority levels, and assignees twice (the maintenance
// list with its form, and the look-up list without one). TAB_DEPT, TAB_PRI,
// TAB_ASSIGN and QVASSGN_TAB run them with the station's files and forms.
#pragma once

#include "browse/browse.h"

namespace qv::code_tables {

extern const browse::BrowseDecl kDepartmentList;  // TAB_DEPT
extern const browse::BrowseDecl kPriorityList;    // TAB_PRI: Ins reserves the next level
extern const browse::BrowseDecl kAssigneeList;    // TAB_ASSIGN
extern const browse::BrowseDecl kAssigneeLookup;  // QVASSGN_TAB: no form

}  // namespace qv::code_tables
