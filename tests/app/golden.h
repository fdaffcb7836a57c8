// Golden screens: a screen's characters and colours as a text file that a
// person can check against the drawings of the screens.
//
// The file holds 25 lines of characters (code page 437 shown as UTF-8), a
// line "--", then 25 lines of colour letters, one per cell, then the legend:
// one line per letter, "a = 0x1E" (the attribute byte: blink, background,
// foreground).
#pragma once

#include <string>

#include "screen/cells.h"

namespace qv::testing {

std::string goldenText(const CellGrid& grid);

// Compares a screen with tests/app/golden/<name>.txt; with QV_UPDATE_GOLDEN
// set, writes the file instead.
void expectGolden(const CellGrid& grid, const std::string& name);

}  // namespace qv::testing
