#!/usr/bin/env bash
# Runs every benchmark program of a benchmark build once, briefly (a tiny
# --benchmark_min_time; depth_hit_rate and scan_path_probe on small inputs), side by side, each with a
# temporary folder of its own (TMPDIR): each must exit 0, report no benchmark that
# stopped with an error, and leave nothing in that folder (a started plug-in's
# installation folder, rtscache-test-*, goes when the plug-in is released).
#   scripts/check-bench-runs.sh BUILD_FOLDER
set -euo pipefail
build=${1:?usage: scripts/check-bench-runs.sh BUILD_FOLDER}
bin=$(cd "$build/bin" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/rts-bench-check.XXXXXX")
trap 'rm -rf "$out"' EXIT

declare -A commands
for program in scan_path_bench record_bench persist_bench crc_index_bench peer_bench onaccess_bench; do
  [ -x "$bin/$program" ] || continue
  commands[$program]="$bin/$program --benchmark_min_time=0.0001 --benchmark_out=$out/$program.json"
done
[ -x "$bin/depth_hit_rate" ] && commands[depth_hit_rate]="$bin/depth_hit_rate --depths 2 --trees 0.5"
[ -x "$bin/scan_path_probe" ] && commands[scan_path_probe]="$bin/scan_path_probe 1000 1000"
if [ ${#commands[@]} -eq 0 ]; then
  echo "bench check: no benchmark program in $bin" >&2
  exit 1
fi

declare -A pids
for name in "${!commands[@]}"; do
  mkdir "$out/$name.tmp"
  # shellcheck disable=SC2086 # the command is words without spaces
  (cd "$out" && TMPDIR="$out/$name.tmp" exec ${commands[$name]} >"$out/$name.log" 2>&1) &
  pids[$name]=$!
done

failed=0
for name in $(printf '%s\n' "${!commands[@]}" | sort); do
  status=0
  wait "${pids[$name]}" || status=$?
  problems=()
  [ "$status" -eq 0 ] || problems+=("exit status $status")
  if [ -f "$out/$name.json" ] && grep -q '"error_occurred": true' "$out/$name.json"; then
    problems+=("benchmarks stopped with an error: $(grep -A1 '"error_occurred": true' "$out/$name.json" |
      grep -o '"error_message": "[^"]*"' | sort -u | tr '\n' ' ')")
  fi
  left=$(ls -A "$out/$name.tmp")
  [ -z "$left" ] || problems+=("left behind in its temporary folder: $(echo $left)")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "bench check: $name ran clean"
  else
    echo "bench check: $name: ${problems[*]}; its output ends:" >&2
    tail -n 20 "$out/$name.log" >&2
    failed=1
  fi
done
exit "$failed"
