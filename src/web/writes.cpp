#include "web/writes.h"

#include "web/problem_store.h"

namespace qv::web {
namespace {

// The version the user started from, as the problem service asks for it.
problems::StartedFrom startedFrom(const std::string& version) {
    return [version](const data::RecordImage& image) { return versionOf(image) == version; };
}

// A failure of the files met during the call (a look-up into a code table
// included) is a failure, whatever the service made of the value it lacked:
// a read that failed decides nothing that is written.
WriteResult checked(WebStation& st, problems::Result r) {
    if (st.fault && r.done == Done::Refused) r.done = Done::Failed;
    return r;
}

// Every field of the table's rows is given: a row is sent whole.
bool wholeRow(const CodeTable& t, const Entries& entries, FieldError& err) {
    for (const CodeField& f : t.fields)
        if (!entries.count(f.name)) return refuse(err, f.name, "missing (a row is sent with every field)");
    return true;
}

WriteResult refused(const FieldError& err) {
    WriteResult w;
    w.done = Done::Refused;
    w.refusal = err;
    return w;
}

}  // namespace

std::string unknownText(const WriteResult& w) {
    return (w.text.empty() ? std::string("the files failed") : w.text) +
           "; the change could not be taken back and may have been written: run qvtool check on the data folder";
}

WriteResult reportProblem(WebStation& st, const Entries& entries, bool mayChooseNumber) {
    problems::Files files = filesOf(st);
    return checked(st, problems::reportProblem(files, entries, mayChooseNumber));
}

WriteResult changeProblem(WebStation& st, std::int64_t number, const std::string& version, const Entries& entries) {
    problems::Files files = filesOf(st);
    return checked(st, problems::changeProblem(files, number, startedFrom(version), entries));
}

WriteResult closeProblem(WebStation& st, std::int64_t number, const std::string& version) {
    problems::Files files = filesOf(st);
    return checked(st, problems::closeProblem(files, number, startedFrom(version)));
}

WriteResult deleteProblem(WebStation& st, std::int64_t number, const std::string& version) {
    problems::Files files = filesOf(st);
    return checked(st, problems::deleteProblem(files, number, startedFrom(version)));
}

WriteResult addCodeRow(WebStation& st, const CodeTable& t, const Entries& entries) {
    FieldError err;
    if (!wholeRow(t, entries, err)) return refused(err);
    problems::Files files = filesOf(st);
    return checked(st, problems::addCodeRow(files, t.table, entries));
}

WriteResult changeCodeRow(WebStation& st, const CodeTable& t, std::int64_t id, const std::string& version,
                          const Entries& entries) {
    FieldError err;
    if (!wholeRow(t, entries, err)) return refused(err);
    problems::Files files = filesOf(st);
    return checked(st, problems::changeCodeRow(files, t.table, id, startedFrom(version), entries));
}

WriteResult deleteCodeRow(WebStation& st, const CodeTable& t, std::int64_t id, const std::string& version) {
    problems::Files files = filesOf(st);
    return checked(st, problems::deleteCodeRow(files, t.table, id, startedFrom(version)));
}

}  // namespace qv::web
