#!/usr/bin/env bash
# Runs the terminal demo in a private tmux server as a person would: real
# keys by send-keys, the screen read back by capture-pane. Checks decoding,
# colours, the small-window message, the shell escape, and that the terminal
# is given back after a normal exit, SIGTERM and SIGINT.
#
#   terminal_e2e.sh PATH/TO/term_demo
set -u
unset TMUX

demo=$1
if ! command -v tmux >/dev/null; then
  echo "FAIL: tmux is not installed (scripts/bootstrap installs it)"
  exit 1
fi

server_prefix=qv-term
. "$(dirname "$0")/../../scripts/tmux-test-lib.sh"

start_demo() {  # environment settings for the demo's command line
  rm -f "$work/pid"
  tm send-keys -l "$clear; $1 '$demo' --pidfile '$work/pid'"
  tm send-keys Enter
  wait_for 'Last key: none'
  pid=$(cat "$work/pid")
}

# Sends one key and waits for the demo to name it.
key() {  # tmux key, expected name
  tm send-keys "$1"
  wait_for "Last key: $2 *\$"
}

start_server

# --- a normal run
start_demo "LC_ALL="
wait_for 'Terminal demo'
wait_for '╔═+╗'
wait_for 'Lines ─│┼ shades ░▒▓ café'
wait_for '\*$'
expect_colours 'Yellow on blue' 93 44
expect_colours 'Red, blinking' 31 5
expect_colours 'Black on cyan' 30 46
expect_colours 'Apples' 97 42

tm send-keys Down Down Down Enter
wait_for 'Chosen: Plums'
tm send-keys Up Enter
wait_for 'Chosen: Pears'
expect_colours 'Pears' 97 42
[[ " $(colours_before Apples)" != *" 42 "* ]] || fail "the bar is still on Apples"

tm send-keys -l 'héllo€'
wait_for 'Text: héllo *║'
wait_for 'Last key: Unknown'
tm send-keys BSpace
wait_for 'Text: héll *║'

key F2 Ctrl-Enter
key Escape Esc
key d d  # a key more than 25 ms after Esc is no Alt combination
wait_for 'Text: hélld *║'
key C-Enter Ctrl-Enter
key C-x Ctrl-Esc
key C-c Ctrl-C
key C-Escape Ctrl-Esc
key C-s Ctrl-S
key C-j Ctrl-Enter
key M-d Alt-D
key C-Home Ctrl-PgUp
key End End
key C-End Ctrl-PgDn
key C-p F10
key BTab Shift-Tab
key C-PageUp Ctrl-PgUp
key F1 F1

# --- a window smaller than 80 x 25, then large enough again; a key typed
# meanwhile is dropped with a bell, and does not act once the screen is back
count_bells
tm resize-window -x 60 -y 20
wait_for 'needs at least 80 x 25'
wait_for 'Keys are ignored until then'
bells=$(bells_rung)
tm send-keys x
wait_bells_above "$bells"
tm resize-window -x 80 -y 25
wait_for 'Terminal demo'
wait_for 'Chosen: Pears'
wait_for 'Last key: F1 *$'
wait_for 'Text: hélld *║'

# --- the shell escape: the normal screen and modes while a command runs,
# the demo's screen and extended keys back afterwards
tm send-keys F9
wait_for 'In the shell. Type a line:'
[[ $(format '#{alternate_on}') == 0 ]] || fail "the shell runs on the alternate screen"
tm send-keys -l 'abc'
wait_for 'Type a line: abc'
tm send-keys Enter
wait_for 'Last key: F9'
wait_for 'Terminal demo'
[[ $(format '#{alternate_on}') == 1 ]] || fail "the demo is not back on the alternate screen"
key C-Enter Ctrl-Enter

tm send-keys C-q
wait_gone "$pid"
wait_for 'got abc'
expect_restored 0

# --- killed by SIGTERM
start_demo ""
key z z
kill -TERM "$pid"
wait_gone "$pid"
expect_restored 143

# --- a locale without line drawing, interrupted by SIGINT
start_demo "LC_ALL=C"
wait_for '\+=+\+'
wait_for 'Lines -\|\+ shades ### cafe'
kill -INT "$pid"
wait_gone "$pid"
expect_restored 130

# --- a fatal error: the terminal is given back before the report shows
start_demo ""
tm send-keys F8
wait_gone "$pid"
wait_for "terminate called after throwing an instance of 'int'"
expect_restored 134

echo "terminal end-to-end: all checks passed"
