// Running a menu on a station: the menu engine gets the station's screen and
// Action; item n calls procedures[n - 1], and Alt-D the command shell.
#pragma once

#include <span>

#include "menus/menu.h"
#include "app/procedures.h"
#include "app/station.h"

namespace qv {

inline void runMenu(Station& st, const menus::MenuDecl& menu, std::span<const Procedure> procedures) {
    menus::run(st.screen, menu, st.Action,
               {.choose =
                    [&](int item) {
                        if (item <= int(procedures.size())) procedures[std::size_t(item - 1)](st);
                    },
                .commandShell = [&] { DOS_SHELL(st); }});
}

}  // namespace qv
