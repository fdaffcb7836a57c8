#!/usr/bin/env bash
# The long runs of the load tests, on fresh demo folders:
#   1. 8 station processes, 10,000 operations each, on one folder, their
#      journals compared with the files (qvstorm stations);
#   2. a keystroke storm of 100,000 operations into one headless station
#      (qvstorm storm);
#   3. 3,000 bursts of random keys into the real program in tmux.
# Each part prints its figures; the script exits 1 if any part found a fault.
#
#   scripts/storms.sh [BUILD_DIR]   (default: build)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
qvtool=$build/qvtool
qvstorm=$build/tests/qvstorm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

"$qvtool" demo "$work/stations" --problems 200 >/dev/null || exit 1
echo "== 8 stations x 10,000 operations"
start=$SECONDS
"$qvstorm" stations "$work/stations" --stations 8 --ops 10000 --seed "${SEED:-1}" || status=1
echo "($((SECONDS - start)) s)"

"$qvtool" demo "$work/storm" --problems 200 >/dev/null || exit 1
echo "== keystroke storm, 100,000 operations, headless"
start=$SECONDS
"$qvstorm" storm "$work/storm" --keys 100000 --seed "${SEED:-1}" || status=1
echo "($((SECONDS - start)) s)"

echo "== keystroke storm, 3,000 bursts, in tmux"
start=$SECONDS
"$here/tests/app/storm_e2e.sh" "$build/qvlog" "$qvtool" 3000 || status=1
echo "($((SECONDS - start)) s)"
exit $status
