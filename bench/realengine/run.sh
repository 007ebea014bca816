#!/bin/bash
# What the cache spares with libclamav and a generated database: passes of rtscache-host
# over a fixed sample of real files (bench/realengine/README.md). Prints one line per pass
# and per process, tab-separated, to OUT/passes.tsv, and keeps every run's output there.
#
#   bench/realengine/run.sh            (env: BUILD, OUT, FILES, THREADS, ADD, MATCH, TEMPDIR)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD=${BUILD:-$repo/build/linux-bench}
OUT=${OUT:-$repo/build/realengine}
FILES=${FILES:-20000}
THREADS=${THREADS:-4}
ADD=${ADD:-2000}     # signatures a release adds
MATCH=${MATCH:-20}   # of which match files of the sample (scanned clean before)
TEMPDIR=${TEMPDIR:-/dev/shm/realengine-tmp}
host=$BUILD/bin/rtscache-host
[ -x "$host" ] || { echo "run.sh: build rtscache-host first: cmake --preset linux-bench && cmake --build --preset linux-bench" >&2; exit 2; }

mkdir -p "$OUT" "$TEMPDIR"
chmod 700 "$TEMPDIR"
tree=$OUT/tree
if [ ! -f "$tree/sample.txt" ]; then
  python3 "$here/sample.py" --out "$tree" --files "$FILES" --seed 1 /usr/share /usr/lib
  sleep 3  # the copies' change times lie before any scan: every scan may record
fi
for r in 0 1 2 5; do
  if [ ! -d "$OUT/db-$r" ]; then
    if [ "$r" = 0 ]; then
      python3 "$repo/bench/sigdb/generate.py" --out "$OUT/db-0"
    else
      python3 "$repo/bench/sigdb/generate.py" --out "$OUT/db-$r" --release "$r" --add "$ADD" \
        --match-tree "$tree/usr" --match "$MATCH"
    fi
  fi
done

tsv=$OUT/passes.tsv
echo -e "scenario\trun\tpass\tfiles\tseconds\tscanned\tspared\tfound\trelease1_found\tprocess_seconds\texit" > "$tsv"

# run SCENARIO LABEL WORK DB ARGS...: one rtscache-host process over the sample.
run() {
  local scenario=$1 label=$2 work=$3 db=$4
  shift 4
  local log=$OUT/logs/$scenario-$label
  mkdir -p "$OUT/logs"
  local start end rc=0
  start=$(date +%s.%N)
  "$host" --no-progress -t "$THREADS" -w "$work" --tempdir "$TEMPDIR" -d "$db" "$@" "$tree/usr" >"$log.out" 2>"$log.err" || rc=$?
  end=$(date +%s.%N)
  # 0 done, 1 a limit reached (a few files of the sample pass libclamav's size or count
  # limits), 11 found (the matching releases find files by design); anything else stops.
  if [ "$rc" != 0 ] && [ "$rc" != 1 ] && [ "$rc" != 11 ]; then
    echo "run.sh: $scenario $label exited $rc (see $log.err)" >&2
    exit 1
  fi
  python3 - "$scenario" "$label" "$log.out" "$db" "$(echo "$end - $start" | bc)" "$rc" >>"$tsv" <<'PY'
import re, sys, os
scenario, label, out, db, wall, rc = sys.argv[1:]
manifest = os.path.join(os.path.dirname(db), "db-1", "release-1-matches.txt")
release1 = {line.split("\t")[0] for line in open(manifest)} if os.path.exists(manifest) else set()
found, rows = [], []
for line in open(out, errors="replace"):
    if line.endswith(" FOUND\n"):
        found.append(line.rsplit(": ", 1)[0])
    m = re.match(r"pass (\d+): (\d+) files in ([0-9.]+) s .*: (\d+) scanned, (\d+) spared", line)
    if m:
        # the sample's paths are the system's under the sample folder
        hits = sum(1 for path in found if any(path.endswith(p) for p in release1))
        rows.append([scenario, label, m[1], m[2], m[3], m[4], m[5], str(len(found)), str(hits), "", rc])
        found = []
rows.append([scenario, label, "process", "", "", "", "", "", "", wall, rc])
print("\n".join("\t".join(r) for r in rows))
PY
}

settings() {  # settings WORK threshold_mode scan_thresholds serialize
  mkdir -p "$1"
  # The host writes the defaults when the file is missing; a stand-in run over an empty folder makes it.
  mkdir -p "$OUT/empty"
  "$host" --no-progress --engine hash -w "$1" "$OUT/empty" >/dev/null 2>&1
  rm -rf "$1/install" "$1/patterns" "$1/history.jsonl" "$1/change-index.dat"
  sed -i -e "s/^threshold_mode *=.*/threshold_mode = $2/" -e "s/^scan_thresholds *=.*/scan_thresholds = $3/" \
    -e "s/^serialize *=.*/serialize = $4/" "$1/settings.ini"
}

updates() { local i; for ((i = 0; i < $1; i++)); do echo --pattern-update; done; }

# The plug-in, three threshold settings. A release is simulated: the run starts with the
# release's database, its first pass runs before the release is delivered (discarded),
# then --pattern-update (once per release) and the measured pass. (Actions come between
# every two passes: a run with a release has two passes.)
for mode in off default lag1; do
  work=$OUT/work-$mode
  rm -rf "$work" "$work.warm"
  case $mode in
    off) settings "$work" off "5, 0; 10, 1; 15, 2; -1, 14" on ;;
    default) settings "$work" on "5, 0; 10, 1; 15, 2; -1, 14" on ;;
    lag1) settings "$work" on "0, 1" on ;;
  esac
  run "$mode" cold "$work" "$OUT/db-0"
  run "$mode" restart "$work" "$OUT/db-0"
  run "$mode" restart-2passes "$work" "$OUT/db-0" --passes 2
  cp -a "$work" "$work.warm"
  if [ "$mode" = off ]; then
    # The few files libclamav's limits leave not wholly judged are scanned at every run,
    # so a warm run waits for the database's load; counted clean, nothing is scanned.
    rm -rf "$work.limit"
    cp -a "$work" "$work.limit"
    run off restart-limit-is-clean "$work.limit" "$OUT/db-0" --limit-is-clean
    run off restart-limit-is-clean-again "$work.limit" "$OUT/db-0" --limit-is-clean
  fi
  # shellcheck disable=SC2046
  run "$mode" release1 "$work" "$OUT/db-1" --passes 2 $(updates 1)
  # A restart on the same release: found files are scanned again (never recorded clean);
  # with one release of lag allowed, the files release 1 finds stay spared until the next.
  run "$mode" release1-restart "$work" "$OUT/db-1"
  # shellcheck disable=SC2046
  [ "$mode" = lag1 ] && run "$mode" release2 "$work" "$OUT/db-2" --passes 2 $(updates 1)
  rm -rf "$work"
  mv "$work.warm" "$work"
  # shellcheck disable=SC2046
  run "$mode" release5 "$work" "$OUT/db-5" --passes 2 $(updates 5)
done

# libclamav's own clean-file cache in the plug-in's place: the cache file is not kept
# (serialize off) and the plug-in is purged between passes, so every file reaches the
# engine; a restart and a release (a new engine: libclamav's cache lives in it) start
# with libclamav's cache empty, so the pass after five releases is the pass after one.
work=$OUT/work-clamav
rm -rf "$work"
settings "$work" off "5, 0; 10, 1; 15, 2; -1, 14" off
run clamav cold-2passes "$work" "$OUT/db-0" --clamav-cache --passes 2 --purge
run clamav restart "$work" "$OUT/db-0" --clamav-cache
run clamav release1 "$work" "$OUT/db-1" --clamav-cache

column -t -s $'\t' "$tsv"
