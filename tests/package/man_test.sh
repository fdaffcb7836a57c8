#!/usr/bin/env bash
# Each man page renders without a warning, and names every option and
# command its program's --help names, so that neither drifts from the other.
#
#   man_test.sh MAN_DIR PROGRAM...
set -u
mandir=$1
shift
if ! command -v man >/dev/null 2>&1; then
  echo "skipped: man or groff missing (scripts/bootstrap package installs them)"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for program in "$@"; do
  name=$(basename "$program")
  page=$mandir/$name.1.gz
  if [ ! -f "$page" ]; then
    echo "skipped: $page was not made (pandoc missing)"
    exit 77
  fi
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$name(1) renders with warnings: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)
  grep -q "^NAME" <<<"$text" && grep -q "^EXIT STATUS" <<<"$text" || fail "$name(1) lacks NAME or EXIT STATUS"
  # The options and sub-commands the usage shows: words like --name, and
  # the word after "usage: NAME" or "  NAME" at the start of a line.
  help=$("$program" --help 2>&1)
  words=$( { grep -o -E -- '--[a-z][a-z-]*' <<<"$help"
             grep -o -E "^ *(usage: )?$name [a-z]+" <<<"$help" | awk '{print $NF}'; } | sort -u)
  for w in $words; do
    grep -q -F -- "$w" <<<"$text" || fail "$name(1) does not mention $w, which --help shows"
  done
done
echo "$(( $# - failures > 0 ? $# - failures : 0 )) passed, $failures failed"
[ "$failures" -eq 0 ]
