// The menu engine's cycle.
#include "menus/menu.h"

#include "base/fixed_text.h"
#include "screen/accept_cycle.h"
#include "screen/screen.h"

namespace qv::menus {
namespace {

// Field numbers on a menu screen: the second control field and the menu field; field 1 is the
// first control field.
constexpr int kSecondControl = 2;
constexpr int kMenuField = 3;

// The menu's steps in the shared accept cycle; the engine calls them around each accepted field
// and key.
class Menu final : public CycleSteps {
public:
    Menu(Screen& screen, const MenuDecl& decl, const MenuCalls& calls) : scr_(screen), decl_(decl), calls_(calls) {}

    // Today and now go to display fields 1 and 2 before each accept, so they are fresh whenever
    // the cycle redraws.
    void beforeAccept(Screen& scr) override {
        if (decl_.showsDateTime) {
            scr.setDisplay(1, scr.clock().today());
            scr.setDisplay(2, scr.clock().now());
        }
        if (decl_.commandShellKey) scr.alert(alt('D'));
    }
    bool isProcedureKey(Key k) const override { return decl_.commandShellKey && k == alt('D'); }
    void runProcedure(Key) override {
        if (calls_.commandShell) calls_.commandShell();
    }
    // Every branch returns Turn::Again, so completing a field never ends the cycle here. Esc on
    // field 2 selects the previous field and any other key the next.
    Turn completed(int field, Key k) override {
        if (field == kSecondControl) {
            if (k == kEsc)
                scr_.selectPrevious();
            else
                scr_.selectNext();
        } else if (field == kMenuField) {
            // An item below 1 means nothing was chosen and is ignored.
            if (const int item = scr_.choice(); item >= 1 && calls_.choose) calls_.choose(item);
        }
        return Turn::Again;
    }

private:
    Screen& scr_;
    const MenuDecl& decl_;
    const MenuCalls& calls_;
};

}  // namespace

// The screen stays open through `opened` until the cycle returns. The cursor is hidden and the
// fields are shown before the first accept.
void run(Screen& screen, const MenuDecl& menu, Action& action, const MenuCalls& calls) {
    auto opened = screen.open(menu.screen);
    screen.hideCursor();
    // The highlighted item's text; empty at first, so the bar starts on the
    // first item, and kept while a chosen procedure runs.
    FixedText<32> highlighted;
    screen.bind(kMenuField, Binding::of(highlighted));
    screen.displayFields();
    Menu steps(screen, menu, calls);
    runAcceptCycle(screen, steps, {.keptAction = &action});
}

}  // namespace qv::menus
