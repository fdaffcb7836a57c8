// qvtool check DIR and qvtool rebuild DIR [FILE...].
#include "base/clock.h"
#include "data/checker.h"
#include "data/records.h"
#include "tools/command.h"
#include "tools/left_reservations.h"
#include "tools/open_file.h"

namespace qv::tool {

int runCheck(const Invocation& inv) {
    const std::string& dir = inv.args[0];
    if (!requireFolder(inv, dir)) return kUsage;
    std::vector<data::Fault> faults = data::checkFolder(dir);
    for (const data::Fault& f : faults) inv.out << f.file << ": " << f.text << "\n";
    if (!faults.empty()) {
        inv.out << faults.size() << (faults.size() == 1 ? " fault" : " faults") << " found in " << dir
                << "\n";
        return kFault;
    }
    // Sound files may still hold numbers reserved by a station that ended
    // without giving them up. They are told, not counted as faults: a record
    // imported blank but for its number looks the same.
    reportLeftReservations(inv, dir);
    inv.out << "no faults found in " << dir << "\n";
    return kSuccess;
}

int runRebuild(const Invocation& inv) {
    const std::string& dir = inv.args[0];
    std::vector<const data::FileDecl*> files;
    for (std::size_t i = 1; i < inv.args.size(); ++i) {
        const data::FileDecl* d = fileByName(inv.args[i]);
        if (!d) return usageError(inv, "no data file is called " + inv.args[i]);
        files.push_back(d);
    }
    if (!requireFolder(inv, dir)) return kUsage;
    if (files.empty())
        for (const data::FileDecl* d : data::systemFiles()) files.push_back(d);

    SystemClock clock;
    int status = kSuccess;
    for (const data::FileDecl* d : files) {
        OpenedFile f = makeFile(*d, dir, clock, inv.err);
        f.file->build();
        if (f.file->errorCode() != 0) {
            reportFileError(inv.err, dir, *d, f.file->errorCode(), f.file->error());
            status = kFault;
            continue;
        }
        inv.out << "rebuilt the key files of " << d->name << "\n";
    }
    return status;
}

}  // namespace qv::tool
