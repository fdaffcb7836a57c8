#!/usr/bin/env bash
# Every program answers --help (its usage on stdout, status 0) and --version
# (its name and the project's version, status 0), and refuses an unknown
# option with a message on stderr and status 2.
#
#   options_test.sh VERSION PROGRAM...
set -u
version=$1
shift
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for program in "$@"; do
  name=$(basename "$program")
  # A table of cases: arguments, the status expected, the stream that must
  # hold the text, and the text.
  while IFS='|' read -r args status stream text; do
    # shellcheck disable=SC2086
    (cd "$work" && timeout 20 "$program" $args </dev/null >"$work/out" 2>"$work/err")
    got=$?
    [ "$got" = "$status" ] || fail "$name $args: status $got, not $status"
    grep -q -- "$text" "$work/$stream" || fail "$name $args: no \"$text\" on $stream: $(cat "$work/$stream")"
  done <<CASES
--help|0|out|usage: $name
--version|0|out|^$name $version\$
--no-such-option|2|err|.
CASES
done
echo "$((3 * $# - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
