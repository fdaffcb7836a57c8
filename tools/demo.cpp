// qvtool demo DIR [--problems N]: a new data folder with sample contents.
#include <charconv>
#include <cstring>

#include "base/clock.h"
#include "data/history.h"
#include "data/locked_header.h"
#include "data/record_file.h"
#include "problems/service.h"
#include "problems/tables.h"
#include "tools/command.h"
#include "tools/demo_data.h"
#include "tools/open_file.h"

namespace qv::tool {
namespace {

// Adds the record in the table's buffer through the problem service, as
// every record is added; false (with the reason printed) if it was refused.
bool addRecord(const Invocation& inv, problems::Files& files, problems::Table t) {
    // loadBuffer adds what the caller put in the table's record buffer. Only Done::Written counts
    // as success.
    const problems::Result r = problems::loadBuffer(files, t);
    if (r.done == problems::Done::Written) return true;
    // A cause marked as a fault is reported as a file error. Otherwise the refusal text, or the
    // result's own text, says why, after the file's name.
    if (r.cause.fault())
        inv.err << "qvtool: " << data::formatReport(r.cause) << "\n";
    else
        inv.err << "qvtool: " << problems::fileOf(t).name << ": "
                << (r.done == problems::Done::Refused ? r.refusal.text : r.text) << "\n";
    return false;
}

// The history of the new folder: what each fill added, as one load entry
// per file rather than an entry per record (a million problems would make
// the history larger than the log). The folder is new and only this command
// writes it, so nothing comes between the fill and its entry.
class LoadHistory {
public:
    LoadHistory(const std::string& dir, const Clock& clock) : dir_(dir), clock_(clock) {}
    // Before the fill of a file.
    void begin(const data::FileDecl& d) { before_ = counter(d); }
    // After it: `added` records.
    bool end(const Invocation& inv, const data::FileDecl& d, std::uint32_t added) {
        data::HistoryEntry e;
        e.kind = data::HistoryEntry::Change;
        e.date = clock_.today();
        e.time = clock_.now();
        e.who = data::History::loginName();
        e.program = "qvtool demo";
        e.file = std::string(d.name);
        e.op = data::HistoryOp::Load;
        e.record = added;
        // Both counters are narrowed to 16 bits to fit the entry's fields.
        e.counterBefore = std::uint16_t(before_);
        e.counterAfter = std::uint16_t(counter(d));
        // appendHistory returns an errno-style code, 0 on success, which strerror turns into the
        // message.
        if (int err = data::appendHistory(dir_, e); err != 0) {
            inv.err << "qvtool: " << data::kHistoryFileName << ": " << std::strerror(err) << "\n";
            return false;
        }
        return true;
    }

private:
    int counter(const data::FileDecl& d) const {
        data::DataHeader h;
        // A header that cannot be read gives 0, so an unreadable counter does not stop the fill.
        return data::readHeaderLocked(dir_, d.name, h) ? h.counterWord() & 0x7FFF : 0;
    }
    const std::string& dir_;
    const Clock& clock_;
    int before_ = 0;
};

bool fillCodeTables(const Invocation& inv, problems::Files& files, LoadHistory& history) {
    data::QvDeptFile& depts = files.dept;
    data::QvPriFile& pris = files.pri;
    data::QvAssignFile& assignees = files.assign;
    // The code tables are filled one file at a time, each between begin and end, before any
    // problem is added. The problems below draw their departments, priorities and assignees from
    // these same lists.
    history.begin(depts.decl());
    for (const char* name : demoDepartments()) {
        depts.clear();
        depts.rec.Dept = name;
        if (!addRecord(inv, files, problems::Table::Dept)) return false;
    }
    if (!history.end(inv, depts.decl(), std::uint32_t(demoDepartments().size()))) return false;
    history.begin(pris.decl());
    for (const DemoPriority& p : demoPriorities()) {
        pris.clear();
        pris.rec.Priority = p.level;
        pris.rec.Description = p.wording;
        if (!addRecord(inv, files, problems::Table::Pri)) return false;
    }
    if (!history.end(inv, pris.decl(), std::uint32_t(demoPriorities().size()))) return false;
    history.begin(assignees.decl());
    for (const char* name : demoAssignees()) {
        assignees.clear();
        assignees.rec.AssignTo = name;
        if (!addRecord(inv, files, problems::Table::Assign)) return false;
    }
    return history.end(inv, assignees.decl(), std::uint32_t(demoAssignees().size()));
}

bool fillProblems(const Invocation& inv, problems::Files& files, int count, LoadHistory& history) {
    data::QvLogFile& log = files.log;
    history.begin(log.decl());
    for (int i = 0; i < count; ++i) {
        DemoProblem p = demoProblem(i, count);
        log.clear();
        data::QVLRecord& r = log.rec;
        r.Number = p.number;
        r.Status = std::string(1, p.status);
        r.Priority = p.priority;
        r.CloseDate = p.closeDate;
        r.OpenDate = p.openDate;
        r.TimeOpened = p.timeOpened;
        r.AssignTo = p.assignTo;
        r.UserReporting = p.userReporting;
        r.Dept = p.dept;
        r.Description = p.description;
        r.ReqdCompDate = p.reqdCompDate;
        // Memo lines beyond the record's ProblemLine count are dropped; demo problems have 1 to 5
        // of them.
        for (std::size_t l = 0; l < p.memoLines.size() && l < r.ProblemLine.size(); ++l)
            r.ProblemLine[l] = p.memoLines[l];
        if (!addRecord(inv, files, problems::Table::Log)) return false;
    }
    return history.end(inv, log.decl(), std::uint32_t(count));
}

}  // namespace

int runDemo(const Invocation& inv) {
    // There are 200 problems when --problems is not given.
    int count = 200;
    if (const std::string* n = inv.option("--problems")) {
        // from_chars must consume the whole value. "12x" fails the end check, "-5" fails the range
        // check, and an empty or non-numeric value fails the errc check.
        auto [end, ec] = std::from_chars(n->data(), n->data() + n->size(), count);
        if (ec != std::errc() || end != n->data() + n->size() || count < 0 || count > 1000000)
            return usageError(inv, "--problems takes a number from 0 to 1000000");
    }
    const std::string& dir = inv.args[0];
    // createDataFolder refuses a folder that already holds data files, so the demo never adds to
    // existing data.
    if (!createDataFolder(inv, dir)) return kFault;
    SystemClock clock;
    LoadHistory history(dir, clock);
    FolderFiles folder;
    if (!openFolderFiles(dir, clock, inv.err, folder)) return kFault;
    problems::Files files = folder.files(clock);
    // && stops at the first failure, so problems are added only when all the code tables were
    // filled.
    const bool filled = fillCodeTables(inv, files, history) && fillProblems(inv, files, count, history);
    // Every file is closed whether or not the fill succeeded, and only then does the result decide
    // the exit status.
    for (OpenedFile* f : {&folder.log, &folder.dept, &folder.pri, &folder.assign}) f->file->close();
    if (!filled) return kFault;
    inv.out << "created " << dir << " with " << demoDepartments().size() << " departments, "
            << demoPriorities().size() << " priority levels, " << demoAssignees().size()
            << " assignees and " << count << " problems\n";
    return kSuccess;
}

}  // namespace qv::tool
