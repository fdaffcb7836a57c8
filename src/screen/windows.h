// Windows and drawing: the 80x25 cell grid, the stack of open screens (each
// window saving what it covers), display fields and values shown at a place,
// colour, the cursor, and the help window. Coordinates given here are
// relative to the top screen's window, 1-based.
//
// Part of the screen services (screen/screen.h): the layers are the keyboard
// (screen/keyboard.h), these windows, and the fields with their accept.
//
//   auto opened = screen.open(kMessageScreen);  // closed when `opened` goes
//   screen.setDisplay(1, "FILE NOT FOUND");
//   screen.waitKey();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/picture.h"
#include "screen/backend.h"
#include "screen/cells.h"
#include "screen/draw.h"
#include "screen/keyboard.h"
#include "screen/screen_decl.h"

namespace qv {

struct ScreenState;
class Windows;

// An open screen; closes it (and any screen still open above it) when it goes.
class [[nodiscard]] OpenedScreen {
public:
    OpenedScreen(Windows& windows, std::uint64_t serial) : windows_(&windows), serial_(serial) {}
    OpenedScreen(OpenedScreen&& o) noexcept : windows_(o.windows_), serial_(o.serial_) { o.windows_ = nullptr; }
    OpenedScreen& operator=(OpenedScreen&&) = delete;
    ~OpenedScreen();
    // Closes it now.
    void close();

private:
    Windows* windows_;
    std::uint64_t serial_;
};

// Maps a Unicode character to its code-page-437 byte, if it has one; used to
// show the UTF-8 help file.
using CharsetMapper = std::optional<std::uint8_t> (*)(char32_t);

class Windows : public Keyboard {
public:
    ~Windows() override;

    // ---- screens ----
    // Opens a screen over what is shown, saving what its window covers; it
    // becomes the current screen, with field 1 next and last key 0.
    OpenedScreen open(const ScreenDecl& decl);
    // Closes the top screen, restoring what it covered and the cursor.
    void close();
    // Open screens, not counting the full screen beneath them all.
    int depth() const;
    // The top screen's window in screen coordinates.
    Rect window() const;
    // Draws into the top screen's window.
    Canvas canvas();
    const CellGrid& cells() const { return grid_; }
    void present() final;

    // ---- display-only fields and values ----
    // Shows a value in display field `index` (1-based, declaration order),
    // on row `listRow` of a list it belongs to.
    void setDisplay(int index, std::int64_t value, int listRow = 1);
    void setDisplay(int index, std::string_view text, int listRow = 1);
    // The value last put into a display field.
    std::int64_t displayNumber(int index) const;
    std::string displayText(int index) const;
    void showValue(int row, int col, const Picture& pic, std::int64_t value);
    void showText(int row, int col, std::string_view bytes);
    void blankArea(const Rect& area);
    // Moves an area's contents up (rows > 0) or down (rows < 0).
    void scrollArea(const Rect& area, int rows);

    // ---- colour and cursor ----
    void setColour(Attr a);
    void resetColour();  // back to the top screen's own colour
    Attr colour() const;
    void setCursor(int row, int col);
    void hideCursor();
    void showCursor();
    const CursorState& cursor() const { return cursor_; }

    // ---- help ----
    void setHelpFile(std::string path) { helpFile_ = std::move(path); }
    void setHelpCharset(CharsetMapper mapper) { helpCharset_ = mapper; }
    // Shows a topic of the help file in a window the operator leaves with Esc.
    void showHelp(std::string_view topic);
    // Shows lines of text (code page 437) in the help's window, titled, to
    // scroll with the arrows and pages and leave with Esc.
    void showText(const std::string& title, const std::vector<std::string>& lines);

    // Today and the time of day, and the year two-digit years are read in.
    const Clock& clock() const { return clock_; }

protected:
    Windows(Backend& backend, const Clock& clock);

    ScreenState& top();
    const ScreenState& top() const;
    const FieldDecl& decl(int field) const;
    // Draws a field of the top screen as it stands (field_draw.cpp).
    void drawField(int field, bool editing = false);

    CursorState cursor_;
    bool numLock_ = false;  // an entry field that wants Num Lock is being edited

private:
    friend class OpenedScreen;
    void closeOpened(std::uint64_t serial);
    Rect absoluteFieldRect(const ScreenState& s, int field) const;
    Attr fieldColour(int field, bool editing) const;

    const Clock& clock_;
    CellGrid grid_;
    std::vector<std::unique_ptr<ScreenState>> stack_;
    std::uint64_t serials_ = 0;
    std::string helpFile_;
    CharsetMapper helpCharset_ = nullptr;
};

}  // namespace qv
