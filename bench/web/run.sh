#!/usr/bin/env bash
# The web station's benchmark: wrk at 8, 32 and 128 connections for 30 s
# each against list pages in the seven orders and problem pages, while a
# headless station adds and changes problems; the server's own time per
# request (p50, p99, from its access log), the throughput, and its memory.
#
#   bench/web/run.sh BUILD_DIR PROBLEMS [SECONDS]
# The folder is made once under /tmp/qvweb-bench-PROBLEMS and kept.
set -u
build=$(realpath "$1")
problems=$2
seconds=${3:-30}
here=$(dirname "$(realpath "$0")")
dir=/tmp/qvweb-bench-$problems
[ -d "$dir" ] || "$build/qvtool" demo "$dir" --problems "$problems" >/dev/null || exit 1
log=$(mktemp)
"$build/qvweb" "$dir" --listen 127.0.0.1:0 --access-log "$log" --workers 4 2>"$log.err" &
web=$!
trap 'kill $web 2>/dev/null; rm -f "$log" "$log.err"' EXIT
until grep -q 'serving' "$log.err" 2>/dev/null; do sleep 0.1; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\)\/.*/\1/p' "$log.err")
base="http://127.0.0.1:$port"
first=$(curl -s "$base/api/v1/problems?limit=1" | sed -n 's/.*"number":\([0-9]*\).*/\1/p')
echo "problems: $problems, first number $first, load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| connections | requests/s | server p50 ms | server p99 ms | list p99 ms | problem p99 ms | errors |\n|---|---|---|---|---|---|---|\n'
for c in 8 32 128; do
  : > "$log"
  "$build/bench/qvweb_writer" "$dir" "$seconds" 10 > "$log.writer" &
  writer=$!
  out=$(QV_FIRST=$first QV_COUNT=$problems wrk -t 2 -c "$c" -d "${seconds}s" -s "$here/paths.lua" "$base" 2>&1)
  wait $writer
  rps=$(echo "$out" | sed -n 's/Requests\/sec: *\([0-9.]*\)/\1/p')
  errors=$(echo "$out" | sed -n 's/.*Non-2xx or 3xx responses: *\([0-9]*\)/\1/p')
  sleep 1
  # Percentiles of the server's own milliseconds per request.
  pct() {  # pattern of paths, fraction
    awk -v re="$1" '$3=="GET" && $4 ~ re { print $NF }' "$log" | sort -n |
      awk -v q="$2" '{ a[NR] = $1 } END { if (NR == 0) { print "-"; exit } i = int(NR * q); if (i < 1) i = 1; printf "%.2f", a[i] }'
  }
  stats="$(pct . 0.5) $(pct . 0.99) $(pct '^/log' 0.99) $(pct '^/problems' 0.99)"
  read -r p50 p99 lp99 pp99 <<<"$stats"
  printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$c" "$rps" "$p50" "$p99" "$lp99" "$pp99" "${errors:-0}"
  echo "   $(cat "$log.writer")" >&2
done
echo "qvweb memory: $(grep -E 'VmHWM|VmRSS|RssAnon|RssFile' /proc/$web/status | tr -s ' \t' ' ' | tr '\n' ' ')"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
