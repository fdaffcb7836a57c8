// The accept cycle shared by menus, lists and forms.
#include "screen/accept_cycle.h"

#include "screen/screen.h"

namespace qv {

// Alerts are cleared and set again on each pass because beforeAccept adds the procedure's own
// alerts, and these must not pile up from one accept to the next.
void runAcceptCycle(Screen& screen, CycleSteps& steps, const CycleRules& rules) {
    for (;;) {
        screen.clearAlerts();
        screen.alert(kCtrlEsc);
        screen.alert(kCtrlEnter);
        steps.beforeAccept(screen);
        screen.accept();

        const Key k = screen.lastKey();
        const int field = screen.currentField();
        if (steps.isProcedureKey(k)) {
            screen.takeField(field);
            // The current Action is saved before runProcedure and written back after it, so the
            // called procedure's change to it does not outlast the call; with no keptAction
            // nothing is saved.
            const Action kept = rules.keptAction ? *rules.keptAction : kActionDone;
            steps.runProcedure(k);
            if (rules.keptAction) *rules.keptAction = kept;
            screen.selectCurrent();
            continue;
        }
        if (k == kCtrlEsc) return;
        steps.accepted(k);
        // With ownsCtrlEnter at 0, every field starts the completion pass; in the field it names,
        // Ctrl-Enter falls through to completed like any other alerted key.
        if (k == kCtrlEnter && (rules.ownsCtrlEnter == 0 || field != rules.ownsCtrlEnter)) {
            screen.takeFields();
            screen.selectCurrent();
            screen.startCompletion();
            continue;
        }
        if (field == kFirstControl && k == kEsc) return;
        if (steps.completed(field, k) == Turn::End) return;
    }
}

}  // namespace qv
