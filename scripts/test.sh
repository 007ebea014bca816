#!/usr/bin/env bash
# The test command: installs the Debian packages it misses, then builds and tests the
# Linux build, the ThreadSanitizer build and (when the script exists) the Windows build.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libboost-dev nettle-dev libgtest-dev libgmock-dev
          libbenchmark-dev libsqlite3-0 googletest)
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

jobs=$(nproc)

cmake --preset linux
cmake --build build/linux -j "$jobs"
ctest --test-dir build/linux --output-on-failure -j "$jobs"

# Everything again under ThreadSanitizer: the concurrency tests are what it is for.
cmake --preset linux-tsan
cmake --build build/linux-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/linux-tsan --output-on-failure -j "$jobs"

if [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh
fi
