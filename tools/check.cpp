// qvtool check DIR and qvtool rebuild DIR [FILE...].
#include "base/clock.h"
#include "base/cp437.h"
#include "data/checker.h"
#include "data/history_view.h"
#include "data/records.h"
#include "search/word_search.h"
#include "tools/command.h"
#include "tools/left_reservations.h"
#include "tools/open_file.h"

namespace qv::tool {

int runCheck(const Invocation& inv) {
    const std::string& dir = inv.args[0];
    if (!requireFolder(inv, dir)) return kUsage;
    std::vector<data::Fault> faults = data::checkFolder(dir);
    data::HistoryCheck history = data::checkHistory(dir);
    for (auto& [file, text] : history.faults) faults.push_back({file, text});
    // The word index against the log: derived, but a search trusts it.
    search::IndexCheck words = search::WordSearch(dir).checkIndex();
    for (const std::string& text : words.faults) faults.push_back({search::kIndexFileName, text});
    for (const data::Fault& f : faults) inv.out << f.file << ": " << f.text << "\n";
    for (const std::string& note : history.notes) inv.out << data::kHistoryFileName << ": " << cp437ToUtf8(note) << "\n";
    for (const std::string& note : words.notes) inv.out << search::kIndexFileName << ": " << note << "\n";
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
    // Each rebuild goes to the history, as a station's start-up rebuild does.
    data::History history(dir, clock);
    history.setProgram("qvtool rebuild");
    int status = kSuccess;
    for (const data::FileDecl* d : files) {
        OpenedFile f = makeFile(*d, dir, clock, inv.err);
        history.attach(*f.file);
        f.file->build();
        if (f.file->errorCode() != 0) {
            reportFileError(inv.err, dir, *d, f.file->errorCode(), f.file->error());
            status = kFault;
            continue;
        }
        inv.out << "rebuilt the key files of " << d->name << "\n";
        if (d == &data::QVLRecord::decl()) {
            std::string why;
            if (search::WordSearch(dir).rebuildIndex(&why)) inv.out << "rebuilt the word index of QVLOG\n";
            else inv.err << "qvtool: the word index: " << why << "\n";
        }
    }
    return status;
}

}  // namespace qv::tool
