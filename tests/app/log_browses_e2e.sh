#!/usr/bin/env bash
# Runs the real program in a private tmux server on a demo folder of 40
# problems and opens the problem log's seven lists from the log menu with
# real keys: a value typed on each puts the first problem at or after it on
# the bar; a problem is closed through Update LOG and the status list shows
# it closed and F10 prints its memo to the printer file; Ins reserves the
# next number and giving up the form releases it.
#
#   log_browses_e2e.sh PATH/TO/qvlog PATH/TO/qvtool
set -u
unset TMUX

qvlog=$(realpath "$1")
qvtool=$(realpath "$2")
server_prefix=qv-log
. "$(dirname "$0")/../../scripts/tmux-test-lib.sh"

"$qvtool" demo "$work/data" --problems 40 >/dev/null || fail "qvtool demo failed"

start_server
prn="$work/memo.prn"
run_in_shell "cd '$work/data'; export QVLOG_PRINTER='$prn'" CD
start_qvlog
tm send-keys 2 Enter
wait_for '7 - Log By Reqd Comp'

# Each list: its menu item, its title, the value typed, and the row that
# must then be on the bar (the demo's problems come from a fixed seed).
lists=(
  "1|Problem Log By Number|1017|10\\.17 +6/17/24 Monitor jams"
  "2|Problem Log By Status|O|O +10\\.03 +6/09/24 Projector drops the line"
  "3|Problem Log By Priority|7|7 C +10\\.11 +6/14/24 Printer shows an error"
  "4|Problem Log By Dept|le|Legal +Scanner will not start +C"
  "5|Problem Log By OpenDate| 6/20/24|6/20/24 C +10\\.23 +Mail program drops the line"
  "6|Problem Log By Assign|el|Eli Novak +Laptop is very slow +9"
  "7|Problem Log By OpenDate| 7/05/24|7/07/24 C +10\\.06 +Scanner will not start"
)
for entry in "${lists[@]}"; do
  IFS='|' read -r item title typed row <<<"$entry"
  tm send-keys "$item" Enter
  wait_for "$title"
  tm send-keys -l "$typed"
  wait_colours "$row" 40
  tm send-keys Escape
  wait_until_gone "$title"
done

# The locator shows the digits through the number's picture, and starts
# afresh after the bar moved within the page: 1017, Down, 1020 looks for
# 10.20, not for 10.17102.
tm send-keys 1 Enter
wait_for 'Problem Log By Number'
tm send-keys -l '1017'
wait_for 'LOC: +10\.17 '
wait_colours '10\.17 +6/17/24 Monitor jams' 40
tm send-keys Down
tm send-keys -l '1020'
wait_for 'LOC: +10\.20 '
wait_colours '10\.20 ' 40
tm send-keys Escape
wait_until_gone 'Problem Log By Number'

# Problem 1003 is open: Update LOG closes it (close date, then status C;
# F2 is Ctrl-Enter), and the status list shows it among the closed ones.
tm send-keys 1 Enter
wait_for 'Problem Log By Number'
tm send-keys -l '1003'
wait_colours '10\.03 +6/09/24 Projector drops the line' 40
tm send-keys Enter
wait_for '\[ Update LOG \]'
tm send-keys Enter Enter
tm send-keys -l '063024'
tm send-keys Enter
tm send-keys -l 'c'
tm send-keys F2
wait_until_gone 'Update LOG'
wait_colours '10\.03 +6/09/24 Projector drops the line' 40
tm send-keys F10
wait_for 'PRESS ANY KEY TO START PRINT'
tm send-keys x
wait_until_gone 'PRESS ANY KEY'
wait_colours '10\.03 +6/09/24 Projector drops the line' 40
grep -aq 'Projector drops the line' "$prn" || fail "F10 printed no memo of problem 1003"
tm send-keys Escape
wait_until_gone 'Problem Log By Number'
tm send-keys 2 Enter
wait_for 'Problem Log By Status'
wait_for 'C +10\.03 +6/09/24 Projector drops the line'

# Ins reserves 1041, the highest number plus one; giving up releases it.
tm send-keys Insert
wait_for '\[ Update LOG \]'
wait_for '10\.41'
tm send-keys C-x
wait_until_gone 'Update LOG'
wait_for 'Problem Log By Status'
tm send-keys Escape
wait_until_gone 'Problem Log By Status'
tm send-keys Escape
wait_until_gone 'Log By Reqd Comp'
tm send-keys Escape
wait_gone "$pid"

"$qvtool" check "$work/data" >/dev/null || fail "the data folder does not check clean"
"$qvtool" export "$work/data" QVLOG --out "$work/log.csv" || fail "export failed"
grep -q '^1003,C,2,2024-06-30,' "$work/log.csv" || fail "problem 1003 was not closed on 6/30/24"
! grep -q '^1041,' "$work/log.csv" || fail "the reserved number 1041 was kept"
echo "problem-log lists end-to-end: all checks passed"
