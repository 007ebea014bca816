#!/usr/bin/env bash
# The main job: installs the Debian packages it misses, builds the Linux release, and
# runs the command-line host over a folder tree (default /usr/share) with the scan
# cache plug-in. Run it twice: the second run reloads the cache file the first saved.
# Arguments are passed to rtscache-host (see rtscache-host --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake ninja-build g++ pkg-config libboost-dev nettle-dev libclamav-dev nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev libsqlite3-0 googletest)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

# The Linux build of the test command (the "linux" preset, build/linux), its tools only.
(cd "$root" && cmake --preset linux >/dev/null && cmake --build --preset linux --target rtscache-host rtscache-inspect RTSCache -j "$(nproc)")
# The working folder (settings, installation folder with the cache file, patterns,
# dumps, log) is ./rtscache-work of the folder the script is run from.
exec "$root/build/linux/bin/rtscache-host" "$@"
