#!/usr/bin/env bash
# The end-to-end tests' wait for a program's end (scripts/tmux-test-lib.sh):
# a process that has ended but that its parent never collects, as tmux at
# times leaves a pane's process, has ended; a running one has not.
set -u
server_prefix=qv-lib
. "$(dirname "$0")/../scripts/tmux-test-lib.sh"

# A parent that never collects its child: the child's end leaves it a
# zombie for as long as the parent runs. (A shell as the parent may collect
# the child itself before it gets to exec a program that does not.)
perl -e 'my $c = fork() // die; exit 0 unless $c;
         open(my $f, ">", "$ARGV[0].new") or die; print $f $c; close $f;
         rename("$ARGV[0].new", $ARGV[0]); sleep 120' "$work/child" &
parent=$!
deadline=$((SECONDS + 30))
until [[ -s $work/child ]] && [[ $(cut -d' ' -f3 "/proc/$(cat "$work/child")/stat" 2>/dev/null) == Z ]]; do
  ((SECONDS < deadline)) || fail "the child did not end"
  sleep 0.05
done
child=$(cat "$work/child")

kill -0 "$child" 2>/dev/null || fail "the zombie is already gone: nothing is tested"
still_running "$child" && fail "an ended, uncollected process counts as running"
still_running "$parent" || fail "a running process counts as ended"
wait_gone "$child"
kill "$parent"
wait "$parent" 2>/dev/null
still_running "$parent" && fail "a collected process counts as running"

echo "the wait for a program's end: all checks passed"
