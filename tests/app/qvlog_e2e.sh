#!/usr/bin/env bash
# Runs the real program in a private tmux server on a demo folder, as a
# person would: walks the menus with real keys, opens the command shell and
# runs a command in it, checks that the data files were closed meanwhile and
# reopened afterwards and that the screen came back, then ends the program
# and checks that the terminal is given back.
#
#   qvlog_e2e.sh PATH/TO/qvlog PATH/TO/qvtool
set -u
unset TMUX

qvlog=$(realpath "$1")
qvtool=$(realpath "$2")
server_prefix=qv-e2e
. "$(dirname "$0")/../../scripts/tmux-test-lib.sh"

"$qvtool" demo "$work/data" --problems 20 >/dev/null || fail "qvtool demo failed"

# The data files a process has open.
open_data_files() { ls -l "/proc/$1/fd" 2>/dev/null | grep -c '\.DAT$'; }

# The screen without the main menu's clock (rows 2 and 3, columns 3-10).
without_clock() { screen | sed -E '2,3s/^(..).{8}/\1--------/'; }

start_server
run_in_shell "cd '$work/data'; export SHELL=/bin/sh PS1='inner\$ '" CD

# A terminal that cannot place the cursor, and one of an unknown type: one
# line on stderr and status 2, and the screen is never taken.
for term in dumb qv-no-such-terminal; do
  run_in_shell "$clear; TERM=$term '$qvlog'; echo \"exit=\$?.\"" NOTERM
  wait_for "exit=2\\."
  [[ $(screen | grep -c "qvlog: .*terminal type \"$term\"") == 1 ]] || fail "no one-line message for TERM=$term"
  [[ $(format '#{alternate_on}') == 0 ]] || fail "TERM=$term: the program took the screen"
done
# Started in a folder without data files: the stop window; Esc ends the
# program as a failure, with one line on stderr naming the folder and the
# remedy once the screen is restored.
empty=$(realpath "$work")/empty
mkdir -p "$empty"
run_in_shell "cd '$empty'" EMPTY
tm send-keys -l "$clear; '$qvlog'; echo \"exit=\$?.\""
tm send-keys Enter
wait_for "'QVLOG: FILE NOT FOUND'"
tm send-keys Escape
wait_for "exit=1\\."
tm capture-pane -p -J | grep -qF "qvlog: QVLOG: FILE NOT FOUND in $empty: start qvlog in the folder of the data files, or make them there with \`qvtool create $empty\` (\`qvtool demo $empty\` adds sample data)" ||
  fail "no line naming the folder and the remedy"
[[ $(format '#{alternate_on}') == 0 ]] || fail "the screen was not restored"
run_in_shell "cd '$work/data'" DATA

tm send-keys -l "$clear; '$qvlog'"
tm send-keys Enter
wait_for 'Ostrane System'
wait_for 'Request Main Menu'
pid=$(pane_child "$qvlog") || fail "qvlog is not running"
[[ $(open_data_files "$pid") == 4 ]] || fail "the four data files are not open"
wait_colours 'Ostrane System' 41
wait_colours '1 - Report a Problem' 47

# The log menu, by its selector and Enter; the bar follows Down.
tm send-keys 2 Enter
wait_for '1 - Log By Number'
wait_for '7 - Log By Reqd Comp'
wait_colours '1 - Log By Number' 47
tm send-keys Down
wait_colours '2 - Log By Status' 47
tm send-keys Escape
wait_until_gone 'Log By Number'
tm send-keys 4 Enter
wait_for '4 - QVAssign Maint'
tm send-keys C-x   # Ctrl-Esc's alternate leaves the menu
wait_until_gone 'QVAssign Maint'
tm send-keys 3 Enter
wait_for '7 - Report by ReqComp'
tm send-keys 2 F2  # Ctrl-Enter's alternate runs the highlighted item
wait_for '2 - Report by Closed'
tm send-keys Escape
wait_until_gone 'Report by Open'
tm send-keys Escape
wait_until_gone 'Report by'

# Report a Problem opens over the menu with a number proposed; Ctrl-Esc's
# alternate leaves it without writing.
tm send-keys 1 Enter
wait_for '\[ Report Log \]'
wait_for 'Problem #: +[0-9]*\.[0-9][0-9] Open date:'
tm send-keys C-x
wait_until_gone 'Report Log'

# The command shell.
tm send-keys z
wait_colours 'Z - DOS Shell' 41 5
before=$(without_clock)
tm send-keys Enter
wait_for 'PRESS RETURN TO EXIT TO DOS'
wait_for 'DOS SHELL'
tm send-keys Enter
wait_for '^inner\$'
# The shell starts on a blank screen, light grey on black, its prompt on
# row 25: nothing of what the terminal showed before the program started.
[[ $(screen | sed -n 25p) == 'inner$'* ]] || fail "the shell's prompt is not on row 25"
[[ -z $(screen | sed -n 1,24p | tr -d ' ') ]] || fail "the shell does not start on a blank screen"
expect_colours 'inner' 37 40
[[ $(format '#{alternate_on}') == 0 ]] || fail "the command shell runs on the program's screen"
[[ $(open_data_files "$pid") == 0 ]] || fail "the data files stay open while the shell runs"
run_in_shell "echo from the shell > marker.txt" INNER
# Pastes are not bracketed while the shell runs.
tm set-buffer -b words 'pasted words'
tm send-keys -l 'cat -v'
tm send-keys Enter
tm paste-buffer -p -b words
tm send-keys Enter C-d
run_in_shell "true" CAT
screen | grep -q '200~' && fail "pastes are still bracketed in the command shell"
screen | grep -q '^pasted words$' || fail "the paste did not reach the command shell"
tm send-keys -l 'exit'
tm send-keys Enter
wait_for 'PRESS RETURN TO EXIT TO DOS'
[[ -f marker.txt || -f "$work/data/marker.txt" ]] || fail "the command did not run in the data folder"
[[ $(open_data_files "$pid") == 4 ]] || fail "the data files were not reopened"
tm send-keys Escape
wait_until_gone 'DOS SHELL'
# The screen is repainted in more than one write: poll until it is whole.
deadline=$((SECONDS + 30))
until [[ "$(without_clock)" == "$before" ]]; do
  ((SECONDS < deadline)) || fail "the screen did not come back as it was:
$before
---
$(without_clock)"
  sleep 0.05
done

# Esc in the main menu ends the program.
tm send-keys Escape
wait_gone "$pid"
expect_restored 0

echo "qvlog end-to-end: all checks passed"
