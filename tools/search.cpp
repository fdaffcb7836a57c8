// qvtool search DIR WORDS... [--limit N]: the problems that have every word,
// highest number first, one a line.
#include <cstdlib>

#include "base/clock.h"
#include "base/cp437.h"
#include "base/picture.h"
#include "data/records.h"
#include "search/word_search.h"
#include "tools/command.h"
#include "tools/utf8_text.h"

namespace qv::tool {

// Parses --limit, converts each word to code page 437, opens the log shared, and asks WordSearch
// for up to limit matches, printing one line per record. Returns kUsage for bad arguments, kFault
// when the log cannot be opened or read, and kSuccess otherwise.
int runSearch(const Invocation& inv) {
    const std::string& dir = inv.args[0];
    std::size_t limit = 20;
    if (const std::string* l = inv.option("--limit")) {
        char* end = nullptr;
        long v = std::strtol(l->c_str(), &end, 10);
        // Refuses empty text, anything after the digits ("5x" stops at 'x'), and negatives; 0 is
        // passed on to find unchanged.
        if (l->empty() || *end || v < 0) return usageError(inv, "--limit takes a number (0: all), not " + *l);
        limit = std::size_t(v);
    }
    if (!requireFolder(inv, dir)) return kUsage;
    std::string query;
    for (std::size_t i = 1; i < inv.args.size(); ++i) {
        std::string why;
        // Words are converted before splitting so they compare with the code-page bytes stored in
        // records; a character outside the code page ends the command as a usage error.
        std::optional<std::string> word = utf8ToCp437Text(inv.args[i], &why);
        if (!word) return usageError(inv, "cannot search for " + inv.args[i] + ": " + why);
        // Each argument is followed by a space, and wordsOf then splits the whole joined string at
        // once.
        query += *word + " ";
    }
    const std::vector<std::string> words = search::wordsOf(query);
    if (words.empty()) return usageError(inv, "no word to search for");
    SystemClock clock;
    data::QvLogFile log(dir, clock);
    log.share();
    // Any error code other than 0 and 67 ends the command; the fault report is preferred over the
    // log's own error text.
    if (log.errorCode() != 0 && log.errorCode() != 67) {
        if (log.result().fault()) inv.err << "qvtool: " << dir << "/" << data::formatReport(log.result()) << "\n";
        else inv.err << "qvtool: " << dir << "/QVLOG.DAT: " << log.error() << "\n";
        return kFault;
    }
    // Each hit is read and checked against the words before it is listed.
    search::WordSearch ws(dir);
    // The callback reads record n by its number key into log.rec and points r at that buffer, so
    // each lookup overwrites the previous one. It returns Found on success, None for a missing
    // record, and Failed for any other error.
    search::SearchPage page = ws.find(words, 0, limit, [&](std::int32_t n, const data::QVLRecord*& r) {
        log.clear();
        log.rec.Number = n;
        log.get(data::QVLRecord::NumberKey);
        r = &log.rec;
        if (log.errorCode() == 0) return search::Lookup::Found;
        return log.errorCode() == data::kRecordNotFound ? search::Lookup::None : search::Lookup::Failed;
    });
    // When neither a fault nor an error code explains the failure, the message sends the user to
    // the check command.
    if (page.failed) {
        if (log.result().fault()) inv.err << "qvtool: " << dir << "/" << data::formatReport(log.result()) << "\n";
        else if (log.errorCode() != 0) inv.err << "qvtool: " << dir << "/QVLOG.DAT: " << log.error() << "\n";
        else
            inv.err << "qvtool: " << dir << "/QVLOG.DAT: the log cannot be read for the search; run \"qvtool check "
                    << dir << "\"\n";
        return kFault;
    }
    // A repair note goes to the error stream, but the search still lists its results and succeeds.
    if (!page.repaired.empty()) inv.err << "qvtool: " << page.repaired << "\n";
    for (const data::QVLRecord& r : page.records) {
        inv.out << cp437ToUtf8(formatValue(kProblemNumberPicture, r.Number)) << "  " << cp437ToUtf8(r.Status.view())
                << "  " << cp437ToUtf8(r.Dept.view()) << "  " << cp437ToUtf8(r.Description.trimmed()) << "\n";
    }
    // page.numbers holds the listed matches and page.total holds all of them, so this notice
    // appears only when the limit cut the list.
    if (page.numbers.size() < page.total)
        inv.out << "(" << page.numbers.size() << " of " << page.total << " problems; --limit 0 shows all)\n";
    return kSuccess;
}

}  // namespace qv::tool
