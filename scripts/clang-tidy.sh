#!/usr/bin/env bash
# clang-tidy 14 with the tree's .clang-tidy over the translation units of a build's
# compile_commands.json (the Linux build's by default). Every finding is listed; those
# .clang-tidy makes errors fail.
#
#   scripts/clang-tidy.sh [--changed] [build folder]
#
# --changed: only the sources changed against the merge base with main (a header counts
# through the sources of its folder), for a quick look while working. RTS_JOBS: the
# parallel runs (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."

changed=0
if [ "${1:-}" = "--changed" ]; then
  changed=1
  shift
fi
build=${1:-build/linux}
[ -f "$build/compile_commands.json" ] || {
  echo "clang-tidy: no $build/compile_commands.json (cmake --preset linux makes it)" >&2
  exit 1
}

# run-clang-tidy takes regular expressions over the units' absolute paths.
patterns=()
if [ "$changed" -eq 1 ]; then
  base=$(git merge-base HEAD main)
  mapfile -t files < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.c' '*.h')
  [ ${#files[@]} -gt 0 ] || { echo "clang-tidy: no changed sources"; exit 0; }
  for f in "${files[@]}"; do
    case "$f" in
      *.h) patterns+=("^$PWD/$(dirname "$f")/[^/]*\.(c|cpp)\$") ;;
      *) patterns+=("^$PWD/$f\$") ;;
    esac
  done
fi

status=0
run-clang-tidy-14 -p "$build" -j "${RTS_JOBS:-$(nproc)}" -quiet "${patterns[@]}" >"$build/clang-tidy.log" 2>&1 || status=$?
# Each finding once (a header's comes with every unit that includes it).
grep -E "(warning|error): " "$build/clang-tidy.log" | sed 's/\x1b\[[0-9;]*m//g' | sort -u >&2 || true
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: errors above (all output in $build/clang-tidy.log)" >&2
  exit 1
fi
echo "clang-tidy: no errors"
