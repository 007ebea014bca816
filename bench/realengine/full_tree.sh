#!/bin/bash
# The warm-run target on the whole of /usr/share and /usr/lib (no sample): a cold run, a
# restart, a restart with a warm second pass, and two restarts with --limit-is-clean,
# threshold mode off, libclamav with run.sh's base database (run run.sh first).
#
#   bench/realengine/full_tree.sh      (env: BUILD, OUT, THREADS, TEMPDIR as run.sh)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD=${BUILD:-$repo/build/linux-bench}
OUT=${OUT:-$repo/build/realengine}
THREADS=${THREADS:-4}
TEMPDIR=${TEMPDIR:-/dev/shm/realengine-tmp}
host=$BUILD/bin/rtscache-host
[ -d "$OUT/db-0" ] || { echo "full_tree.sh: run bench/realengine/run.sh first (it makes $OUT/db-0)" >&2; exit 2; }
mkdir -p "$TEMPDIR" "$OUT/logs"
work=$OUT/work-full
rm -rf "$work"

run() {  # run LABEL ARGS...
  local label=$1 rc=0 start end
  shift
  start=$(date +%s.%N)
  "$host" --no-progress -t "$THREADS" -w "$work" --tempdir "$TEMPDIR" -d "$OUT/db-0" "$@" /usr/share /usr/lib \
    >"$OUT/logs/full-$label.out" 2>"$OUT/logs/full-$label.err" || rc=$?
  end=$(date +%s.%N)
  # 0 done, 1 a limit reached or an unreadable file skipped; anything else stops.
  if [ "$rc" != 0 ] && [ "$rc" != 1 ]; then
    echo "full_tree.sh: $label exited $rc (see $OUT/logs/full-$label.err)" >&2
    exit 1
  fi
  echo "$label: exit $rc, process $(echo "$end - $start" | bc) s"
  grep -E '^pass [0-9]+:|not judged' "$OUT/logs/full-$label.out" | sed 's/^/  /'
}

run cold
run restart
run restart-2passes --passes 2
run restart-limit-is-clean --limit-is-clean
run restart-limit-is-clean-again --limit-is-clean
