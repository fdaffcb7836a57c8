// Reserved numbers left behind: `qvtool check` reports them, and
// `qvtool drop-reserved DIR` removes them. A problem or priority level that
// Ins reserved stays blank but for its number until its form completes it;
// the station filling it marks it, so one no running station marks was left
// by a station that ended without giving it up.
#include "base/clock.h"
#include "data/history.h"
#include "data/records.h"
#include "problems/service.h"
#include "problems/tables.h"
#include "tools/command.h"
#include "tools/left_reservations.h"
#include "tools/open_file.h"

namespace qv::tool {
namespace {

// What the reserved records of a table are called.
std::string_view whatOf(problems::Table t) { return t == problems::Table::Log ? "problem" : "priority level"; }

// Runs `each` on every reservation left in the folder's files, opened
// shared as a station opens them; false when a file could not be read.
template <class Each>
bool forEachLeft(const Invocation& inv, const std::string& dir, Each&& each) {
    SystemClock clock;
    FolderFiles folder;
    if (!openFolderFiles(dir, clock, inv.err, folder)) return false;
    problems::Files files = folder.files(clock);
    // What is removed goes to the folder's history, as any station's change.
    data::History history(dir, clock);
    history.setProgram("qvtool drop-reserved");
    bool ok = true;
    for (const problems::ReservedTable& r : problems::reservedTables()) {
        data::RecordFile& file = files.file(r.table);
        history.attach(file);
        const std::vector<data::LeftReservation> left = problems::leftReservations(files, r.table);
        if (file.errorCode() != 0) {
            reportFileError(inv.err, dir, file);
            ok = false;
        }
        for (const data::LeftReservation& l : left) each(files, r.table, l);
    }
    for (OpenedFile* f : {&folder.log, &folder.dept, &folder.pri, &folder.assign}) f->file->close();
    return ok;
}

std::string describe(problems::Table t, const data::LeftReservation& l) {
    return std::string(problems::fileOf(t).name) + ".DAT: " + std::string(whatOf(t)) + " " +
           std::to_string(l.number) + " (record " + std::to_string(l.record) + ")";
}

}  // namespace

int reportLeftReservations(const Invocation& inv, const std::string& dir) {
    int count = 0;
    forEachLeft(inv, dir, [&](problems::Files&, problems::Table t, const data::LeftReservation& l) {
        inv.out << describe(t, l)
                << ": blank but for its number, and no running station is filling it: a number reserved and "
                   "left behind (qvtool drop-reserved "
                << dir << " removes it)\n";
        ++count;
    });
    return count;
}

int runDropReserved(const Invocation& inv) {
    const std::string& dir = inv.args[0];
    if (!requireFolder(inv, dir)) return kUsage;
    int removed = 0, failed = 0;
    const bool read = forEachLeft(
        inv, dir, [&](problems::Files& files, problems::Table t, const data::LeftReservation& l) {
            const problems::Result u = problems::dropReservation(files, t, l);
            const data::FileDecl& decl = problems::fileOf(t);
            if (u.done == problems::Done::Written) {
                inv.out << "removed " << describe(t, l) << "\n";
                ++removed;
            } else if (u.done == problems::Done::Failed) {
                reportFileError(inv.err, dir, decl, u.cause, " record " + std::to_string(l.record), &files.file(t));
                ++failed;
            } else if (u.done == problems::Done::Unknown) {
                reportFileError(inv.err, dir, decl, u.cause, " record " + std::to_string(l.record), &files.file(t));
                inv.err << "qvtool: the removal could not be taken back and may have been done\n";
                ++failed;
            }
            // Otherwise a station took it up meanwhile (or removed it): it stays.
        });
    inv.out << removed << (removed == 1 ? " reservation" : " reservations") << " left behind removed from " << dir
            << "\n";
    return read && failed == 0 ? kSuccess : kFault;
}

}  // namespace qv::tool
