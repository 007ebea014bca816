#!/usr/bin/env bash
# The Windows build and its tests: cross-compiles the "windows" preset with mingw-w64
# and runs ctest under Wine in a fresh, temporary Wine prefix; builds the example host
# against the ZIP and runs it there too.
#
# Environment: RTS_JOBS (build jobs; default: the cores, at most 4),
# RTS_CTEST_ARGS (extra ctest arguments, e.g. "-R Cache").
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build/windows
CORES=$(nproc 2>/dev/null || echo 2)
JOBS=${RTS_JOBS:-$((CORES < 4 ? CORES : 4))}

step_start=$SECONDS
step() {
  echo "test-windows: $1 took $((SECONDS - step_start)) s"
  step_start=$SECONDS
}

# Debian packages the cross build and the Wine run need.
packages=(cmake ninja-build make gcc g++-mingw-w64-x86-64-posix wine wine64 libboost-dev nlohmann-json3-dev libcli11-dev googletest dpkg-dev tcl unzip llvm-14)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "test-windows: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
step "package check"

cmake --preset windows -S "$ROOT" >/dev/null
step "configure"
cmake --build "$BUILD" --parallel "$JOBS"
step "build"

# The ZIP an integrator takes: the DLLs, sqlite3.dll, the headers, the tools, the import
# libraries (MinGW's and MSVC's) and the licence.
(cd "$BUILD" && cpack -G ZIP >/dev/null)
zip=$(ls "$BUILD"/packages/rtscache-*.zip)
unzip -l "$zip" > "$BUILD/packages/contents.txt"
for needed in bin/RTSCache.dll bin/sqlite3.dll include/rtscache/rtscache.h lib/RTSCache.lib lib/RTSCache.def LICENSE.txt; do
  grep -q "$needed" "$BUILD/packages/contents.txt" || { echo "test-windows: $zip lacks $needed"; exit 1; }
done
step "package"

# A fresh prefix, removed at the end whatever happens. Its server is kept alive for
# the whole run (see scripts/wine-run.sh for why it starts before any test).
WINE_TMP=$(mktemp -d "${TMPDIR:-/tmp}/rts-wine.XXXXXX")
export WINEPREFIX=$WINE_TMP/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -x /usr/lib/wine/wine64 ]; then
  WINE=/usr/lib/wine/wine64
  WINESERVER=/usr/lib/wine/wineserver64
  export WINELOADER=$WINE
else
  WINE=wine64
  WINESERVER=wineserver
fi
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  rm -rf "$WINE_TMP"
}
trap cleanup EXIT

mkdir -p "$WINEPREFIX"
"$WINESERVER" -p </dev/null >/dev/null 2>&1
"$WINE" wineboot -i </dev/null >/dev/null 2>&1
step "Wine prefix"

# The minimal host of examples/, built as an integrator on Windows builds it: with
# find_package against the unpacked ZIP, the three DLLs beside the program (the only
# folder they are loaded from); run under Wine from another folder.
EXAMPLE=$BUILD/example-windows
rm -rf "$EXAMPLE"
mkdir -p "$EXAMPLE/run"
unzip -q "$zip" -d "$EXAMPLE/unpacked"
prefix=$(ls -d "$EXAMPLE"/unpacked/rtscache-*)
# The toolchain finds packages in the mingw root only: the package's folder is named.
cmake -S "$ROOT/examples" -B "$EXAMPLE/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake" \
  -DRTSCache_DIR="$prefix/lib/cmake/RTSCache" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$EXAMPLE/build" >/dev/null
cp "$EXAMPLE/build/minimal_host.exe" "$prefix/bin/RTSCache.dll" "$prefix/bin/tarnhost.dll" "$prefix/bin/sqlite3.dll" "$EXAMPLE/run/"
if ! (cd "$EXAMPLE" && "$WINE" run/minimal_host.exe </dev/null >"$EXAMPLE/output.txt" 2>&1) ||
  ! grep -q "^done" "$EXAMPLE/output.txt"; then
  echo "test-windows: the Windows example did not get through every step:"
  cat "$EXAMPLE/output.txt"
  exit 1
fi
rm -rf "$EXAMPLE"
step "Windows example under Wine"

# shellcheck disable=SC2086 # RTS_CTEST_ARGS is a list of arguments
# A test program that Wine fails to start ends at once with no output (seen once in
# hundreds of runs under full parallel load); a failed test runs a second time, so that
# such a start failure does not fail the run while a real failure, which repeats, does.
(cd "$BUILD" && ctest --output-on-failure --timeout 300 --parallel "$CORES" --repeat until-pass:2 ${RTS_CTEST_ARGS:-})
step "ctest under Wine"
