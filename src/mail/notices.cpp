/*
 * Turns entries of the change history into mail notices and builds their subjects and bodies.
 * noticesOf decodes the problem-log record images before and after a change and decides who hears
 * of it: the assignee when a problem is reported or newly assigned, the reporter when someone else
 * changes its status or text, and the assignee when a reply by mail adds text. mailSenderOf reads
 * the history to find the mail address that reported a problem, so replies reach a reporter the
 * address book does not know.
 */
#include "mail/notices.h"

#include <algorithm>

#include "base/cp437.h"
#include "base/picture.h"
#include "data/history_view.h"
#include "data/record_codec.h"

namespace qv::mail {
namespace {

using data::QVLRecord;

// An image must be exactly the record plus its memo long; any other size, an empty one included,
// gives false and leaves the record untouched.
bool decode(const data::RecordImage& im, QVLRecord& r) {
    const data::FileDecl& d = QVLRecord::decl();
    if (im.size() != std::size_t(d.recordLength) + d.memoLength) return false;
    // The record is blanked first, then the fixed fields are decoded and the memo bytes copied raw
    // after them.
    data::clearRecord(d, &r, data::Fill::Blank);
    data::decodeRecord(d, im.data(), &r);
    std::copy_n(im.data() + d.recordLength, d.memoLength, data::memoBytes(d, &r));
    return true;
}

// Trailing blanks and NULs of a fixed-width field are cut before conversion.
std::string utf8(std::string_view cp437) {
    while (!cp437.empty() && (cp437.back() == ' ' || cp437.back() == '\0')) cp437.remove_suffix(1);
    return cp437ToUtf8(cp437);
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

std::string dateText(DayNumber d) { return d == 0 ? "" : trimmed(formatValue(kDatePicture, d)); }

std::string numberText(std::int32_t n) { return trimmed(formatValue(kProblemNumberPicture, n)); }

std::string statusText(const QVLRecord& r) {
    // As the memo reads it: "O" is open, anything else closed.
    return r.Status.view() == "O" ? "OPEN" : "CLOSED";
}

// Lines run up to the last non-blank one; blank lines between are kept, so the text's layout
// survives.
std::vector<std::string> textLines(const QVLRecord& r) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < r.ProblemLine.size(); ++i)
        if (!r.ProblemLine[i].blank()) last = i + 1;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < last; ++i) out.push_back(utf8(r.ProblemLine[i].view()));
    return out;
}

bool sameText(const QVLRecord& a, const QVLRecord& b) { return a.ProblemLine == b.ProblemLine; }

// Pads two spaces plus the label to 18 columns so values line up: Status gives two spaces, Status
// and 10 blanks, then : OPEN. An empty value leaves just the colon.
std::string line(const std::string& label, const std::string& value) {
    std::string l = "  " + label;
    l.resize(std::max<std::size_t>(l.size(), 18), ' ');
    return l + (value.empty() ? ":" : ": " + value) + "\n";
}

std::string replyLine(const QVLRecord& r) {
    return "\nTo add to this problem, reply to this mail and keep [#" + std::to_string(r.Number) +
           "] in the subject.\n";
}

// "field: old -> new" for every field but the text that differs.
std::string changedFields(const QVLRecord& a, const QVLRecord& b, const PriorityText& priority) {
    std::string out;
    // Lists a field only when its text differs; an empty side reads (none).
    auto field = [&](const char* label, const std::string& before, const std::string& after) {
        if (before != after)
            out += line(label, (before.empty() ? "(none)" : before) + " -> " + (after.empty() ? "(none)" : after));
    };
    field("Status", statusText(a), statusText(b));
    field("Close date", dateText(a.CloseDate), dateText(b.CloseDate));
    auto pri = [&](const QVLRecord& r) {
        const std::string t = utf8(priority(r.Priority));
        return std::to_string(r.Priority) + (t.empty() ? "" : " - " + t);
    };
    field("Priority", pri(a), pri(b));
    field("Assigned to", utf8(a.AssignTo.view()), utf8(b.AssignTo.view()));
    field("Department", utf8(a.Dept.view()), utf8(b.Dept.view()));
    field("User reporting", utf8(a.UserReporting.view()), utf8(b.UserReporting.view()));
    field("Description", utf8(a.Description.view()), utf8(b.Description.view()));
    field("Required by", dateText(a.ReqdCompDate), dateText(b.ReqdCompDate));
    field("Open date", dateText(a.OpenDate), dateText(b.OpenDate));
    field("Time opened", utf8(a.TimeOpened.view()), utf8(b.TimeOpened.view()));
    return out;
}

std::string textNow(const QVLRecord& r) {
    std::string out = "\nThe text now:\n\n";
    for (const std::string& l : textLines(r)) out += "  " + l + "\n";
    return out;
}

// Matches the entry's author against a name or an address, ignoring case; an empty name or address
// never matches.
bool madeBy(const data::HistoryEntry& e, const std::string& name, const std::string& address) {
    return (!name.empty() && equalIgnoringCase(e.who, name)) ||
           (!address.empty() && equalIgnoringCase(e.who, address));
}

}  // namespace

std::string subjectOf(const QVLRecord& r) {
    return "Problem " + numberText(r.Number) + ": " + utf8(r.Description.view()) + " [#" + std::to_string(r.Number) +
           "]";
}

std::string memoBody(const QVLRecord& r, const std::string& priorityText) {
    std::string b = "The following problem request has been received and assigned to you.\n\n";
    b += line("Request#", numberText(r.Number));
    b += line("Open date", dateText(r.OpenDate) + "  " + utf8(r.TimeOpened.view()));
    b += line("Required by", dateText(r.ReqdCompDate));
    b += line("Status", statusText(r));
    if (r.CloseDate) b += line("Close date", dateText(r.CloseDate));
    const std::string pt = utf8(priorityText);
    b += line("Priority", std::to_string(r.Priority) + (pt.empty() ? "" : " - " + pt));
    b += line("User reporting", utf8(r.UserReporting.view()));
    b += line("Department", utf8(r.Dept.view()));
    b += line("Description", utf8(r.Description.view()));
    b += "\nPlease review the following request:\n\n";
    for (const std::string& l : textLines(r)) b += "  " + l + "\n";
    b += replyLine(r);
    return b;
}

// Walks the history in order up to the entry at offset before, not included, and keeps the outcome
// of the last add or completion of this problem in the log: its author when that was mail-in with
// a plausible address, else empty, so a later add by another program clears an earlier mail
// sender.
std::string mailSenderOf(const data::HistoryFile& history, std::int32_t problem, std::uint64_t before) {
    std::string sender;
    for (const data::HistoryEntry& e : history.entries) {
        if (e.offset >= before) break;
        if (e.kind != data::HistoryEntry::Change || e.file != "QVLOG") continue;
        if (e.op != data::HistoryOp::Add && e.op != data::HistoryOp::Completion) continue;
        if (data::historyProblem(e) != problem) continue;
        sender = e.program == kMailInProgram && plausibleAddress(e.who) ? e.who : std::string();
    }
    return sender;
}

// Scans the whole history.
std::string mailSenderOf(const data::HistoryFile& history, std::int32_t problem) {
    return mailSenderOf(history, problem, UINT64_MAX);
}

std::vector<Notice> noticesOf(const data::HistoryEntry& e, const data::HistoryFile& history,
                              const AddressBook& addresses, const PriorityText& priority) {
    std::vector<Notice> out;
    if (e.kind != data::HistoryEntry::Change || e.file != "QVLOG") return out;
    QVLRecord before, after;
    const bool hasBefore = decode(e.before, before);
    if (!decode(e.after, after)) return out;  // a delete, a load, a rebuild: nothing to tell

    // An empty address is looked up in the address book by the stored name, and stays empty if the
    // book has none.
    auto notice = [&](Notice::Why why, const std::string& storedName, std::string address, std::string body) {
        Notice n;
        n.why = why;
        n.problem = after.Number;
        n.toName = utf8(storedName);
        n.toAddress = address.empty() ? addresses.addressOf(storedName).value_or("") : std::move(address);
        n.subject = subjectOf(after);
        n.body = std::move(body);
        out.push_back(std::move(n));
    };
    const std::string assignee(after.AssignTo.trimmed());
    const bool reported = e.op == data::HistoryOp::Add || e.op == data::HistoryOp::Completion;
    // Records put in by the tools (an import, the records a salvage lost put
    // back) are no problems reported now: nobody is told.
    if (reported && (e.program == "qvtool import" || e.program == "qvtool recover" || e.program == "qvtool demo"))
        return out;
    // A newly reported problem tells only its assignee, and only when one is set.
    if (reported) {
        if (!assignee.empty()) notice(Notice::Reported, assignee, "", memoBody(after, priority(after.Priority)));
        return out;
    }
    // Other notices need a plain change with a readable before image; one change can yield up to
    // three: assigned, to the reporter, and replied.
    if (e.op != data::HistoryOp::Change || !hasBefore) return out;

    // A new assignee, compared ignoring case, is sent the full memo, as on a report.
    if (!assignee.empty() && !equalIgnoringCase(trimmed(before.AssignTo.view()), assignee))
        notice(Notice::Assigned, assignee, "", memoBody(after, priority(after.Priority)));

    const bool statusChanged = before.Status != after.Status;
    const bool textChanged = !sameText(before, after);
    // Only a status or text change concerns the reporter or, for mail replies, the assignee.
    if (!statusChanged && !textChanged) return out;
    const std::string reporter(after.UserReporting.trimmed());
    // The reporter's address is the mail sender who reported it before this entry, else the
    // address book's entry for the stored name.
    std::string reporterAddress = mailSenderOf(history, after.Number, e.offset);
    if (reporterAddress.empty()) reporterAddress = addresses.addressOf(reporter).value_or("");
    const bool byMail = e.program == kMailInProgram;
    // The reporter is not told of their own change, nor when neither a name nor an address is
    // known.
    if (!madeBy(e, reporter, reporterAddress) && (!reporter.empty() || !reporterAddress.empty())) {
        // Closed means the status went from O to anything else; other status or text changes read
        // as changed.
        const bool closed = statusChanged && after.Status.view() != "O" && before.Status.view() == "O";
        std::string body = "Your problem request " + numberText(after.Number) + " (" +
                           utf8(after.Description.view()) + ") has been " + (closed ? "closed" : "changed") + ".\n\n";
        body += changedFields(before, after, priority);
        if (textChanged) body += textNow(after);
        body += replyLine(after);
        notice(closed ? Notice::Closed : Notice::Changed, reporter, reporterAddress, std::move(body));
    }
    // A reply by mail: the assignee hears of it too (unless the reply is theirs).
    if (byMail && textChanged && !assignee.empty()) {
        const std::string assigneeAddress = addresses.addressOf(assignee).value_or("");
        if (!madeBy(e, assignee, assigneeAddress)) {
            std::string body = e.who + " added to problem " + numberText(after.Number) + ".\n";
            body += textNow(after);
            body += replyLine(after);
            notice(Notice::Replied, assignee, assigneeAddress, std::move(body));
        }
    }
    return out;
}

}  // namespace qv::mail
