// The accept cycle every menu, list and form runs over its open screen: set
// the alerts, let the operator edit (accept), then act on how the edit ended.
// The cycle itself handles what every one of them handles alike:
//
//   a procedure key  (a hot key that runs another procedure from any field)
//                    the field is taken from the screen, Action is kept
//                    across the call, and the same field is edited again;
//   Ctrl-Esc         ends the cycle at once;
//   Ctrl-Enter       takes every field and starts a completion pass from the
//                    field it was pressed in (except in a field that takes
//                    Ctrl-Enter as a key of its own: a list opens its form);
//   Esc on field 1   ends the cycle (field 1 of every such screen is a
//                    control field: leaving it backwards leaves the screen).
//
// Everything else (a field completed, or ended by an alerted key the
// procedure acts on) goes to the procedure's `completed`, which says whether
// the cycle goes on. Beneath the cycle, and so the same for every procedure:
// F1's help inside accept, and a resized terminal and a wait the program was
// told to end in the keyboard and its backend.
#pragma once

#include <cstdint>

#include "base/action.h"
#include "screen/keys.h"

namespace qv {

class Screen;

// The first control field of every menu, list and form screen.
inline constexpr int kFirstControl = 1;

enum class Turn : std::uint8_t { Again, End };

// A procedure's part in the cycle.
class CycleSteps {
public:
    // Before each accept, with Ctrl-Esc and Ctrl-Enter alerted already: the
    // display-only values to show and the procedure's own alerts.
    virtual void beforeAccept(Screen& screen) = 0;
    // Whether `k` runs another procedure; runProcedure(k) then calls it.
    virtual bool isProcedureKey(Key /*k*/) const { return false; }
    virtual void runProcedure(Key /*k*/) {}
    // The accept ended neither with a procedure key nor with Ctrl-Esc; called
    // before Ctrl-Enter's completion pass starts and before `completed`.
    virtual void accepted(Key /*k*/) {}
    // The field just completed, or ended by a key the cycle leaves alone.
    virtual Turn completed(int field, Key k) = 0;

protected:
    ~CycleSteps() = default;
};

struct CycleRules {
    // The Action kept across a procedure key's call (none: nothing kept).
    Action* keptAction = nullptr;
    // A field that takes Ctrl-Enter as a key of its own (0: none).
    int ownsCtrlEnter = 0;
};

// Runs the cycle on the screen open on top until it ends.
void runAcceptCycle(Screen& screen, CycleSteps& steps, const CycleRules& rules = {});

}  // namespace qv
