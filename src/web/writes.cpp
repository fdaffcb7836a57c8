#include "web/writes.h"

#include "data/history_view.h"
#include "web/problem_store.h"
#include "web/web_server.h"
#include "web/web_text.h"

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

WriteResult simple(Done d, data::RecordImage image = {}) {
    WriteResult w;
    w.done = d;
    w.image = std::move(image);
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

void reporterOf(const Call& c, Entries& entries) {
    if (c.caller.staff() || !c.caller.known() || entries.count("userReporting")) return;
    entries["userReporting"] = upperCased(c.caller.user).substr(0, 15);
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

std::optional<DeletedProblem> deletedProblem(WebStation& st, std::int64_t number) {
    const data::HistoryFile h = data::readHistoryFile(st.log.folder());
    const data::HistoryEntry* last = nullptr;
    for (const data::HistoryEntry& e : h.entries)
        if (e.kind == data::HistoryEntry::Change && e.file == "QVLOG" && data::historyProblem(e) == number &&
            (!e.before.empty() || !e.after.empty()))
            last = &e;
    if (!last || !last->after.empty() || last->before.empty()) return std::nullopt;
    return DeletedProblem{last->before, last->date, last->time, last->who};
}

WriteResult restoreProblem(WebStation& st, std::int64_t number) {
    if (findProblem(st, number)) return simple(Done::Duplicate, st.log.image());
    if (st.fault) return simple(Done::Failed);
    std::optional<DeletedProblem> gone = deletedProblem(st, number);
    if (!gone) {
        WriteResult w = simple(Done::NotFound);
        w.text = "the history holds no deleted problem " + std::to_string(number);
        return w;
    }
    const std::string program = st.history.program();
    st.history.setProgram(program + " restored");
    problems::Files files = filesOf(st);
    WriteResult w = problems::restoreProblem(files, gone->image);
    st.history.setProgram(program);
    w.number = number;
    if (w.done == Done::Duplicate && findProblem(st, number)) w.image = st.log.image();
    return w;
}

WriteResult reopenProblem(WebStation& st, std::int64_t number, const std::string& version) {
    Entries e{{"status", "O"}, {"closeDate", ""}};
    return changeProblem(st, number, version, e);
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
