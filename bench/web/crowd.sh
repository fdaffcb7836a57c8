#!/usr/bin/env bash
# The web station under a crowd: wrk at 32 connections on list pages and
# problem pages (paths.lua) while IDLE kept connections and SLOW
# slow-header connections are open (crowd.py, spread over loopback
# addresses), four whole-log PDFs are being made and read, and a headless
# station adds and changes problems. Reports new clients' latencies (a new
# connection every 100 ms asking for a list page: all of them, from the
# crowd's coming in on, and those that came while wrk ran), the throughput, the
# server's memory and CPU; then the CPU per request of a list page and of
# the API's list of 50, each alone (QV_NO_ALONE=1 leaves those out).
#
#   bench/web/crowd.sh BUILD_DIR PROBLEMS [SECONDS] [IDLE] [SLOW]
# The folder is made once under /tmp/qvweb-bench-PROBLEMS and kept.
set -u
build=$(realpath "$1")
problems=$2
seconds=${3:-30}
idle=${4:-10000}
slow=${5:-1000}
here=$(dirname "$(realpath "$0")")
ulimit -n "$(ulimit -Hn)"
dir=/tmp/qvweb-bench-$problems
[ -d "$dir" ] || "$build/qvtool" demo "$dir" --problems "$problems" >/dev/null || exit 1
log=$(mktemp)
"$build/qvweb" "$dir" --listen 127.0.0.1:0 --access-log "$log" --workers 4 2>"$log.err" &
web=$!
pids=()
trap 'kill $web "${pids[@]}" 2>/dev/null; rm -f "$log" "$log".*' EXIT
until grep -q 'serving' "$log.err" 2>/dev/null; do sleep 0.1; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\)\/.*/\1/p' "$log.err")
base="http://127.0.0.1:$port"
first=$(curl -s "$base/api/v1/problems?limit=1" | sed -n 's/.*"number":\([0-9]*\).*/\1/p')
cpu() { awk '{ print $14 + $15 }' "/proc/$web/stat"; }  # server CPU, clock ticks
tick=$(getconf CLK_TCK)
echo "problems: $problems, first number $first, load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The crowd, the PDFs and the writing station; wrk once the crowd is in.
# (wrk runs from 15 s after the crowd starts: its window for the new clients.)
/usr/bin/python3 "$here/crowd.py" "$port" $((seconds + 20)) "$idle" "$slow" "/log/status?from=O" 15 $((15 + seconds)) > "$log.crowd" &
crowd=$!
pids+=($crowd)
for r in RPT_NUM RPT_DEPT RPT_PRI RPT_ASSIGN; do
  curl -s -o /dev/null -w "$r %{http_code} %{size_download} bytes %{time_total} s\n" "$base/api/v1/listings/$r.pdf" >> "$log.pdf" &
  pids+=($!)
done
sleep 15
echo "open connections after 15 s: $(ls /proc/$web/fd | wc -l) descriptors"
"$build/bench/qvweb_writer" "$dir" "$seconds" 10 > "$log.writer" &
pids+=($!)
c0=$(cpu)
out=$(QV_FIRST=$first QV_COUNT=$problems wrk -t 2 -c 32 -d "${seconds}s" -s "$here/paths.lua" "$base" 2>&1)
c1=$(cpu)
rps=$(echo "$out" | sed -n 's/Requests\/sec: *\([0-9.]*\)/\1/p')
requests=$(echo "$out" | sed -n 's/ *\([0-9]*\) requests in.*/\1/p')
errors=$(echo "$out" | sed -n 's/.*Non-2xx or 3xx responses: *\([0-9]*\)/\1/p')
wait $crowd
echo "wrk 32 connections: $rps requests/s, ${errors:-0} not 2xx/3xx; wrk latency: $(echo "$out" | grep -E '^ +Latency' | tr -s ' ')"
echo "server CPU during wrk: $(( (c1 - c0) * 1000 / tick )) ms for $requests requests (and everything else it did meanwhile)"
echo "crowd: $(cat "$log.crowd")"
echo "writer: $(cat "$log.writer")"
echo "PDFs finished meanwhile: $(cat "$log.pdf" 2>/dev/null | tr '\n' ';')"
echo "qvweb memory: $(grep -E 'VmHWM|VmRSS|RssAnon|RssFile' /proc/$web/status | tr -s ' \t' ' ' | tr '\n' ' ')"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
wait "${pids[@]}" 2>/dev/null

[ -n "${QV_NO_ALONE:-}" ] && exit 0
# CPU per request, each kind alone (8 connections, 15 s).
for kind in list api; do
  c0=$(cpu)
  out=$(QV_KIND=$kind QV_FIRST=$first QV_COUNT=$problems wrk -t 2 -c 8 -d 15s -s "$here/one_kind.lua" "$base" 2>&1)
  c1=$(cpu)
  requests=$(echo "$out" | sed -n 's/ *\([0-9]*\) requests in.*/\1/p')
  echo "$kind alone: $(echo "$out" | sed -n 's/Requests\/sec: *\([0-9.]*\)/\1/p') requests/s, server CPU $(awk -v t=$(( (c1 - c0) * 1000 )) -v k="$tick" -v n="$requests" 'BEGIN { printf "%.3f", t / k / n }') ms a request"
done
