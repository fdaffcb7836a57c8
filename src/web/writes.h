// Every write of the web station, through the problem service
// (problems/service.h), which checks the entries by the field rules and
// writes through the record-update service of the data layer: it holds the
// record, reads it again and compares it byte for byte with the image the
// user started from. The web's part is to find that image: the version a
// page or an API client carries is the digest of the image it showed, so the
// record read now is that image exactly when its digest matches; any change
// between this read and the hold is the service's to find.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/daytime.h"

#include "data/record_file.h"
#include "problems/service.h"
#include "web/code_tables.h"
#include "web/problem_fields.h"
#include "web/station_pool.h"

namespace qv::web {

using problems::Done;

// Every call below answers with the problem service's own result: the pages
// and the API turn it into their answers (page_writes.cpp, api_writes.cpp).
// A failure of the files met meanwhile (a look-up into a code table
// included) is Failed, whatever the service made of the value it lacked.

// The version of the image a result carries ("" when it carries none): the
// ETag of what was written, or of another station's version.
std::string versionOf(const problems::Result& r);

// The text of an answer that a change may or may not be written.
std::string unknownText(const problems::Result& r);

// How a change merged with another station's went, field by field (by the
// rules' names).
struct Merge {
    // The fields of theirs that were kept (Written), or that both changed
    // to different values (Conflict: nothing written).
    std::vector<std::string> kept, clashes;
    // The fields the user's edits changed.
    std::vector<std::string> changed;
};

// Report a Problem: the number given (staff only: `mayChooseNumber`), or,
// with none given, the number proposed as the problem is saved (the highest
// + 100, or the next free number that fits; the next proposal when another
// station takes it first); open date today, status "O", the time opened now.
problems::Result reportProblem(WebStation& st, const Entries& entries, bool mayChooseNumber);
// A requester's report names its user reporting, when it does not, by the
// name they logged in with (as the terminal stores it).
void reporterOf(const struct Call& c, Entries& entries);
// A change of problem `number` from the version the user saw.
problems::Result changeProblem(WebStation& st, std::int64_t number, const std::string& version, const Entries& entries);
// The same, merged with what another station changed meanwhile: the
// version the user started from is found in the history (the image a
// change replaced, or wrote); the fields only the user changed are written
// over the problem as it is now, the fields only the other station changed
// keep their values, and when a field was changed by both (to different
// values) nothing is written: Conflict, with those fields in merge.clashes.
// Without that image in the history (a change made without history), any
// change meanwhile is a Conflict as for changeProblem.
problems::Result mergeProblem(WebStation& st, std::int64_t number, const std::string& version, const Entries& entries,
                              Merge& merge);
// Close: status "C" and today's close date, as a change.
problems::Result closeProblem(WebStation& st, std::int64_t number, const std::string& version);
problems::Result deleteProblem(WebStation& st, std::int64_t number, const std::string& version);
// Puts a deleted problem back as it was before its delete: the last image
// the history holds of it, added anew (the history's entry for it names the
// program "qvweb restored"). NotFound when the history holds no image of a
// deleted problem of that number; Duplicate when the number is in the log
// (taken again meanwhile, or never deleted).
problems::Result restoreProblem(WebStation& st, std::int64_t number);
// The image a restore would put back, when there is one: the problem's
// latest history entry is a delete (or a loss) with its before-image.
struct DeletedProblem {
    data::RecordImage image;
    DayNumber date = 0;
    TimeNumber time = 0;
    std::string who;
};
std::optional<DeletedProblem> deletedProblem(WebStation& st, std::int64_t number);
// Reopens a closed problem: status "O", no close date, as a change.
problems::Result reopenProblem(WebStation& st, std::int64_t number, const std::string& version);

problems::Result addCodeRow(WebStation& st, const CodeTable& t, const Entries& entries);
problems::Result changeCodeRow(WebStation& st, const CodeTable& t, std::int64_t id, const std::string& version,
                          const Entries& entries);
problems::Result deleteCodeRow(WebStation& st, const CodeTable& t, std::int64_t id, const std::string& version);

}  // namespace qv::web
