// qvtool demo DIR [--problems N]: a new data folder with sample contents.
#include <charconv>

#include "base/clock.h"
#include "data/record_file.h"
#include "tools/command.h"
#include "tools/demo_data.h"

namespace qv::tool {
namespace {

// Adds the buffer as a new record; false (with the reason printed) if the
// file refused it.
bool addRecord(const Invocation& inv, data::RecordFile& file) {
    file.add();
    if (file.errorCode() == 0) return true;
    inv.err << "qvtool: " << file.decl().name << ": " << file.error() << "\n";
    return false;
}

template <class Record>
bool shareFile(const Invocation& inv, data::DataFile<Record>& file) {
    file.setFatalHandler([&inv](const data::FatalReport& r) {
        inv.err << "qvtool: " << data::formatReport(r) << "\n";
    });
    file.share();
    if (file.errorCode() == 0) return true;
    inv.err << "qvtool: " << file.decl().name << ": " << file.error() << "\n";
    return false;
}

bool fillCodeTables(const Invocation& inv, const std::string& dir, const Clock& clock) {
    data::QvDeptFile depts(dir, clock);
    data::QvPriFile pris(dir, clock);
    data::QvAssignFile assignees(dir, clock);
    if (!shareFile(inv, depts) || !shareFile(inv, pris) || !shareFile(inv, assignees)) return false;
    for (const char* name : demoDepartments()) {
        depts.clear();
        depts.rec.Dept = name;
        if (!addRecord(inv, depts)) return false;
    }
    for (const DemoPriority& p : demoPriorities()) {
        pris.clear();
        pris.rec.Priority = p.level;
        pris.rec.Description = p.wording;
        if (!addRecord(inv, pris)) return false;
    }
    for (const char* name : demoAssignees()) {
        assignees.clear();
        assignees.rec.AssignTo = name;
        if (!addRecord(inv, assignees)) return false;
    }
    return true;
}

bool fillProblems(const Invocation& inv, const std::string& dir, const Clock& clock, int count) {
    data::QvLogFile log(dir, clock);
    if (!shareFile(inv, log)) return false;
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
        for (std::size_t l = 0; l < p.memoLines.size() && l < r.ProblemLine.size(); ++l)
            r.ProblemLine[l] = p.memoLines[l];
        if (!addRecord(inv, log)) return false;
    }
    return true;
}

}  // namespace

int runDemo(const Invocation& inv) {
    int count = 200;
    if (const std::string* n = inv.option("--problems")) {
        auto [end, ec] = std::from_chars(n->data(), n->data() + n->size(), count);
        if (ec != std::errc() || end != n->data() + n->size() || count < 0 || count > 1000000)
            return usageError(inv, "--problems takes a number from 0 to 1000000");
    }
    const std::string& dir = inv.args[0];
    if (!createDataFolder(inv, dir)) return kFault;
    SystemClock clock;
    if (!fillCodeTables(inv, dir, clock) || !fillProblems(inv, dir, clock, count)) return kFault;
    inv.out << "created " << dir << " with " << demoDepartments().size() << " departments, "
            << demoPriorities().size() << " priority levels, " << demoAssignees().size()
            << " assignees and " << count << " problems\n";
    return kSuccess;
}

}  // namespace qv::tool
