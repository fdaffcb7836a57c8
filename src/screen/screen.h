// The screen services every interactive procedure uses, in three layers
// each with its own header: the keyboard (screen/keyboard.h), windows and
// drawing (screen/windows.h), and here the fields and the accept that lets
// the operator edit them. A Screen is all three; a caller that needs less
// takes the layer it uses.
//
// A procedure opens its screen, binds its fields to its variables, and then
// cycles: refresh display fields, set its key alerts, accept, and act on the
// last key and the field just completed. Menus, lists and forms run that
// cycle through screen/accept_cycle.h.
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

#include <cstdint>

#include "base/clock.h"
#include "screen/backend.h"
#include "screen/binding.h"
#include "screen/keys.h"
#include "screen/screen_decl.h"
#include "screen/windows.h"

namespace qv {

class EntryEditor;
class TextBoxEditor;

class Screen final : public Windows {
public:
    Screen(Backend& backend, const Clock& clock);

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

    // ---- accept ----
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
    // Whether Num Lock is to be on (while a Num Lock field is edited).
    bool numLock() const { return numLock_; }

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

private:
    struct Move;

    bool validField(int field) const;

    // Field contents (field_io.cpp).
    void displayOne(int field);
    void takeOne(int field);
    void eraseOne(int field);
    std::string formatForScreen(int field) const;
    void store(int field, const std::string& text);
    bool blankOrZero(int field) const;

    // Accept (accept.cpp).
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
};

}  // namespace qv
