#!/usr/bin/env bash
# The real program ended from outside while a form is open on a number that
# Ins reserved: its terminal closed (the tmux window killed) on Update LOG,
# and SIGTERM on the priority form. Each time the reservation is given up as
# Esc gives it up, nothing else is written, and after SIGTERM the terminal
# is given back and the signal is the program's end. A station started to
# ignore SIGTERM keeps on after one. SIGTERM while the command shell runs
# from Update LOG ends the shell, and then the program as on the form.
#
#   hangup_e2e.sh PATH/TO/qvlog PATH/TO/qvtool
set -u
unset TMUX

qvlog=$(realpath "$1")
qvtool=$(realpath "$2")
server_prefix=qv-hup
. "$(dirname "$0")/../../scripts/tmux-test-lib.sh"

data="$work/data"
"$qvtool" demo "$data" --problems 20 >/dev/null || fail "qvtool demo failed"
for f in QVLOG QVPRI; do "$qvtool" export "$data" $f --out "$work/$f.before" || fail "export failed"; done

# The files as they were, and a clean check.
expect_unchanged() {
  local f
  for f in QVLOG QVPRI; do
    "$qvtool" export "$data" $f --out "$work/$f.after" || fail "export failed"
    cmp -s "$work/$f.before" "$work/$f.after" || fail "$1: $f changed: $(diff "$work/$f.before" "$work/$f.after")"
  done
  "$qvtool" check "$data" >"$work/check.out" || fail "$1: the folder does not check clean: $(cat "$work/check.out")"
}

start_server
run_in_shell "cd '$data'" CD

# A station in a window of its own, NAME, on Update LOG with number 10.21
# reserved by Ins on the number list; its process id in $pid.
station_on_reserved() {
  tm new-window -d -n "$1" -c "$data" "exec env TERM=tmux-256color '$qvlog'"
  tm select-window -t "$1"
  pid=$(format '#{pane_pid}')
  wait_for 'Request Main Menu'
  tm send-keys 2 Enter
  wait_for '1 - Log By Number'
  tm send-keys 1 Enter
  wait_for 'Problem Log By Number'
  tm send-keys Insert
  wait_for '\[ Update LOG \]'
  wait_for 'Problem #: +10\.21'
}

# Update LOG on 10.21, reserved; then the window that holds the program's
# terminal is killed.
station_on_reserved station
tm kill-window -t station
wait_gone "$pid"
expect_unchanged "terminal closed on Update LOG"

# The priority form on level 11 (1 to 10 are taken), reserved by Ins on the
# priority list; then SIGTERM.
start_qvlog
tm send-keys 4 Enter
wait_for '4 - QVAssign Maint'
tm send-keys 3 Enter
wait_for 'Priority Level'
tm send-keys Insert
wait_for 'Priority Level Add/Update'
wait_for 'Record will be Added'
kill -TERM "$pid"
wait_gone "$pid"
expect_restored 143
expect_unchanged "SIGTERM on the priority form"

# Update LOG on a reserved number, Alt-D, and SIGTERM while the command
# shell runs: the shell is ended, the program comes back, gives the number
# up and ends by the signal.
start_qvlog "SHELL=/bin/sh PS1='qv-shell> ' '$qvlog'"
tm send-keys 2 Enter
wait_for '1 - Log By Number'
tm send-keys 1 Enter
wait_for 'Problem Log By Number'
tm send-keys Insert
wait_for 'Problem #: +10\.21'
tm send-keys M-d
wait_for 'PRESS RETURN TO EXIT TO DOS'
tm send-keys Enter
# Keys typed before the shell is there are read by the program, not the
# shell: the command is typed once the shell's prompt shows.
wait_for 'qv-shell> '
tm send-keys -l 'echo in-the-shell-$((6*7))'
tm send-keys Enter
wait_for 'in-the-shell-42'
kill -TERM "$pid"
wait_gone "$pid"
expect_restored 143
expect_unchanged "SIGTERM in the command shell from Update LOG"

# A station started to ignore SIGTERM keeps on after one: its keys still
# work, and Esc ends it as usual.
start_qvlog "(trap '' TERM; exec '$qvlog')"
kill -TERM "$pid"
tm send-keys 2 Enter
wait_for '1 - Log By Number'
tm send-keys Escape
wait_until_gone '1 - Log By Number'
tm send-keys Escape
wait_gone "$pid"
expect_restored 0

# A station killed outright (SIGKILL) leaves its reserved number behind:
# while it runs, the check finds nothing amiss and drop-reserved leaves the
# number alone; once it is gone the check reports it and drop-reserved
# removes it.
station_on_reserved killed
"$qvtool" check "$data" >"$work/check.out" || fail "the folder does not check clean: $(cat "$work/check.out")"
! grep -q 'blank but for its number' "$work/check.out" || fail "a number a running station fills is reported"
"$qvtool" drop-reserved "$data" >"$work/drop.out" || fail "drop-reserved failed: $(cat "$work/drop.out")"
grep -q '^0 reservations' "$work/drop.out" || fail "drop-reserved took a live station's number: $(cat "$work/drop.out")"
kill -KILL "$pid"
wait_gone "$pid"
"$qvtool" check "$data" >"$work/check.out" || fail "the folder does not check clean: $(cat "$work/check.out")"
grep -q '^QVLOG.DAT: problem 1021 (record 21): blank but for its number, and no running station is filling it' "$work/check.out" ||
  fail "the check does not name problem 1021: $(cat "$work/check.out")"
"$qvtool" drop-reserved "$data" >"$work/drop.out" || fail "drop-reserved failed: $(cat "$work/drop.out")"
grep -q '^removed QVLOG.DAT: problem 1021 (record 21)' "$work/drop.out" || fail "not removed: $(cat "$work/drop.out")"
expect_unchanged "a station killed on Update LOG, then drop-reserved"

echo "hang-up end-to-end: all checks passed"
