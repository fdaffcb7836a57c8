// The three forms on one problem of the log: Report a Problem, Update LOG
// and the display form, with what they call from their look-up fields and
// hot keys. RPT_QVLOG, RPT_QVLOGFRM and RPT_QVLOGINQ run them with the
// station's own procedures; tests give them others.
#pragma once

#include "app/procedures.h"
#include "app/station_form.h"

namespace qv {

// The procedures a problem form calls: the look-up lists (called with
// Action 4; Action 0 on return means a record was chosen and is in its
// file's record buffer), the memo printout and the command shell.
struct ProblemCalls {
    Procedure departments = TAB_DEPT;
    Procedure priorities = TAB_PRI;
    Procedure assignees = QVASSGN_TAB;
    Procedure problems = QVLOG_TAB;
    Procedure memo = RPT_QVMEMO;
    Procedure shell = DOS_SHELL;
};

inline constexpr ProblemCalls kStationProblemCalls{};

// Reports a new problem: proposes the highest number + 100, today, status
// "O" and the time; the department, priority and assignee come from the lists.
void reportProblem(Station& st, const ProblemCalls& calls);
// Adds (Action 1, or 5 for a number the caller reserved), changes (2) or
// deletes (3) the problem in the record buffer.
void updateProblem(Station& st, const ProblemCalls& calls);
// Shows a problem chosen by its number; its close date can be set.
void showProblem(Station& st, const ProblemCalls& calls);

// A problem form's link to the station and to the procedures it calls.
class ProblemForm final : public StationForm {
public:
    ProblemForm(Station& st, const ProblemCalls& calls) : StationForm(st), procedures(calls) {}
    const ProblemCalls& procedures;
};

inline const ProblemCalls& problemCallsOf(forms::Form& form) {
    return static_cast<ProblemForm&>(form.calls()).procedures;
}

inline void runProblemForm(Station& st, const ProblemCalls& calls, const forms::FormDecl& decl) {
    ProblemForm link(st, calls);
    forms::Form(decl, st.screen, st.QVLOG, st.Action, st.Message, link).run();
}

}  // namespace qv
