#!/usr/bin/env bash
# Runs the real program in a private tmux server on a demo folder and prints
# the listing by number from the report menu with real keys: Esc at the
# start window prints nothing, a key starts the print into QVLOG.PRN in the
# data folder, a printer command that fails stops with its error, and keys
# typed while a slow printer command is waited for are read there.
#
#   printing_e2e.sh PATH/TO/qvlog PATH/TO/qvtool
set -u
unset TMUX

qvlog=$(realpath "$1")
qvtool=$(realpath "$2")
server_prefix=qv-print
. "$(dirname "$0")/../../scripts/tmux-test-lib.sh"

"$qvtool" demo "$work/data" --problems 12 >/dev/null || fail "qvtool demo failed"
prn="$work/data/QVLOG.PRN"

start_server
run_in_shell "cd '$work/data'; unset QVLOG_PRINTER" CD
start_qvlog

# Esc at the start window: nothing reaches the printer.
tm send-keys 3 Enter
wait_for '7 - Report by ReqComp'
tm send-keys Enter
wait_for 'PRESS ANY KEY TO START PRINT'
wait_for 'ESC to Cancel'
tm send-keys Escape
wait_until_gone 'PRESS ANY KEY'
[[ ! -e $prn ]] || fail "Esc at the start window printed"

# Any other key prints the listing: the probe CR, the first page's header,
# and every page ending in its page number and a form feed.
tm send-keys Enter
wait_for 'PRESS ANY KEY TO START PRINT'
tm send-keys x
wait_until_gone 'ESC to Cancel'
wait_for '1 - Report by Number'
[[ -s $prn ]] || fail "nothing was printed"
[[ $(head -c 6 "$prn" | od -An -tx1 | tr -d ' \n') == 0d1b45201b45 ]] \
  || fail "the listing does not start with the probe and the printer reset"
[[ $(head -c 45 "$prn" | tail -c 39) == "$(printf '%24s' '')Ostrane Report" ]] \
  || fail "the title is not at column 26"
grep -aq 'By NUMBER' "$prn" || fail "no title"
[[ $(tail -c 2 "$prn" | od -An -c | tr -d ' ') == '\f\r' ]] || fail "the listing does not end with a form feed"
pages=$(tr -cd '\f' < "$prn" | wc -c)
[[ $(grep -ac 'PAGE *[0-9]' "$prn") == "$pages" ]] || fail "not one page number per page"
(( pages >= 2 )) || fail "twelve problems should fill more than one page, got $pages"

# qvtool prints the same bytes without the screen.
"$qvtool" print "$work/data" RPT_NUM --out "$work/tool.prn" || fail "qvtool print failed"
cmp -s "$prn" "$work/tool.prn" || fail "qvtool print differs from the listing printed from the menu"

# Its PDF holds the same pages and text, when this build draws PDFs and the
# machine has the tools to read one back.
if "$qvtool" print "$work/data" RPT_NUM --pdf "$work/num.pdf" 2>"$work/pdf.err"; then
  if command -v pdfinfo >/dev/null; then
    [[ $(pdfinfo "$work/num.pdf" | sed -n 's/^Pages: *//p') == "$pages" ]] || fail "the PDF has not $pages pages"
  fi
  if command -v pdftotext >/dev/null && command -v iconv >/dev/null; then
    # The non-blank lines, blanks squeezed: the PDF's text layout need not
    # keep every column, but every printed line is there, in order.
    squeeze() { tr -d '\f\r' | tr -s ' ' | sed 's/^ //; s/ $//' | grep -v '^$'; }
    sed 's/\x1bE//g' "$prn" | iconv -f CP437 -t UTF-8 | squeeze > "$work/prn.txt"
    pdftotext -layout "$work/num.pdf" - | squeeze > "$work/pdf.txt"
    diff "$work/prn.txt" "$work/pdf.txt" >&2 || fail "the PDF's text differs from the printed listing"
  fi
else
  grep -q 'without PDF support' "$work/pdf.err" || fail "qvtool print --pdf failed: $(cat "$work/pdf.err")"
fi

# Keys that arrive in one burst, the last an Esc: it cancels the run it was
# typed into (the banner ends the paper) and the report menu stays open.
banner=$'********************************\n\r******* REPORT CANCELLED *******\n\r********************************\n\r\f\r'
rm -f "$prn"
tm send-keys Enter x Escape
deadline=$((SECONDS + 30))
until grep -aq 'REPORT CANCELLED' "$prn" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "Enter, x and Esc in one burst did not cancel the listing"
  sleep 0.05
done
wait_for '1 - Report by Number'
# Enter and Esc: the Esc typed ahead starts the run and cancels it at the
# first record, before the listing opens: the probe and the banner only.
rm -f "$prn"
tm send-keys Enter Escape
deadline=$((SECONDS + 30))
until grep -aq 'REPORT CANCELLED' "$prn" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "Enter and Esc in one burst did not cancel at the first record"
  sleep 0.05
done
[[ $(cat "$prn") == $'\r'"$banner" ]] || fail "Esc typed ahead printed more than the probe and the banner: $(od -c "$prn" | head)"
wait_for '1 - Report by Number'

tm send-keys Escape
wait_until_gone 'Report by Number'
tm send-keys Escape
wait_gone "$pid"

# A printer command that fails: the stop window names the error, and Enter
# goes back to the menu.
start_qvlog "QVLOG_PRINTER='|exit 3' '$qvlog'; echo status=\$?."
tm send-keys 3 Enter
wait_for '7 - Report by ReqComp'
tm send-keys Enter
wait_for 'PRESS ANY KEY TO START PRINT'
tm send-keys x
wait_for "PRINTER: \\|exit 3: exit status 3"
tm send-keys Enter
wait_until_gone 'PRINTER:'
wait_for '1 - Report by Number'
tm send-keys Escape
wait_until_gone 'Report by Number'
tm send-keys Escape
wait_for 'status=0\.'

# A slow printer command that has the whole listing but has not ended: the
# printing window stays up and the keys are read meanwhile. Enter and a
# letter typed then are dropped (Enter does not start the listing again
# once the run is over) and Esc gives the printout up, stopping the command,
# which would otherwise wait a minute.
slow=$work/slow.prn
printf '#!/bin/sh\necho $$ > %s\ncat > %s\nexec sleep 60\n' "'$work/slow.pid'" "'$slow'" > "$work/slow-printer"
chmod +x "$work/slow-printer"
start_qvlog "QVLOG_PRINTER='|$work/slow-printer' '$qvlog'; echo status=\$?."
tm send-keys 3 Enter
wait_for '7 - Report by ReqComp'
tm send-keys Enter
wait_for 'PRESS ANY KEY TO START PRINT'
tm send-keys x
deadline=$((SECONDS + 30))
until [[ $(tail -c 2 "$slow" 2>/dev/null | od -An -c | tr -d ' ') == '\f\r' ]]; do
  ((SECONDS < deadline)) || fail "the slow printer did not get the whole listing"
  sleep 0.05
done
wait_for 'PLS WAIT. PRINTING REPORT'
tm send-keys Enter x Escape
wait_until_gone 'PLS WAIT'
wait_for '1 - Report by Number'
! screen | grep -q 'PRESS ANY KEY' || fail "a key typed while the printer was waited for started the listing again"
deadline=$((SECONDS + 30))
while still_running "$(cat "$work/slow.pid")"; do
  ((SECONDS < deadline)) || fail "the slow printer command was not stopped"
  sleep 0.05
done
tm send-keys Escape
wait_until_gone 'Report by Number'
tm send-keys Escape
wait_for 'status=0\.'

echo "printing end-to-end: all checks passed"
