// What notify tells, from the history: each change of the problem log that
// someone should hear of becomes one or more notices, in the history's order.
//
//   - a problem reported (added, or a reserved number filled in; not one
//     `qvtool import`, `recover` or `demo` put in) with an assignee, or a
//     change that assigns it to someone else: the memo's content to the
//     assignee;
//   - a change of the status or the text (a close among them) made by
//     someone other than the user reporting: the fields that changed, to the
//     user reporting;
//   - a text added by mail (a reply): the same, to the assignee.
//
// A person's address is the address file's for the name the problem holds;
// for the user reporting of a problem that came by mail, the sender's
// address its history keeps (mail-in writes the sender's address as the
// change's "who", with the program "qvtool mail-in").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/history.h"
#include "data/records.h"
#include "mail/addresses.h"

namespace qv::mail {

inline constexpr const char* kMailInProgram = "qvtool mail-in";

struct Notice {
    enum Why { Reported, Assigned, Closed, Changed, Replied } why = Reported;
    std::int32_t problem = 0;
    std::string toName;     // UTF-8, as the problem holds it
    std::string toAddress;  // empty: the name has no address (the notice is skipped)
    std::string subject;    // UTF-8
    std::string body;       // UTF-8, lines ending "\n"
};

// The description of a priority level (code page 437), blank when none.
using PriorityText = std::function<std::string(std::int32_t)>;

// The notices of one history entry. `history` is the whole file, for the
// sender's address of a problem that came by mail.
std::vector<Notice> noticesOf(const data::HistoryEntry& e, const data::HistoryFile& history,
                              const AddressBook& addresses, const PriorityText& priority);

// The subject of every mail about problem n: "Problem 10.17: PRINTER JAMS
// [#1017]" (mail-in finds the number in "[#1017]").
std::string subjectOf(const data::QVLRecord& r);

// The memo's content as plain text (UTF-8).
std::string memoBody(const data::QVLRecord& r, const std::string& priorityText);

// The address the problem's first entry in the history keeps when it came
// by mail; empty otherwise.
std::string mailSenderOf(const data::HistoryFile& history, std::int32_t problem);
// The same as the history stood before the entry at `before`.
std::string mailSenderOf(const data::HistoryFile& history, std::int32_t problem, std::uint64_t before);

}  // namespace qv::mail
