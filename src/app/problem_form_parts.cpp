// Look-ups and hot keys shared by the problem forms.
#include "app/problem_form_parts.h"

#include "app/problem_forms.h"

namespace qv {
namespace {

// Runs a list in select mode; true when a record was chosen. Action is what
// it was before, whatever the list left.
bool chooseFrom(Station& st, Procedure list) {
    const std::int16_t saved = st.Action;
    st.Action = kActionSelect;
    list(st);
    const bool chosen = st.Action == kActionDone;
    st.Action = saved;
    return chosen;
}

}  // namespace

KeptRecord::KeptRecord(forms::Form& f)
    : log_(stationOf(f).QVLOG), image_(log_.image()), pointer_(log_.pointer()) {}

void KeptRecord::restore() {
    log_.get(pointer_);  // 0: no current record
    log_.setImage(image_);
}

bool lookUpDepartment(forms::Form& f) {
    Station& st = stationOf(f);
    st.QVD.Dept = st.QVL.Dept;
    st.QVDEPT.get(data::QVDRecord::DeptKey);
    if (!chooseFrom(st, problemCallsOf(f).departments)) return false;
    st.QVL.Dept = st.QVD.Dept;
    return true;
}

bool lookUpPriority(forms::Form& f) {
    Station& st = stationOf(f);
    st.QVP.Priority = st.QVL.Priority;
    st.QVPRI.get(data::QVPRecord::PriorityKey);
    if (!chooseFrom(st, problemCallsOf(f).priorities)) return false;
    st.QVL.Priority = st.QVP.Priority;
    return true;
}

bool lookUpAssignee(forms::Form& f) {
    Station& st = stationOf(f);
    st.QVA.AssignTo = st.QVL.AssignTo;
    st.QVASSGN.get(data::QVARecord::AssignToKey);
    if (!chooseFrom(st, problemCallsOf(f).assignees)) return false;
    st.QVL.AssignTo = st.QVA.AssignTo;
    return true;
}

ProblemLookUp lookUpProblem(forms::Form& f) {
    Station& st = stationOf(f);
    ProblemLookUp result;
    st.QVLOG.get(data::QVLRecord::NumberKey);
    result.found = st.QVLOG.errorCode() == 0;
    result.chosen = chooseFrom(st, problemCallsOf(f).problems);
    return result;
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

}  // namespace qv
