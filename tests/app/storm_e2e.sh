#!/usr/bin/env bash
# A keystroke storm on the real program in a private tmux server: bursts of
# random keys, alternates and held-down repeats, as tmux's own key names, on a
# demo folder. The program runs in a shell loop that starts it again whenever
# it ends (Esc in the main menu, Esc at a stop window); every run must end
# with status 0. At the end the loop is told to stop and Esc is sent until it
# has; the terminal must be restored and the folder must check clean.
#
#   storm_e2e.sh PATH/TO/qvlog PATH/TO/qvtool [BURSTS]
set -u
unset TMUX

qvlog=$(realpath "$1")
qvtool=$(realpath "$2")
bursts=${3:-300}
server_prefix=qv-storm
. "$(dirname "$0")/../../scripts/tmux-test-lib.sh"

"$qvtool" demo "$work/data" --problems 60 >/dev/null || fail "qvtool demo failed"

# Keys by tmux's names: the named keys, the alternates, control and Alt keys,
# letters, digits and a few signs.
keys=(Escape Enter Tab BTab BSpace Up Down Left Right PageUp PageDown Home End IC DC
      F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 C-Enter C-Escape C-PageUp C-PageDown C-Home C-End
      C-j C-x C-p C-q C-a C-e C-k C-y C-c M-d M-x
      a b c d e o q x y z A C O Z 0 1 2 3 4 5 6 7 8 9 Space . / - :)

start_server
# The command shell returns at once: random keys must not run commands.
run_in_shell "cd '$work/data'; export SHELL=/bin/true QVLOG_PRINTER='$work/printed'" CD
# The loop ignores the signals keys can raise while the terminal is in its
# normal mode between two runs (Ctrl-C, Ctrl-Z), so that no key ever ends it
# and reaches the shell.
cat > "$work/loop.sh" <<EOF
trap '' INT QUIT TSTP
while [ ! -e '$work/stop' ]; do '$qvlog'; echo \$? >> '$work/status'; done
EOF
tm send-keys -l "$clear; sh '$work/loop.sh'; echo LOOP-\$((40+2))"
tm send-keys Enter
wait_for 'Request Main Menu'

for ((b = 0; b < bursts; b++)); do
  n=$((1 + RANDOM % 8))
  burst=()
  for ((i = 0; i < n; i++)); do burst+=("${keys[RANDOM % ${#keys[@]}]}"); done
  if ((RANDOM % 10 == 0)); then
    # A key held down.
    tm send-keys -N $((5 + RANDOM % 30)) "${burst[0]}"
  else
    tm send-keys "${burst[@]}"
  fi
  # Now and then the operator pauses, and the program catches up.
  ((RANDOM % 8 == 0)) && sleep 0.05
done

touch "$work/stop"
for ((i = 0; i < 300; i++)); do
  screen | grep -q 'LOOP-42' && break
  tm send-keys Escape
  sleep 0.1
done
screen | grep -q 'LOOP-42' || fail "the program did not end after Esc pressed 300 times"

runs=$(wc -l < "$work/status")
bad=$(grep -cvx 0 "$work/status")
((bad == 0)) || fail "$bad of $runs runs ended with a status other than 0: $(sort "$work/status" | uniq -c | tr '\n' ' ')"
expect_restored 0
"$qvtool" check "$work/data" || fail "the folder does not check clean"
echo "storm: $bursts bursts, the program started $runs time(s), every run ended with status 0"
