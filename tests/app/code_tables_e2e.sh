#!/usr/bin/env bash
# Runs the real program in a private tmux server on a demo folder and opens
# the three code-table lists from the file-maintenance menu with real keys:
# each shows its first page, pages and scrolls; a department, a priority
# level and an assignee are added, changed and deleted through their forms,
# and each list shows the change with the bar on the record concerned.
#
#   code_tables_e2e.sh PATH/TO/qvlog PATH/TO/qvtool
set -u
unset TMUX

qvlog=$(realpath "$1")
qvtool=$(realpath "$2")
server_prefix=qv-lists
. "$(dirname "$0")/../../scripts/tmux-test-lib.sh"

"$qvtool" demo "$work/data" --problems 5 >/dev/null || fail "qvtool demo failed"

start_server
run_in_shell "cd '$work/data'" CD
start_qvlog
tm send-keys 4 Enter
wait_for '4 - QVAssign Maint'

# Departments: five rows a page; PgDn, then Ctrl-End (Ctrl-PgDn's alternate).
tm send-keys 2 Enter
wait_for 'Departments'
wait_for '║  Accounting +║'
wait_for '║  Finance +║'
wait_colours 'Accounting' 40
tm send-keys PageDown
wait_for '║  Help Desk +║'
wait_for '║  Payroll +║'
! screen | grep -q 'Finance' || fail "PgDn left Finance on the page"
tm send-keys C-End
wait_for '║  Shipping +║'
wait_for '║  Legal +║'
wait_colours 'Shipping' 40
tm send-keys C-Home
wait_for '║  Accounting +║'

# Add, change and delete a department.
tm send-keys Insert
wait_for 'Department Add/Update'
wait_for 'Record will be Added'
tm send-keys -l 'Aardvark'
tm send-keys Enter
wait_until_gone 'Department Add/Update'
wait_for '║  Aardvark +║'
wait_colours 'Aardvark' 40
tm send-keys Enter
wait_for 'Record will be Changed'
tm send-keys -l 'Zebra Unit'
tm send-keys Enter
wait_until_gone 'Department Add/Update'
wait_for '║  Zebra Unit +║'
wait_until_gone 'Aardvark'
wait_colours 'Zebra Unit' 40
tm send-keys Delete
wait_for 'Press Enter to Delete'
tm send-keys Enter
wait_until_gone 'Department Add/Update'
wait_until_gone 'Zebra Unit'
wait_for '║  Legal +║'
wait_colours 'Shipping' 40
tm send-keys Escape
wait_until_gone 'Departments'
wait_for '4 - QVAssign Maint'

# Priority levels: six a page; Down on the last row scrolls by one.
tm send-keys 3 Enter
wait_for 'Priority Level'
wait_for '║  1 Emergency - stops work +║'
wait_for '║  6 Normal - when possible +║'
tm send-keys Down Down Down Down Down Down
wait_for '║  7 Low +║'
wait_until_gone 'Emergency'
wait_colours ' 7 Low' 40
tm send-keys C-Home  # Ctrl-PgUp's alternate
wait_for 'Emergency'

# Level 10 deleted; Ins then numbers the new level 10 itself.
tm send-keys C-End
wait_colours '10 Information only' 40
tm send-keys Delete
wait_for 'Press Enter to Delete'
tm send-keys Enter
wait_until_gone 'Priority Level Add/Update'
wait_until_gone 'Information only'
wait_colours ' 9 Wish list' 40
tm send-keys Insert
wait_for 'Priority Level Add/Update'
wait_for 'Record will be Added'
tm send-keys Enter
tm send-keys -l 'Someday'
tm send-keys Enter
wait_until_gone 'Priority Level Add/Update'
wait_for '║ 10 Someday +║'
wait_colours '10 Someday' 40
tm send-keys Escape
wait_until_gone 'Priority Level'

# Assignees: three a page, in a window beside the menu.
tm send-keys 4 Enter
wait_for 'Assign to'
wait_for '║  Abel Ramos +║'
wait_for '║  Carl Oduya +║'
tm send-keys PageDown
wait_for '║  Fay Moreau +║'

# Add, change and delete an assignee: names are kept in capitals.
tm send-keys Insert
wait_for 'Assign Update'
tm send-keys -l 'zed'
tm send-keys Enter
wait_until_gone 'Assign Update'
wait_for '║  ZED +║'
wait_colours 'ZED' 40
tm send-keys Enter
wait_for 'Record will be Changed'
tm send-keys -l 'ann'
tm send-keys Enter
wait_until_gone 'Assign Update'
wait_for '║  ANN +║'
wait_until_gone 'ZED'
wait_colours 'ANN' 40
tm send-keys Delete
wait_for 'Press Enter to Delete'
tm send-keys Enter
wait_until_gone 'Assign Update'
wait_until_gone 'ANN'
wait_for '║  Bea Lindqvist +║'
tm send-keys C-x  # Ctrl-Esc's alternate leaves the list
wait_until_gone 'Assign to'
wait_for '4 - QVAssign Maint'

tm send-keys Escape
wait_until_gone 'QVAssign Maint'
tm send-keys Escape
wait_gone "$pid"
"$qvtool" check "$work/data" >/dev/null || fail "the data folder does not check clean"
echo "code-table lists end-to-end: all checks passed"
