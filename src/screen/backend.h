// What presents the cell model and delivers keys: the terminal (ncursesw) or
// the headless backend of the tests. Nothing else touches the terminal.
#pragma once

#include <string>

#include "screen/cells.h"
#include "screen/keys.h"

namespace qv {

struct CursorState {
    int row = 25;
    int col = 1;
    bool visible = false;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Shows the cells and the cursor; only changed cells need repainting.
    virtual void present(const CellGrid& cells, const CursorState& cursor) = 0;
    // Waits for the next key.
    virtual Key readKey() = 0;
    // The text of the kPaste readKey() returned last (see KeyDecoder).
    virtual std::string pastedText() { return {}; }
    // Whether a key is waiting to be read, without waiting: one the
    // terminal holds, or one the program has read but not yet handed out.
    virtual bool keyWaiting() = 0;
    virtual void beep() = 0;
    // Hands the terminal back in its normal mode (for the command shell) and
    // takes it again afterwards; resume repaints everything.
    virtual void suspend() = 0;
    virtual void resume() = 0;
};

}  // namespace qv
