# Functions for tests that drive a program in a private tmux server as a
# person would: real keys by send-keys, the screen read by capture-pane.
# Source it after setting `server_prefix`; it sets up `server`, `work` (a
# temporary folder) and a trap that removes both.
server="${server_prefix:-qv}-$$-$RANDOM"
work=$(mktemp -d)
esc=$'\e'
tm() { tmux -L "$server" "$@"; }
cleanup() {
  # The server leaves its socket behind: remove it too.
  local socket
  socket=$(tm display-message -p '#{socket_path}' 2>/dev/null)
  tm kill-server 2>/dev/null
  [[ -n $socket ]] && rm -f "$socket"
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
  local deadline=$((SECONDS + 30))
  until screen | grep -Eq -- "$1"; do
    ((SECONDS < deadline)) || fail "nothing on the screen matches: $1"
    sleep 0.05
  done
}

# Whether a process has not yet ended. One that has ended but that its
# parent has not collected (a zombie) has ended: tmux may never collect a
# pane's process that ends as its window closes, because tmux's login-record
# helper, run as the pane goes, sets aside tmux's child-exit signal for a
# moment, and an exit in that moment is never reported to it.
still_running() {  # pid
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }  # the fields after the command name; the first is the state
  [[ ${stat%% *} != Z ]]
}

wait_gone() {
  local deadline=$((SECONDS + 30))
  while still_running "$1"; do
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

# Polls until nothing on the screen matches the extended regular expression.
wait_until_gone() {
  local deadline=$((SECONDS + 30))
  while screen | grep -Eq -- "$1"; do
    ((SECONDS < deadline)) || fail "still on the screen: $1"
    sleep 0.05
  done
}

# Polls until a text carries the SGR numbers given (expect_colours, waiting).
wait_colours() {  # text, numbers
  local text=$1 got deadline=$((SECONDS + 30)) n ok
  shift
  while :; do
    got=" $(colours_before "$text")"
    ok=1
    for n in "$@"; do [[ $got == *" $n "* ]] || ok=0; done
    ((ok)) && return 0
    ((SECONDS < deadline)) || fail "'$text' should have SGR $*, has:$got"
    sleep 0.05
  done
}

format() { tm display-message -p "$1"; }

# Sends a shell command line that ends by echoing a marker made of a sum,
# so that the marker shows only once the command has run. The line may be
# typed before the shell has shown its prompt (the shell shows the prompt
# after the echoed line, before the output), so neither the marker nor
# anything else a command prints is looked for at the start of a line.
run_in_shell() {  # command, marker name
  local n=$((RANDOM + 1000))
  tm send-keys -l "$1; echo $2-\$(($n+1))"
  tm send-keys Enter
  wait_for "$2-$((n + 1))"
}

# The pid of the program the pane's own shell runs from the given file: a
# child of the pane's shell, so never a process of another test (polls).
pane_child() {  # full path of the executable
  local shell_pid c deadline=$((SECONDS + 30))
  shell_pid=$(format '#{pane_pid}')
  while :; do
    for c in $(pgrep -P "$shell_pid"); do
      [[ $(readlink "/proc/$c/exe" 2>/dev/null) == "$1" ]] && { echo "$c"; return 0; }
    done
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# Runs qvlog from the pane's shell (the command line given, else "$qvlog"
# itself), waits for its main menu and sets pid to the program's.
start_qvlog() {  # [command line]
  local line=${1:-"'$qvlog'"}
  tm send-keys -l "$clear; $line"
  tm send-keys Enter
  wait_for 'Request Main Menu'
  pid=$(pane_child "$qvlog") || fail "qvlog is not running"
}

# Counts the bells the pane rings, from now on (bells_rung reads the count).
count_bells() {
  : > "$work/bells"
  tm set-hook -g alert-bell "run-shell 'echo >> \"$work/bells\"'"
}
bells_rung() { wc -l < "$work/bells"; }

# Polls until the pane has rung more than the given number of bells.
wait_bells_above() {
  local deadline=$((SECONDS + 30))
  until (($(bells_rung) > $1)); do
    ((SECONDS < deadline)) || fail "no bell after $1"
    sleep 0.05
  done
}

# The pane is back in its normal state: normal screen, cursor shown, cooked
# mode with echo, and no extended keys (tmux then passes no Ctrl-Enter).
expect_restored() {  # expected exit status of the demo
  # Keys sent while the program was ending (an Esc pressed until it quit)
  # wait in the shell's line; Ctrl-U drops them before the line is typed.
  tm send-keys C-u
  run_in_shell "echo status=\$?." STATUS
  wait_for "status=$1\\."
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

# Starts the server with a plain shell in an 80 x 25 pane.
start_server() {
  tm -f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 env -u ENV TERM=tmux-256color /bin/sh || fail "tmux did not start"
  # With this, tmux passes Ctrl-Enter only to a program that asked for it.
  tm set -s extended-keys on
  run_in_shell "true" READY
}
