// The menu procedure: one cycle shared by every menu of the system and by the
// command-shell window. A menu screen holds two control fields and then the
// menu field (field 3); the menu's items call the procedures of its table.
#pragma once

#include <span>

#include "screen/screen_decl.h"
#include "app/procedures.h"

namespace qv {

struct MenuDecl {
    const ScreenDecl& screen;
    std::span<const Procedure> procedures;  // item n calls procedures[n - 1]
    bool showsDateTime = false;             // display fields 1 and 2: today and now
    bool commandShellKey = false;           // Alt-D opens the command shell
};

void runMenu(Station& st, const MenuDecl& menu);

}  // namespace qv
