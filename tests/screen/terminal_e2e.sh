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

server="qv-term-$$-$RANDOM"
work=$(mktemp -d)
esc=$'\e'
tm() { tmux -L "$server" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- the pane shows:"
  tm capture-pane -p -N 2>/dev/null
  exit 1
}

screen() { tm capture-pane -p -N; }

# Polls the pane until a line matches the extended regular expression.
wait_for() {
  local deadline=$((SECONDS + 15))
  until screen | grep -Eq -- "$1"; do
    ((SECONDS < deadline)) || fail "nothing on the screen matches: $1"
    sleep 0.05
  done
}

wait_gone() {
  local deadline=$((SECONDS + 15))
  while kill -0 "$1" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the demo (pid $1) did not end"
    sleep 0.05
  done
}

# The numbers of the SGR sequences just before a text (the first match).
colours_before() {
  tm capture-pane -p -e | grep -oE "(${esc}\[[0-9;]*m)+ *$1" | head -n 1 |
    grep -oE "${esc}\[[0-9;]*m" | grep -oE '[0-9]+' | tr '\n' ' '
}

expect_colours() {  # text, numbers that must be among its SGR parameters
  local text=$1 got
  shift
  got=" $(colours_before "$text")"
  for n in "$@"; do
    [[ $got == *" $n "* ]] || fail "'$text' should have SGR $n, has:$got"
  done
}

format() { tm display-message -p "$1"; }

# Sends a shell command line that ends by echoing a marker made of a sum,
# so that the marker shows only once the command has run.
run_in_shell() {  # command, marker name
  local n=$((RANDOM + 1000))
  tm send-keys -l "$1; echo $2-\$(($n+1))"
  tm send-keys Enter
  wait_for "^$2-$((n + 1))"
}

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

# The pane is back in its normal state: normal screen, cursor shown, cooked
# mode with echo, and no extended keys (tmux then passes no Ctrl-Enter).
expect_restored() {  # expected exit status of the demo
  run_in_shell "echo status=\$?" STATUS
  wait_for "^status=$1 *\$"
  [[ $(format '#{alternate_on}') == 0 ]] || fail "still on the alternate screen"
  [[ $(format '#{cursor_flag}') == 1 ]] || fail "the cursor is still hidden"
  run_in_shell "$clear; stty -a" MODES
  local modes
  modes=$(screen | tr -s ' ;' '\n\n' | grep -xE -- '-?(echo|icanon|isig|icrnl|ixon)' | sort | tr '\n' ' ')
  [[ $modes == "echo icanon icrnl isig ixon " ]] || fail "terminal modes not restored: $modes"
  tm send-keys -l 'cat -v'
  tm send-keys Enter C-Enter C-Escape Enter C-d
  run_in_shell "true" CAT
  ! screen | grep -q '13;5u\|27;5~\|27;5u' || fail "extended keys are still on"
}

clear="printf '\\033[H\\033[2J'"
tm -f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 env -u ENV TERM=tmux-256color /bin/sh || fail "tmux did not start"
# With this, tmux passes Ctrl-Enter only to a program that asked for it.
tm set -s extended-keys on
run_in_shell "true" READY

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

# --- a window smaller than 80 x 25, then large enough again
tm resize-window -x 60 -y 20
wait_for 'needs at least 80 x 25'
tm resize-window -x 80 -y 25
wait_for 'Terminal demo'
wait_for 'Chosen: Pears'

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
