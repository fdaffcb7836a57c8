#include "tools/help_text.h"

namespace qv::tool {

std::string_view helpFileText() {
    return R"([MAIN]
QVLog keeps the office's problem requests: report a problem, browse the
log in seven orders, update, close or delete problems, print listings and
memos, and keep the department, priority and assignee tables.

MENUS
  Up, Down, Home, End   move the bar          Tab, Shift-Tab  next, previous item
  a selector key        move the bar to it    Enter           run the item
  Esc                   back to the menu before (Esc in the main menu ends)
  Ctrl-Enter            run the highlighted item
  Ctrl-Esc              leave the menu at once
  Alt-D                 command shell (in the sub-menus); type "exit" to return

LISTS
  Up, Down              move the bar, scrolling at the ends
  PgUp, PgDn            previous, next page
  Ctrl-PgUp, Ctrl-PgDn  first, last page
  typing                locate (lists that show a locator): the list
                        moves to the first entry at or after what was typed
  Enter                 change the highlighted entry (or choose it, when the
                        list was opened to look a value up)
  Ins                   add an entry              Del   delete the entry
  F10                   print the memo of the highlighted problem
  Esc, Ctrl-Esc         leave the list

FORMS
  Enter, Down           next field                Up    previous field
  Esc                   undo the changes of the field; in an unchanged
                        field go back one field; from the first field
                        leave the form without writing
  Ctrl-Enter            done: check the form and write the record
  Ctrl-Esc              leave the form at once, without writing
  F9                    look-up list for the department, priority or
                        assignee field
  F8                    show the problem record (Report a Problem)
  F10                   print the assignment memo of the problem
  Alt-D                 command shell
  F1                    this help

ALTERNATE KEYS
Some terminals cannot send every key. Each of these has alternates that do
exactly the same wherever the key is used:
  Ctrl-Enter            F2 or Ctrl-J
  Ctrl-Esc              Ctrl-X
  Ctrl-PgUp             Ctrl-Home
  Ctrl-PgDn             Ctrl-End
  F10                   Ctrl-P

SEVERAL STATIONS
Every station works on the same data files. A record is held only while it
is written; a record another station changed while you edited it is
reported as "CHANGED BY ANOTHER STATION": leave the form and open the
record again to see the new values.

Press Esc to leave this help.
)";
}

}  // namespace qv::tool
