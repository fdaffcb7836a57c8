// The problem log's lists, as declarations over the browse engine: the log in
// its seven key orders (SHO_QVNUM ... SHO_REQCMP, from the log menu), each
// with a locator, the update form, Ins reserving the next problem number, F10
// for the memo and Alt-D for the command shell; and the look-up list on the
// problem number that the problem forms open (QVLOG_TAB), without a form.
#pragma once

#include <array>

#include "browse/browse.h"

namespace qv::log_browses {

extern const browse::BrowseDecl kByNumber;    // SHO_QVNUM
extern const browse::BrowseDecl kByStatus;    // SHO_STAT
extern const browse::BrowseDecl kByPriority;  // SHO_PRI
extern const browse::BrowseDecl kByDept;      // SHO_DEPT
extern const browse::BrowseDecl kByOpenDate;  // SHO_ODATE
extern const browse::BrowseDecl kByAssignee;  // SHO_ASSIGN
extern const browse::BrowseDecl kByReqdDate;  // SHO_REQCMP
extern const browse::BrowseDecl kLookup;      // QVLOG_TAB

// The seven orders in the log menu's order.
extern const std::array<const browse::BrowseDecl*, 7> kOrders;

}  // namespace qv::log_browses
