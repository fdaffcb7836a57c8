// The menu engine: one cycle shared by every menu of the system and by the
// command-shell window. A menu screen holds two control fields and then the
// menu field (field 3): Esc on field 1 leaves the menu, Esc on field 2 goes
// back to field 1, and an item chosen in field 3 is handed to the caller,
// which runs its procedure; the bar stays on that item meanwhile.
//
// A menu is a constant declaration over the engine; the items' procedures
// are the caller's:
//
//   constexpr menus::MenuDecl kReports{.screen = kReportScreen, .commandShellKey = true};
//   menus::run(screen, kReports, action, {.choose = [&](int item) { ... }, .commandShell = [&] { ... }});
#pragma once

#include <functional>

#include "base/action.h"
#include "screen/screen_decl.h"

namespace qv {
class Screen;
}

namespace qv::menus {

struct MenuDecl {
    const ScreenDecl& screen;
    bool showsDateTime = false;    // display fields 1 and 2: today and now
    bool commandShellKey = false;  // Alt-D opens the command shell
};

struct MenuCalls {
    // Item n (1-based) of the menu field was chosen.
    std::function<void(int item)> choose{};
    // Alt-D, in a menu that has the command-shell key; Action is kept across it.
    std::function<void()> commandShell{};
};

// Runs the menu until the operator leaves it.
void run(Screen& screen, const MenuDecl& menu, Action& action, const MenuCalls& calls);

}  // namespace qv::menus
