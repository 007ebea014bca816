#!/bin/sh
# Runs a Windows program under Wine: the emulator of the cross build (ctest, test
# discovery). Uses WINEPREFIX from the environment (scripts/test-windows.sh makes a
# fresh one per run) and keeps Wine's own diagnostics out of the program's output.
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs in a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if command -v wine64 >/dev/null 2>&1; then
  exec wine64 "$@"
elif [ -x /usr/lib/wine/wine64 ]; then
  # Debian's wine64 package keeps the 64-bit loader out of PATH.
  export WINELOADER=/usr/lib/wine/wine64
  exec /usr/lib/wine/wine64 "$@"
else
  exec wine "$@"
fi
