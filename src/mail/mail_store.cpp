// Mail in: the text a message gives a problem, and storing it.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/picture.h"
#include "data/errors.h"
#include "data/history.h"
#include "data/record_file.h"
#include "data/records.h"
#include "mail/mail_in.h"
#include "mail/notices.h"
#include "mail/text_convert.h"
#include "problems/service.h"

namespace qv::mail {
namespace {

// Always returns at least one line: an empty view gives one empty line, and a trailing newline
// gives a last empty line.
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

// Looks at each [# in turn and takes the first that holds a positive number of one to seven digits
// closed by ]; one dot may sit among them if exactly two digits follow it, and it is dropped:
// [#123.45] gives 12345. Seven digits keep stol within int32; [#0], [#] and [#12a] are passed
// over.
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

// Keeps the new part of a reply: reading stops at a marker of a message quoted whole, quoted lines
// are dropped, and a line ending in wrote: is dropped when the next non-blank line is quoted or
// none follows.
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
    // Each kept line ends with a newline; empty input gives an empty string.
    std::string out;
    for (const std::string& l : kept) out += l + "\n";
    return out;
}

// Text is turned into code page 437 before wrapping, so width counts one byte per character and
// the lines returned are code-page text. Runs of blank lines become one, and blank lines at either
// end are dropped.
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
            // Breaks at the last space within width + 1 characters, so a space just past the width
            // still allows a full line: at width 10, hello brave world gives hello, brave, world.
            // With no space, or one only at the start, the cut falls hard at the width.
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

// Puts first before the wrapped text, within room lines; on overflow room - 1 lines stay and the
// last says how many were cut: 20 lines into room 16 keep 15 and report 5 more lines.
std::vector<std::string> memoLines(const std::vector<std::string>& first, std::string_view text, std::size_t room) {
    std::vector<std::string> lines = first;
    for (std::string& l : wrap(text)) lines.push_back(std::move(l));
    // Room zero gives no lines, as there is no slot even for the note.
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

// The four files for mail-in, with the history naming the sender; every
// add and change goes through the problem service.
struct Files {
    // Members are built in declaration order, so the record files exist before service takes them;
    // only the log is attached to the history, after the sender and the mail-in program are set.
    Files(const std::string& folder, const Clock& clock, const std::string& sender)
        : log(folder, clock), dept(folder, clock), pri(folder, clock), assign(folder, clock), history(folder, clock),
          service{log, dept, pri, assign, clock} {
        history.setWho(sender);
        history.setProgram(kMailInProgram);
        history.attach(log);
    }
    data::QvLogFile log;
    data::QvDeptFile dept;
    data::QvPriFile pri;
    data::QvAssignFile assign;
    data::History history;
    problems::Files service;
};

MailInResult fail(int exit, std::string message) { return {exit, 0, std::move(message)}; }

std::string numberText(std::int32_t n) {
    std::string s = formatValue(kProblemNumberPicture, n);
    return s.substr(s.find_first_not_of(' '));
}

// Why the file failed: a failure of the files as its whole report (the
// operation's own, or the first the file met and kept).
MailInResult fileFailure(const data::RecordFile& f, const std::string& doing) {
    // Prefers the last operation's fault, then the first fault the file kept, then its name and
    // error text; each gives a temporary-failure exit.
    std::string why = f.result().fault() ? data::formatReport(f.result())
                      : f.fault()        ? data::formatReport(*f.fault())
                                         : std::string(f.decl().name) + ": " + f.error();
    return fail(kExitTempFail, doing + ": " + why);
}

// Opens one file; an error is the result to give.
std::optional<MailInResult> open(data::RecordFile& f, const std::string& folder) {
    // A missing file means a wrong folder, so a configuration exit; any other nonzero error code
    // is a temporary failure.
    f.share();
    if (f.errorCode() == 0) return std::nullopt;
    if (f.errorCode() == data::kFileNotFound)
        return fail(kExitConfig, folder + " holds no " + std::string(f.decl().name) + " file: is it the data folder?");
    return fileFailure(f, "opening the files");
}

// UTF-8 of code-page text: what the service takes as typed.
std::string typed(std::string_view cp437) { return cp437ToUtf8(cp437); }

// Lines are joined by newlines with no final one, each turned back from code page 437 to UTF-8.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + typed(lines[i]);
    return out;
}

// The service's answer as mail-in's. A refusal of a field the options gave
// is the command's settings' fault (78: the server retries); of the
// message's own fields, the message's (65).
MailInResult outcome(const problems::Result& r, std::int32_t number, const std::string& doing) {
    // Success gives the number passed in for a reply, or the number the service assigned to a new
    // problem.
    switch (r.done) {
        case problems::Done::Written:
        case problems::Done::AddedAnew: return {kExitDone, number ? number : std::int32_t(r.number), ""};
        case problems::Done::Refused: {
            const std::string& field = r.refusal.field;
            if (field == "dept" || field == "priority" || field == "assignTo") {
                const char* option = field == "dept" ? "--dept" : field == "priority" ? "--priority" : "--assign";
                return fail(kExitConfig, std::string(option) + ": " + r.refusal.text);
            }
            return fail(kExitDataErr, doing + ": " + r.refusal.text);
        }
        case problems::Done::Unknown:
            return fail(kExitTempFail, doing + ": " + (r.cause.fault() ? data::formatReport(r.cause) : r.text) +
                                           "; the change could not be taken back and may have been stored: "
                                           "run qvtool check on the data folder");
        default:
            return fail(kExitTempFail, doing + ": " +
                                           (r.cause.fault()   ? data::formatReport(r.cause)
                                            : !r.text.empty() ? r.text
                                                              : std::string("the files failed")));
    }
}

MailInResult addProblem(Files& f, const ParsedMail& mail, const MailInSettings& s) {
    // The description is what fits of the subject; the whole subject opens
    // the text, so that nothing of it is lost.
    std::string subject = mail.subject;
    // A blank subject gives way to the first wrapped body line, turned back to UTF-8 since wrap
    // yields code-page text.
    if (trimRight(subject).empty()) {
        const std::vector<std::string> body = wrap(mail.text);
        subject = body.empty() ? "(no subject)" : cp437ToUtf8(body.front());
    }
    std::vector<std::string> first = wrap(subject);
    if (first.empty()) first.push_back("(no subject)");
    if (!mail.attachments.empty()) {
        std::string note = "Attachments not stored:";
        for (const std::string& a : mail.attachments) note += " " + a + ";";
        // The last separator becomes a full stop: Attachments not stored: a; b.
        note.back() = '.';
        for (std::string& l : wrap(note)) first.push_back(std::move(l));
    }
    std::string user;
    if (s.addresses)
        if (auto name = s.addresses->nameOf(mail.fromAddress)) user = *name;
    // Without an address-book name, the address up to its last @ is the user; with no @, rfind
    // gives npos and the whole address is used.
    if (user.empty()) user = mail.fromAddress.substr(0, mail.fromAddress.rfind('@'));

    problems::Entries e;
    // The cuts to 30 and 15 fall on code-page text, where a byte is a character, so no UTF-8
    // sequence is split; blanks at both ends are then trimmed.
    e["description"] = typed(trimmedText(toCp437(subject).substr(0, 30)));
    e["userReporting"] = typed(trimmedText(toCp437(user).substr(0, 15)));
    e["text"] = joined(memoLines(first, mail.text, 16));
    if (!s.dept.empty()) e["dept"] = s.dept;
    if (!s.assign.empty()) e["assignTo"] = s.assign;
    // A negative priority means none was set, so no priority entry is sent.
    if (s.priority >= 0) e["priority"] = std::to_string(s.priority);
    const problems::Result r = problems::reportProblem(f.service, e, false);
    return outcome(r, 0, "adding the problem");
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
    // Each pass changes the record only if its image still equals the reference taken when the
    // pass began; a conflict means another station wrote first, and the pass repeats, up to 10
    // times.
    for (int tries = 0; tries < 10; ++tries) {
        const QVLRecord& r = f.log.rec;
        const data::RecordImage reference = f.log.image();
        std::vector<std::string> lines;
        for (const auto& l : r.ProblemLine) lines.emplace_back(l.trimmed());
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        // Room counts the slots after the last non-blank line; blank lines inside the text count
        // as used.
        const std::size_t room = r.ProblemLine.size() - lines.size();
        if (room == 0)
            return fail(kExitDataErr, "problem " + numberText(number) +
                                          "'s text is full (16 lines): the reply was not added to it");
        for (std::string& l : memoLines(wrap(heading), text, room)) lines.push_back(std::move(l));
        const problems::Result c = problems::changeProblem(
            f.service, number, [&](const data::RecordImage& now) { return now == reference; }, {{"text", joined(lines)}});
        if (c.done == problems::Done::Conflict) {
            // Another station changed it meanwhile: again, from their version.
            const problems::Found again = problems::findProblem(f.service, number);
            // The next pass rebuilds the lines and the reference from the log record again; a read
            // failure or a deleted problem ends the reply.
            if (again == problems::Found::Found) continue;
            if (again == problems::Found::Failed) return fileFailure(f.log, "reading the problem log");
            return fail(kExitTempFail, "problem " + numberText(number) + " was deleted while the reply was added");
        }
        return outcome(c, number, "adding to problem " + numberText(number));
    }
    return fail(kExitTempFail, "problem " + numberText(number) + " kept being changed by other stations");
}

}  // namespace

// All four files are opened first, in order, and the first failure is the result. A [#n] tag
// naming an existing problem makes the mail a reply to it; if the problem is gone the mail becomes
// a new problem and the success message says so.
MailInResult storeMail(const std::string& folder, const ParsedMail& mail, const MailInSettings& s,
                       const Clock& clock) {
    Files f(folder, clock, mail.fromAddress);
    for (data::RecordFile* file : std::initializer_list<data::RecordFile*>{&f.log, &f.dept, &f.pri, &f.assign})
        if (auto r = open(*file, folder)) return *r;

    const std::optional<std::int32_t> reply = replyNumber(mail.subject);
    if (reply) {
        switch (problems::findProblem(f.service, *reply)) {
            case problems::Found::Found: return addReply(f, mail, clock, *reply);
            case problems::Found::Failed: return fileFailure(f.log, "reading the problem log");
            case problems::Found::NotFound: break;  // gone: the message becomes a problem of its own
        }
    }
    MailInResult r = addProblem(f, mail, s);
    if (reply && r.exit == kExitDone)
        r.message = "problem " + numberText(*reply) + " is gone: the reply was stored as a new problem";
    return r;
}

}  // namespace qv::mail
