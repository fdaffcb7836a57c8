// Moving a menu's bar between its items by screen position. Items are
// numbered from 0 in declaration order; -1 means no such item.
//
// Distances between items weigh a row as 80/25 columns, as the text screen
// is about that much higher per row than wide per column; of items equally
// near, the earlier one wins.
#pragma once

#include <span>

#include "screen/screen_decl.h"

namespace qv {

// The nearest item above or below the bar.
int menuItemAbove(std::span<const MenuItem> items, int bar);
int menuItemBelow(std::span<const MenuItem> items, int bar);
// The nearest item left or right of the bar; with none on that side, the
// nearest other item of all.
int menuItemLeft(std::span<const MenuItem> items, int bar);
int menuItemRight(std::span<const MenuItem> items, int bar);
// The next item, searching round from the one after the bar, whose selector
// (first character, upper-cased) is ch.
int menuItemWithSelector(std::span<const MenuItem> items, int bar, int ch);

}  // namespace qv
