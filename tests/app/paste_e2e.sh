#!/usr/bin/env bash
# Pastes into the real program in a private tmux server: tmux sends a paste
# bracketed to a program that asked for it. A long paste into Update LOG's
# problem text fills the box and no more: the form stays open on the same
# problem, one bell for what did not fit, and leaving with Ctrl-Esc's
# alternate writes nothing. A paste on a list is dropped. After the program
# ends the terminal no longer brackets pastes.
#
#   paste_e2e.sh PATH/TO/qvlog PATH/TO/qvtool
set -u
unset TMUX

qvlog=$(realpath "$1")
qvtool=$(realpath "$2")
server_prefix=qv-paste
. "$(dirname "$0")/../../scripts/tmux-test-lib.sh"

"$qvtool" demo "$work/data" --problems 20 >/dev/null || fail "qvtool demo failed"
"$qvtool" export "$work/data" QVLOG --out "$work/before.csv" || fail "export failed"

# 40 lines of 90 characters, each line telling its number.
for ((i = 1; i <= 40; i++)); do
  printf 'line %02d %s\n' "$i" "$(printf 'pasted text %.0s' {1..7} | head -c 82)"
done > "$work/paste.txt"
[[ $(head -n 1 "$work/paste.txt" | tr -d '\n' | wc -c) == 90 ]] || fail "the paste's lines are not 90 long"

start_server
run_in_shell "cd '$work/data'; unset QVLOG_PRINTER" CD
start_qvlog
tm load-buffer -b long "$work/paste.txt"

tm send-keys 2 Enter
wait_for '1 - Log By Number'
tm send-keys 1 Enter
wait_for 'Problem Log By Number'
# On the list a paste is no key: the list stays as it was.
before=$(screen)
count_bells
tm paste-buffer -p -b long
wait_bells_above 0
[[ $(screen) == "$before" ]] || fail "a paste on the list changed the screen"

tm send-keys -l '1003'
wait_for 'LOC: +10\.?03'
tm send-keys Enter
wait_for '\[ Update LOG \]'
wait_for 'Problem #: +10\.03'
# Number, dates, department, status, priority, assignee, user, description,
# required date: then the problem text.
tm send-keys Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter
deadline=$((SECONDS + 30))
until [[ $(format '#{cursor_y},#{cursor_x}') == 9,2 ]]; do
  ((SECONDS < deadline)) || fail "the cursor did not reach the problem text: $(format '#{cursor_y},#{cursor_x}')"
  sleep 0.05
done
bells=$(bells_rung)
tm paste-buffer -p -b long
# Each pasted line takes two lines of the box (76 + 14 characters): its 16
# lines end with pasted line 08, and its view of 12 has scrolled to them.
wait_for '^║ LINE 08 PASTED TEXT'
wait_bells_above "$bells"
[[ $(screen | sed -n 21p) == '║ EXT PASTED TEX '*'║' ]] || fail "the box does not end with the rest of line 08"
screen | grep -q 'LINE 09' && fail "more was pasted than the box holds"
tm send-keys C-Home   # Ctrl-PgUp's alternate: to the box's first line
wait_for '^║ LINE 01 PASTED TEXT PASTED TEXT'
screen | grep -q '\[ Update LOG \]' || fail "Update LOG closed after the paste"
screen | grep -Eq 'Problem #: +10\.03' || fail "Update LOG is no longer on problem 10.03"
(($(bells_rung) == bells + 1)) || fail "a paste that did not fit rang $(($(bells_rung) - bells)) bells, not one"

# Ctrl-Esc's alternate leaves the form without writing.
tm send-keys C-x
wait_until_gone 'Update LOG'
wait_for 'Problem Log By Number'
tm send-keys Escape
wait_until_gone 'Problem Log By Number'
tm send-keys Escape
wait_until_gone 'Log By Number'
tm send-keys Escape
wait_gone "$pid"
"$qvtool" export "$work/data" QVLOG --out "$work/after.csv" || fail "export failed"
cmp -s "$work/before.csv" "$work/after.csv" || fail "leaving Update LOG after the paste changed the log"
"$qvtool" check "$work/data" >/dev/null || fail "the folder does not check clean"

# The terminal brackets pastes no more: a paste reaches the shell as text.
run_in_shell "$clear" CLEARED
tm set-buffer -b short 'plain words'
tm send-keys -l 'cat -v'
tm send-keys Enter
tm paste-buffer -p -b short
tm send-keys Enter C-d
run_in_shell "true" CAT
screen | grep -q '200~' && fail "bracketed paste is still on after the program ended"
screen | grep -q '^plain words$' || fail "the paste did not reach the shell"

echo "paste end-to-end: all checks passed"
