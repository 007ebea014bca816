#!/bin/sh
# Runs a Windows program under Wine: the emulator of the cross build (ctest and test
# discovery call it). Uses WINEPREFIX from the environment; scripts/test-windows.sh
# makes a fresh prefix per run. Wine's own diagnostics stay out of the output.
export WINEDEBUG=-all
# No Mono or Gecko installer in a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Debian's wine64 keeps the 64-bit loader and server out of PATH.
if [ -x /usr/lib/wine/wine64 ]; then
  WINE=/usr/lib/wine/wine64
  WINESERVER=/usr/lib/wine/wineserver64
  export WINELOADER="${WINELOADER:-$WINE}"
else
  WINE=wine64
  command -v "$WINE" >/dev/null 2>&1 || WINE=wine
  WINESERVER=wineserver
fi

# Wine's system processes (services, devices, desktop) inherit the standard handles
# of the program that starts them and live as long as the server, so a test whose
# run started them would hold ctest's pipe open until the server exits. Start the
# server and those processes first, away from our output; the server lingers 30 s
# after its last client (scripts/test-windows.sh keeps its own one alive throughout).
# Exit code 2 of the server: one is already running for this prefix.
start_server() {
  if "$WINESERVER" -p30 </dev/null >/dev/null 2>&1 9>&-; then
    "$WINE" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
}
if command -v flock >/dev/null 2>&1; then
  (
    flock 9
    start_server
  ) 9>"${TMPDIR:-/tmp}/wine-run-$(id -u).lock"
else
  start_server
fi

exec "$WINE" "$@"
