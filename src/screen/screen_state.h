// What the screen services keep for each open screen. Private to the screen
// services' own sources.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "screen/backend.h"
#include "screen/binding.h"
#include "screen/cells.h"
#include "screen/draw.h"
#include "screen/keys.h"
#include "screen/screen_decl.h"

namespace qv {

struct FieldState {
    Binding binding;
    std::string text;   // entry: what the field shows
    std::string shown;  // entry: the text last shown from its variable
    std::vector<std::string> lines;       // text box: what it holds
    std::vector<std::string> shownLines;  // text box: as last shown from its variable
    int top = 0;        // text box: first line in view
    int bar = 0;        // menu: highlighted item (0-based); list: bar row (1-based)
    int limit = 0;      // list: rows the bar may use (0: all)
    bool visited = false;  // the operator has edited here since the screen opened
};

struct DisplayState {
    bool isNumber = false;
    std::int64_t number = 0;
    std::string text;
};

struct ScreenState {
    const ScreenDecl* decl = nullptr;
    std::uint64_t serial = 0;  // tells this opening from later ones at the same depth
    Rect rect;
    std::vector<Cell> under;  // the cells the window covers, restored when it closes
    CursorState cursorBefore;
    Attr colour = 0;
    std::vector<FieldState> fields;  // fields[0] is field 1
    std::vector<DisplayState> displays;
    std::vector<std::pair<Key, Key>> alerts;
    int current = 0;
    int next = 1;
    Key lastKey = kNoKey;
    int choice = 0;
    bool completing = false;
};

inline constexpr std::size_t kMaxAlerts = 16;

}  // namespace qv
