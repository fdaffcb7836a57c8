// Reserved numbers left behind: `qvtool check` reports them, and
// `qvtool drop-reserved DIR` removes them. A problem or priority level that
// Ins reserved stays blank but for its number until its form completes it;
// the station filling it marks it, so one no running station marks was left
// by a station that ended without giving it up.
#include "base/clock.h"
#include "data/history.h"
#include "data/records.h"
#include "data/reservations.h"
#include "tools/command.h"
#include "tools/left_reservations.h"
#include "tools/open_file.h"

namespace qv::tool {
namespace {

// The files whose new records are reserved, with the field reserved and
// what the records are called.
struct Reserved {
    const data::FileDecl& (*decl)();
    std::string_view field;
    std::string_view what;
};
const Reserved kReserved[] = {
    {&data::QVLRecord::decl, "Number", "problem"},
    {&data::QVPRecord::decl, "Priority", "priority level"},
};

// Runs `each` on every reservation left in the folder's files, opened
// shared as a station opens them; false when a file could not be read.
template <class Each>
bool forEachLeft(const Invocation& inv, const std::string& dir, Each&& each) {
    SystemClock clock;
    // What is removed goes to the folder's history, as any station's change.
    data::History history(dir, clock);
    history.setProgram("qvtool drop-reserved");
    bool ok = true;
    for (const Reserved& r : kReserved) {
        const data::FileDecl& decl = r.decl();
        OpenedFile f = makeFile(decl, dir, clock);
        history.attach(*f.file);
        f.file->share();
        if (f.file->errorCode() != 0) {
            reportFileError(inv.err, dir, *f.file);
            ok = false;
            continue;
        }
        const std::vector<data::LeftReservation> left = data::leftReservations(*f.file, f.buffer, r.field);
        if (f.file->errorCode() != 0) {
            reportFileError(inv.err, dir, *f.file);
            ok = false;
        }
        for (const data::LeftReservation& l : left) each(*f.file, f.buffer, r, l);
        f.file->close();
    }
    return ok;
}

std::string describe(const data::FileDecl& decl, std::string_view what, const data::LeftReservation& l) {
    return std::string(decl.name) + ".DAT: " + std::string(what) + " " + std::to_string(l.number) + " (record " +
           std::to_string(l.record) + ")";
}

}  // namespace

int reportLeftReservations(const Invocation& inv, const std::string& dir) {
    int count = 0;
    forEachLeft(inv, dir, [&](data::RecordFile& file, void*, const Reserved& r, const data::LeftReservation& l) {
        inv.out << describe(file.decl(), r.what, l)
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
        inv, dir, [&](data::RecordFile& file, void* buffer, const Reserved& r, const data::LeftReservation& l) {
            const data::UpdateResult u = data::removeLeftReservation(file, buffer, r.field, l);
            if (u.outcome == data::Outcome::Written) {
                inv.out << "removed " << describe(file.decl(), r.what, l) << "\n";
                ++removed;
            } else if (u.outcome == data::Outcome::Failed || u.outcome == data::Outcome::WaitEnded) {
                reportFileError(inv.err, dir, file.decl(), u, " record " + std::to_string(l.record), &file);
                ++failed;
            } else if (u.outcome == data::Outcome::Unknown) {
                data::Result told = u;
                told.text += "; the removal could not be taken back and may have been done";
                reportFileError(inv.err, dir, file.decl(), told, " record " + std::to_string(l.record));
                ++failed;
            }
            // Otherwise a station took it up meanwhile (or removed it): it stays.
        });
    inv.out << removed << (removed == 1 ? " reservation" : " reservations") << " left behind removed from " << dir
            << "\n";
    return read && failed == 0 ? kSuccess : kFault;
}

}  // namespace qv::tool
