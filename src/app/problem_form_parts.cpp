// Look-ups and hot keys shared by the problem forms: the rules their
// declarations name. A look-up runs a list in select mode and copies the
// choice back; a hot key runs another procedure with the form's record kept.
#include "app/problem_form_parts.h"

#include "data/history_view.h"

#include "app/field_rules.h"

#include "app/problem_forms.h"

namespace qv {
namespace {

// Runs a list in select mode; true when a record was chosen. Action is what
// it was before, whatever the list left.
bool chooseFrom(Station& st, Procedure list) {
    const Action saved = st.Action;
    st.Action = kActionSelect;
    list(st);
    const bool chosen = st.Action == kActionDone;
    st.Action = saved;
    return chosen;
}

}  // namespace

// The code table is positioned on the problem's value, so that the list
// opens there; a chosen code is copied back into the problem.
template <class Value>
bool lookUpCode(forms::Form& f, data::RecordFile& table, data::Key key, Value& code, Value& problemValue,
                Procedure list) {
    Station& st = stationOf(f);
    code = problemValue;
    table.get(key);
    if (!chooseFrom(st, list)) return false;
    problemValue = code;
    return true;
}

bool lookUpDepartment(forms::Form& f) {
    Station& st = stationOf(f);
    return lookUpCode(f, st.QVDEPT, data::QVDRecord::DeptKey, st.QVD.Dept, st.QVL.Dept,
                      problemCallsOf(f).departments);
}

bool lookUpPriority(forms::Form& f) {
    Station& st = stationOf(f);
    return lookUpCode(f, st.QVPRI, data::QVPRecord::PriorityKey, st.QVP.Priority, st.QVL.Priority,
                      problemCallsOf(f).priorities);
}

bool lookUpAssignee(forms::Form& f) {
    Station& st = stationOf(f);
    return lookUpCode(f, st.QVASSGN, data::QVARecord::AssignToKey, st.QVA.AssignTo, st.QVL.AssignTo,
                      problemCallsOf(f).assignees);
}

// The list reads and clears the log's buffer as it shows its pages; left
// without a choice, the form gets back what it held.
bool lookUpProblem(forms::Form& f) {
    Station& st = stationOf(f);
    data::KeptRecord kept(st.QVLOG);
    st.QVLOG.get(data::QVLRecord::NumberKey);
    if (chooseFrom(st, problemCallsOf(f).problems)) return true;
    kept.restore();
    return false;
}

forms::Verdict noLookUp(forms::Form& f) {
    return f.screen().lastKey() == kF9 ? forms::Verdict::Reject : forms::Verdict::Pass;
}

bool numberTaken(forms::Form& f) {
    if (!stationOf(f).QVLOG.duplicate(data::QVLRecord::NumberKey)) return false;
    f.setMessage(kNumberExists);
    return true;
}

void printMemo(forms::Form& f) {
    keepingRecord(f, [&] { problemCallsOf(f).memo(stationOf(f)); });
}
void commandShell(forms::Form& f) {
    keepingRecord(f, [&] { problemCallsOf(f).shell(stationOf(f)); });
}

void showProblemHistory(forms::Form& f) {
    Station& st = stationOf(f);
    const std::int32_t number = st.QVL.Number;
    if (number == 0) {  // no problem on the form: no history to show
        f.screen().beep();
        return;
    }
    const data::HistoryView v = data::viewHistory(st.folder);
    std::vector<std::string> lines;
    for (const data::HistoryItem* it : data::selectHistory(v, {number, 0})) {
        if (it->kind == data::HistoryItem::Start) continue;
        if (!lines.empty()) lines.emplace_back();
        for (std::string& line : data::describeHistoryItem(*it)) lines.push_back(std::move(line));
    }
    if (lines.empty()) lines.push_back("No change of this problem is in the history.");
    const std::string shown = std::to_string(number / 100) + "." + std::to_string(number % 100 / 10) +
                              std::to_string(number % 10);
    f.screen().showText(" History of problem " + shown + " ", lines);
}

}  // namespace qv
