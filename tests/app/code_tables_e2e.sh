#!/usr/bin/env bash
# Runs the real program in a private tmux server on a demo folder and opens
# the three code-table lists from the file-maintenance menu with real keys:
# each shows its first page, pages and scrolls, and closes with Esc.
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
tm send-keys -l "$clear; '$qvlog'"
tm send-keys Enter
wait_for 'Request Main Menu'
pid=$(pgrep -n -f "^$qvlog\$") || fail "qvlog is not running"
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
tm send-keys Escape
wait_until_gone 'Priority Level'

# Assignees: three a page, in a window beside the menu.
tm send-keys 4 Enter
wait_for 'Assign to'
wait_for '║  Abel Ramos +║'
wait_for '║  Carl Oduya +║'
tm send-keys PageDown
wait_for '║  Fay Moreau +║'
tm send-keys C-x  # Ctrl-Esc's alternate leaves the list
wait_until_gone 'Assign to'
wait_for '4 - QVAssign Maint'

tm send-keys Escape
wait_until_gone 'QVAssign Maint'
tm send-keys Escape
wait_gone "$pid"
echo "code-table lists end-to-end: all checks passed"
