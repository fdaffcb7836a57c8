/*
 * Supplies the fixed text of the help file: one function returns a view of a single raw string
 * literal that holds the whole help, topic marker included. Nothing is read or built at run time,
 * so the result is the same on every call.
 */
#include "tools/help_text.h"

namespace qv::tool {

std::string_view helpFileText() {
    // A raw string literal, so the text needs no escapes and its line breaks are kept as written.
    // The text starts with "[MAIN]" right after the opening quote, so the first topic marker is
    // the first line, and it ends with a newline before the closing delimiter. The literal has
    // static storage, so the returned view stays valid for the whole run. All the keys, menus,
    // forms and station notes fall under this one topic.
    return R"([MAIN]
QVLog keeps the office's problem requests: report a problem, browse the
log in seven orders, update, close or delete problems, print listings and
memos, and keep the department, priority and assignee tables.

MENUS
  Up, Down, Home, End   move the bar
  Tab, Shift-Tab        next, previous item
  a selector key        move the bar to that item (Enter runs it)
  Enter                 run the highlighted item
  Esc                   back to the menu before; in the main menu: end
  Ctrl-Enter            run the highlighted item
  Ctrl-Esc              leave the menu at once
  Alt-D                 command shell (in the sub-menus); "exit" returns

LISTS
  Up, Down              move the bar, scrolling at the ends
  PgUp, PgDn            previous, next page
  Ctrl-PgUp, Ctrl-PgDn  first, last page
  typing                locate (lists that show a locator): the list
                        moves to the first entry at or after the text
  Enter                 change the highlighted entry (or choose it, when
                        the list was opened to look a value up)
  Ins                   add an entry
  Del                   delete the highlighted entry
  F10                   print the memo of the highlighted problem
  Esc, Ctrl-Esc         leave the list

FORMS
  Enter, Down           next field
  Up                    previous field
  Esc                   undo the changes of the field; in an unchanged
                        field go back one field; from the first field
                        leave the form without writing
  Ctrl-Enter            done: check the form and write the record
  Ctrl-Esc              leave the form at once, without writing
  F9                    look-up list for the problem number, department,
                        priority or assignee field
  F8                    display a problem by its number (Report a Problem)
  F7                    history of the problem shown: every change, who
                        made it and when (Update LOG, Report Log Display)
  F10                   print the assignment memo of the problem
  Alt-D                 command shell
  F1                    this help

ALTERNATE KEYS
Some terminals cannot send every key. Each of these has alternates that
do exactly the same wherever the key is used:
  Ctrl-Enter            F2 or Ctrl-J
  Ctrl-Esc              Ctrl-X
  Ctrl-PgUp             Ctrl-Home
  Ctrl-PgDn             Ctrl-End
  F10                   Ctrl-P

SEVERAL STATIONS
Every station works on the same data files. A record is held only while
it is written. When another station changed a record while you were
editing it, the form says "CHANGED BY ANOTHER STATION" and shows that
station's version: make your change again and complete the form.

Press Esc to leave this help.
)";
}

}  // namespace qv::tool
