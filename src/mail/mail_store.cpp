// Mail in: the text a message gives a problem, and storing it.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/picture.h"
#include "data/errors.h"
#include "data/history.h"
#include "data/numbering.h"
#include "data/record_file.h"
#include "data/record_update.h"
#include "data/records.h"
#include "mail/mail_in.h"
#include "mail/notices.h"
#include "mail/text_convert.h"

namespace qv::mail {
namespace {

std::vector<std::string> splitLines(std::string_view s) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t nl = s.find('\n');
        out.emplace_back(s.substr(0, nl));
        if (nl == std::string_view::npos) break;
        s.remove_prefix(nl + 1);
    }
    return out;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool quoted(std::string_view l) {
    while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
    return !l.empty() && l.front() == '>';
}

std::string trimmedText(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

}  // namespace

std::optional<std::int32_t> replyNumber(std::string_view subject) {
    for (std::size_t at = subject.find("[#"); at != std::string_view::npos; at = subject.find("[#", at + 1)) {
        std::string digits;
        std::size_t i = at + 2;
        bool dot = false;
        for (; i < subject.size(); ++i) {
            const char c = subject[i];
            if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
            else if (c == '.' && !dot) dot = true;
            else break;
        }
        if (i >= subject.size() || subject[i] != ']' || digits.empty() || digits.size() > 7) continue;
        if (dot && subject.substr(subject.find('.', at), i - subject.find('.', at)).size() != 3) continue;
        const std::int32_t n = std::int32_t(std::stol(digits));
        if (n > 0) return n;
    }
    return std::nullopt;
}

std::string newText(std::string_view text) {
    std::vector<std::string> lines = splitLines(text);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view l = trimRight(lines[i]);
        // Everything after the marker of a message quoted whole.
        if (l.find("-----Original Message-----") != std::string_view::npos ||
            l.find("---------- Forwarded message") != std::string_view::npos)
            break;
        if (quoted(l)) continue;
        // "On Mon, 1 Jan 2026, Ann wrote:" before a quote.
        if (l.ends_with("wrote:")) {
            std::size_t j = i + 1;
            while (j < lines.size() && trimRight(lines[j]).empty()) ++j;
            if (j == lines.size() || quoted(lines[j])) continue;
        }
        kept.emplace_back(l);
    }
    while (!kept.empty() && kept.back().empty()) kept.pop_back();
    std::string out;
    for (const std::string& l : kept) out += l + "\n";
    return out;
}

std::vector<std::string> wrap(std::string_view utf8, std::size_t width) {
    std::vector<std::string> out;
    bool lastBlank = true;  // leading blank lines are dropped
    for (const std::string& raw : splitLines(toCp437(utf8))) {
        std::string_view l = trimRight(raw);
        if (l.empty()) {
            if (!lastBlank) out.emplace_back();
            lastBlank = true;
            continue;
        }
        lastBlank = false;
        while (l.size() > width) {
            std::size_t cut = l.substr(0, width + 1).rfind(' ');
            if (cut == std::string_view::npos || cut == 0) cut = width;
            out.emplace_back(trimRight(l.substr(0, cut)));
            l.remove_prefix(cut);
            while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
        }
        if (!l.empty()) out.emplace_back(l);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::vector<std::string> memoLines(const std::vector<std::string>& first, std::string_view text, std::size_t room) {
    std::vector<std::string> lines = first;
    for (std::string& l : wrap(text)) lines.push_back(std::move(l));
    if (lines.size() <= room || room == 0) {
        if (lines.size() > room) lines.resize(room);
        return lines;
    }
    const std::size_t cut = lines.size() - (room - 1);
    lines.resize(room - 1);
    std::string note = "[" + std::to_string(cut) + " more line" + (cut == 1 ? "" : "s") +
                       " of the mail not stored: the text holds 16]";
    if (note.size() > 76) note.resize(76);
    lines.push_back(note);
    return lines;
}

namespace {

using data::QVLRecord;

// The problem's files for mail-in: the log with the history naming the
// sender, the code tables the options are checked against.
struct Files {
    Files(const std::string& folder, const Clock& clock, const std::string& sender)
        : log(folder, clock), dept(folder, clock), pri(folder, clock), assign(folder, clock), history(folder, clock) {
        history.setWho(sender);
        history.setProgram(kMailInProgram);
        history.attach(log);
    }
    data::QvLogFile log;
    data::QvDeptFile dept;
    data::QvPriFile pri;
    data::QvAssignFile assign;
    data::History history;
};

MailInResult fail(int exit, std::string message) { return {exit, 0, std::move(message)}; }

// Why the file failed: a failure of the files as its whole report (the
// operation's own, or the first the file met and kept).
MailInResult fileFailure(const data::RecordFile& f, const std::string& doing) {
    std::string why = f.result().fault() ? data::formatReport(f.result())
                      : f.fault()        ? data::formatReport(*f.fault())
                                         : std::string(f.decl().name) + ": " + f.error();
    return fail(kExitTempFail, doing + ": " + why);
}

std::string numberText(std::int32_t n) {
    std::string s = formatValue(kProblemNumberPicture, n);
    return s.substr(s.find_first_not_of(' '));
}

// Opens one file; an error is the result to give.
std::optional<MailInResult> open(data::RecordFile& f, const std::string& folder) {
    f.share();
    if (f.errorCode() == 0) return std::nullopt;
    if (f.errorCode() == data::kFileNotFound)
        return fail(kExitConfig, folder + " holds no " + std::string(f.decl().name) + " file: is it the data folder?");
    return fileFailure(f, "opening the files");
}

MailInResult outcome(const data::UpdateResult& u, std::int32_t number, const std::string& doing) {
    switch (u.outcome) {
        case data::Outcome::Written:
        case data::Outcome::DeletedMeanwhile: return {kExitDone, number, ""};
        case data::Outcome::Unknown:
            return fail(kExitTempFail, doing + ": " + u.text +
                                           "; the change could not be taken back and may have been stored: "
                                           "run qvtool check on the data folder");
        default: return fail(kExitTempFail, doing + ": " + (u.text.empty() ? "the files failed" : u.text));
    }
}

MailInResult addProblem(Files& f, const ParsedMail& mail, const MailInSettings& s, const Clock& clock,
                        const std::string& dept, const std::string& assign) {
    // The description is what fits of the subject; the whole subject opens
    // the text, so that nothing of it is lost.
    std::string subject = mail.subject;
    if (trimRight(subject).empty()) {
        const std::vector<std::string> body = wrap(mail.text);
        subject = body.empty() ? "(no subject)" : cp437ToUtf8(body.front());
    }
    std::vector<std::string> first = wrap(subject);
    if (first.empty()) first.push_back("(no subject)");
    if (!mail.attachments.empty()) {
        std::string note = "Attachments not stored:";
        for (const std::string& a : mail.attachments) note += " " + a + ";";
        note.back() = '.';
        for (std::string& l : wrap(note)) first.push_back(std::move(l));
    }
    const std::vector<std::string> lines = memoLines(first, mail.text, 16);

    std::string user;
    if (s.addresses)
        if (auto name = s.addresses->nameOf(mail.fromAddress)) user = *name;
    if (user.empty()) user = mail.fromAddress.substr(0, mail.fromAddress.rfind('@'));

    std::int32_t refused = 0;
    for (int tries = 0; tries < 50; ++tries) {
        auto number = data::proposeProblemNumber(f.log, data::kReportNumberStep);
        if (!number) {
            if (f.log.errorCode() == 0) return fail(kExitTempFail, "the problem log has no number left");
            return fileFailure(f.log, "reading the problem log");
        }
        // The number order contradicts its own duplicate check.
        if (*number == refused) return fail(kExitTempFail, "problem " + std::to_string(refused) + " is taken twice");
        QVLRecord& r = f.log.rec;
        f.log.clear();
        r.Number = *number;
        r.Status = "O";
        r.OpenDate = clock.today();
        r.TimeOpened = formatValue(kTimePicture, clock.now());
        r.Description = upperCp437(toCp437(subject)).substr(0, 30);
        r.UserReporting = upperCp437(toCp437(user)).substr(0, 15);
        r.Dept = dept;
        r.AssignTo = assign;
        r.Priority = s.priority < 0 ? 0 : s.priority;
        // The text is upper-cased, as the report form's text field stores it.
        for (std::size_t i = 0; i < lines.size(); ++i) r.ProblemLine[i] = upperCp437(lines[i]);
        data::UpdateResult u = data::updateRecord(f.log, {data::Operation::Add, 0, {}, f.log.image()});
        if (u.outcome == data::Outcome::DuplicateKey) {
            refused = *number;  // another station took it first: the next proposal
            continue;
        }
        return outcome(u, *number, "adding problem " + numberText(*number));
    }
    return fail(kExitTempFail, "other stations kept taking the proposed numbers");
}

MailInResult addReply(Files& f, const ParsedMail& mail, const Clock& clock, std::int32_t number) {
    std::string heading = "From " + mail.fromAddress + " " + trimmedText(formatValue(kDatePicture, clock.today())) +
                          " " + trimmedText(formatValue(kTimePicture, clock.now())) + ":";
    std::string text = newText(mail.text);
    if (!mail.attachments.empty()) {
        text += "\nAttachments not stored:";
        for (const std::string& a : mail.attachments) text += " " + a + ";";
        text.back() = '.';
    }
    for (int tries = 0; tries < 10; ++tries) {
        QVLRecord& r = f.log.rec;
        const data::RecordImage reference = f.log.image();
        const data::RecordNumber pointer = f.log.pointer();
        std::size_t used = 0;
        for (std::size_t i = 0; i < r.ProblemLine.size(); ++i)
            if (!r.ProblemLine[i].blank()) used = i + 1;
        const std::size_t room = r.ProblemLine.size() - used;
        if (room == 0)
            return fail(kExitDataErr, "problem " + numberText(number) +
                                          "'s text is full (16 lines): the reply was not added to it");
        const std::vector<std::string> lines = memoLines(wrap(heading), text, room);
        for (std::size_t i = 0; i < lines.size(); ++i) r.ProblemLine[used + i] = upperCp437(lines[i]);
        data::UpdateResult u = data::updateRecord(f.log, {data::Operation::Change, pointer, reference, f.log.image()});
        if (u.outcome == data::Outcome::ChangedByAnother) continue;  // their version is in the buffer: again
        return outcome(u, number, "adding to problem " + numberText(number));
    }
    return fail(kExitTempFail, "problem " + numberText(number) + " kept being changed by other stations");
}

}  // namespace

MailInResult storeMail(const std::string& folder, const ParsedMail& mail, const MailInSettings& s,
                       const Clock& clock) {
    Files f(folder, clock, mail.fromAddress);
    if (auto r = open(f.log, folder)) return *r;

    const std::optional<std::int32_t> reply = replyNumber(mail.subject);
    if (reply) {
        f.log.clear();
        f.log.rec.Number = *reply;
        f.log.get(QVLRecord::NumberKey);
        if (f.log.errorCode() == 0) return addReply(f, mail, clock, *reply);
        if (f.log.errorCode() != data::kRecordNotFound) return fileFailure(f.log, "reading the problem log");
        // Gone (deleted): the message becomes a problem of its own.
    }

    // The options' values as the code tables hold them.
    std::string dept, assign;
    if (!s.dept.empty()) {
        if (auto r = open(f.dept, folder)) return *r;
        f.dept.clear();
        f.dept.rec.Dept = upperCp437(toCp437(s.dept));
        f.dept.get(data::QVDRecord::DeptKey);
        if (f.dept.errorCode() == data::kRecordNotFound)
            return fail(kExitConfig, "--dept " + s.dept + " is no department of the table");
        if (f.dept.errorCode() != 0) return fileFailure(f.dept, "reading the departments");
        dept = std::string(f.dept.rec.Dept.view());
    }
    if (!s.assign.empty()) {
        if (auto r = open(f.assign, folder)) return *r;
        f.assign.clear();
        f.assign.rec.AssignTo = upperCp437(toCp437(s.assign));
        f.assign.get(data::QVARecord::AssignToKey);
        if (f.assign.errorCode() == data::kRecordNotFound)
            return fail(kExitConfig, "--assign " + s.assign + " is no assignee of the table");
        if (f.assign.errorCode() != 0) return fileFailure(f.assign, "reading the assignees");
        assign = std::string(f.assign.rec.AssignTo.view());
    }
    if (s.priority >= 0) {
        if (auto r = open(f.pri, folder)) return *r;
        f.pri.clear();
        f.pri.rec.Priority = s.priority;
        f.pri.get(data::QVPRecord::PriorityKey);
        if (f.pri.errorCode() == data::kRecordNotFound)
            return fail(kExitConfig, "--priority " + std::to_string(s.priority) + " is no priority level of the table");
        if (f.pri.errorCode() != 0) return fileFailure(f.pri, "reading the priority levels");
    }
    MailInResult r = addProblem(f, mail, s, clock, dept, assign);
    if (reply && r.exit == kExitDone)
        r.message = "problem " + numberText(*reply) + " is gone: the reply was stored as a new problem";
    return r;
}

}  // namespace qv::mail
