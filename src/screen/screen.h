// The screen and keyboard services every interactive procedure uses: the
// 80x25 cell grid, the stack of open screens (each window saving what it
// covers), fields and the accept that lets the operator edit them, display
// fields and values, cursor, colour, keys, beep and help.
//
// A procedure opens its screen, binds its fields to its variables, and then
// cycles: refresh display fields, set its key alerts, accept, and act on the
// last key and the field just completed. Coordinates given to these services
// are relative to the top screen's window, 1-based.
//
//   auto opened = screen.open(kMenuScreen);       // closed when `opened` goes
//   screen.bind(3, Binding::of(menuText));
//   for (;;) {
//       screen.clearAlerts();
//       screen.alert(kCtrlEsc);
//       screen.accept();
//       if (screen.lastKey() == kCtrlEsc) return;
//       if (screen.currentField() == 1 && screen.lastKey() == kEsc) return;
//       if (screen.currentField() == 2) screen.selectNext();
//       if (screen.currentField() == 3 && screen.choice() != 0) run(screen.choice());
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "screen/backend.h"
#include "screen/binding.h"
#include "screen/cells.h"
#include "screen/draw.h"
#include "screen/keys.h"
#include "screen/picture.h"
#include "screen/screen_decl.h"

namespace qv {

struct ScreenState;
class Screen;
class EntryEditor;
class TextBoxEditor;

// An open screen; closes it (and any screen still open above it) when it goes.
class [[nodiscard]] OpenedScreen {
public:
    OpenedScreen(Screen& screen, std::uint64_t serial) : screen_(&screen), serial_(serial) {}
    OpenedScreen(OpenedScreen&& o) noexcept : screen_(o.screen_), serial_(o.serial_) { o.screen_ = nullptr; }
    OpenedScreen& operator=(OpenedScreen&&) = delete;
    ~OpenedScreen();
    // Closes it now.
    void close();

private:
    Screen* screen_;
    std::uint64_t serial_;
};

// Maps a Unicode character to its code-page-437 byte, if it has one; used to
// show the UTF-8 help file.
using CharsetMapper = std::optional<std::uint8_t> (*)(char32_t);

class Screen {
public:
    Screen(Backend& backend, const Clock& clock);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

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

    // ---- fields ----
    // Binds a field to the variable that keeps its value; a field the screen
    // does not have, or one that cannot hold such a variable, throws
    // std::logic_error (a fault of the program, found by its tests).
    void bind(int field, Binding b);
    // The same, naming the variable itself: screen.bind(2, st.QVL.Number).
    template <class Variable>
    void bind(int field, Variable& variable) {
        bind(field, Binding::of(variable));
    }
    int fieldCount() const;
    // Lets the operator edit from the next field until a field completes
    // forwards, an alerted key is pressed, or a control field is reached.
    void accept();
    int currentField() const;  // the field just completed
    Key lastKey() const;       // the key that ended it; 0 in a completion pass
    int choice() const;        // menu item or list row chosen; 0 for none
    int nextField() const;     // the field the next accept starts at
    // Keys the last accept read, the one that ended it included (0 in a
    // completion pass): more than one means the field used keys of its own
    // first, as a list does with the arrows that move its bar.
    int keysRead() const { return keysRead_; }

    // Up to 16 key ranges; an alerted key ends the field being edited at once.
    bool alert(Key first, Key last);
    bool alert(Key k) { return alert(k, k); }
    void clearAlerts();

    // The field accepted next. Selecting stops a completion pass.
    void select(int field);
    void selectCurrent();
    void selectPrevious();
    void selectNext();
    // From the next accept on, each accept completes the next field as Enter
    // would, reading no key, until the last field is passed, a required field
    // is blank (it is then edited) or the program selects a field.
    void startCompletion();
    bool completing() const;

    // Variables to screen, screen to variables, blank both; for fields first
    // to last (last 0: to the last field).
    void displayFields(int first = 1, int last = 0);
    void takeFields(int first = 1, int last = 0);
    void eraseFields(int first = 1, int last = 0);
    void displayField(int f) { displayFields(f, f); }
    void takeField(int f) { takeFields(f, f); }
    // A field's place in the window: a list's whole rows, a text box's view.
    Rect fieldPosition(int field) const;
    // Keeps a list's bar on its first `rows` rows (a short page); 0 lifts it.
    void limitList(int field, int rows);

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
    // Whether Num Lock is to be on (while a Num Lock field is edited).
    bool numLock() const { return numLock_; }

    // ---- keyboard and sound ----
    // Whether a key waits: typed ahead, or read from the terminal and not
    // yet handled. A paste is no key: one waiting here is dropped with a beep.
    bool keyWaiting();
    // The key waiting to be read, without taking it; none when none waits.
    std::optional<Key> peekKey();
    // Presents the screen and waits for the next key; a paste that comes
    // meanwhile is dropped with a beep (only the field being edited takes one).
    Key waitKey();
    // Called before every wait for a key; it may throw to leave whatever is
    // waiting. How the program ends when the decision to end was taken where
    // nothing could be thrown (inside the record-file services).
    void setWaitCheck(std::function<void()> check) { waitCheck_ = std::move(check); }
    void beep();
    // Shows the cell grid and the cursor now.
    void present();
    // Hands the terminal back (command shell) and takes it again.
    void suspend();
    void resume();

    // ---- help ----
    void setHelpFile(std::string path);
    void setHelpCharset(CharsetMapper mapper) { helpCharset_ = mapper; }
    // Shows a topic of the help file in a window the operator leaves with Esc.
    void showHelp(std::string_view topic);

    const CellGrid& cells() const { return grid_; }
    const Clock& clock() const { return clock_; }

private:
    friend class OpenedScreen;
    struct Move;

    ScreenState& top();
    const ScreenState& top() const;
    const FieldDecl& decl(int field) const;
    bool validField(int field) const;
    void closeOpened(std::uint64_t serial);
    Rect absoluteFieldRect(const ScreenState& s, int field) const;

    // Field contents (field_io.cpp).
    Attr fieldColour(int field, bool editing) const;
    void drawField(int field, bool editing = false);
    void displayOne(int field);
    void takeOne(int field);
    void eraseOne(int field);
    std::string formatForScreen(int field) const;
    void store(int field, const std::string& text);
    bool blankOrZero(int field) const;

    // Accept (accept.cpp).
    // The next key, or kPaste with its text in pasted_.
    Key readInput();
    // Puts the paste into the field being edited as typed text would go in,
    // without completing or leaving it; false when some did not fit.
    bool pasteIntoEntry(EntryEditor& ed) const;
    bool pasteIntoTextBox(TextBoxEditor& ed) const;
    bool alerted(Key k) const;
    std::string_view helpTopic(int field) const;
    void finish(int field, Key k, int choice);
    void completeForward(int field, Key k, int choice);
    int backTarget(int field) const;
    // What a key an entry field or text box did not use does: Enter, Down
    // and Tab complete the field (a required one refuses a blank or zero
    // value with a beep), Up and Shift-Tab go back, Esc undoes the changes
    // or, with none, goes back; any other key beeps.
    enum class FieldExit : std::uint8_t { Stay, Forward, Back, Undo };
    FieldExit exitKey(int field, Key k, bool changed);
    Move editEntry(int field);
    Move editMenu(int field);
    Move editPoint(int field);
    Move editTextBox(int field);
    Move editPause(int field);

    Backend& backend_;
    const Clock& clock_;
    CellGrid grid_;
    CursorState cursor_;
    std::vector<std::unique_ptr<ScreenState>> stack_;
    std::optional<Key> pending_;
    std::string pasted_;  // the text of the last paste read
    int keysRead_ = 0;    // by the accept running or last run
    std::function<void()> waitCheck_;
    std::uint64_t serials_ = 0;
    bool numLock_ = false;
    std::string helpFile_;
    CharsetMapper helpCharset_ = nullptr;
};

}  // namespace qv
