/*
 * Runs one menu until it is left. It opens the menu's screen, ties field 3 to the highlighted
 * item's text, and then repeats a cycle: refresh the date and time, arm the alert keys, accept one
 * field. Ctrl-Esc, or Esc on field 1, returns; Alt-D, Ctrl-Enter and a chosen item are handled,
 * and the cycle runs again.
 */
#include "app/menu.h"

#include "screen/keys.h"
#include "app/station.h"

namespace qv {
namespace {

constexpr int kFirstControl = 1;
constexpr int kSecondControl = 2;
constexpr int kMenuField = 3;

}  // namespace

void runMenu(Station& st, const MenuDecl& menu) {
    Screen& scr = st.screen;
    auto opened = scr.open(menu.screen);
    scr.hideCursor();
    // The highlighted item's text; empty at first, so the bar starts on the
    // first item, and kept while a chosen procedure runs.
    FixedText<32> highlighted;
    scr.bind(kMenuField, Binding::of(highlighted));
    scr.displayFields();

    for (;;) {
        if (menu.showsDateTime) {
            scr.setDisplay(1, st.clock.today());
            scr.setDisplay(2, st.clock.now());
        }
        scr.clearAlerts();
        scr.alert(kCtrlEsc);
        scr.alert(kCtrlEnter);
        if (menu.commandShellKey) scr.alert(alt('D'));
        scr.accept();

        const Key key = scr.lastKey();
        const int field = scr.currentField();
        if (menu.commandShellKey && key == alt('D')) {
            scr.takeField(field);
            // Action is saved around the shell so that whatever the shell leaves in it does not
            // reach the menu's caller or the next item chosen.
            const Action saved = st.Action;
            DOS_SHELL(st);
            st.Action = saved;
            scr.selectCurrent();
            continue;
        }
        if (key == kCtrlEsc) return;
        if (key == kCtrlEnter) {
            scr.takeFields();
            scr.selectCurrent();
            scr.startCompletion();
            continue;
        }
        switch (field) {
            case kFirstControl:
                if (key == kEsc) return;
                break;
            // The second control field steps the bar: Esc selects the previous item, and any other
            // key selects the next.
            case kSecondControl:
                if (key == kEsc)
                    scr.selectPrevious();
                else
                    scr.selectNext();
                break;
            case kMenuField: {
                const int choice = scr.choice();
                // A choice outside 1 to the table's size calls nothing; choice 3 calls
                // procedures[2].
                if (choice >= 1 && choice <= int(menu.procedures.size())) menu.procedures[std::size_t(choice - 1)](st);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace qv
