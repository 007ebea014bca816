#!/usr/bin/env bash
# The test command: installs the Debian packages it misses, then builds and tests the
# Linux build, the ThreadSanitizer and the AddressSanitizer builds, replays the fuzz
# corpora and (when the script exists) builds and tests the Windows build.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang clang-format-14 clang-tidy-14 libclang-rt-14-dev libboost-dev nettle-dev libclamav-dev libgtest-dev libgmock-dev
          libbenchmark-dev libsqlite3-0 googletest pkg-config nlohmann-json3-dev libcli11-dev python3-matplotlib)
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

# The code's format (.clang-format): every C and C++ file as clang-format 14 writes it.
git ls-files '*.cpp' '*.h' '*.hpp' '*.c' | xargs clang-format-14 --dry-run --Werror

cmake --preset linux
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

# clang-tidy (.clang-tidy) over every translation unit of the Linux build.
scripts/clang-tidy.sh build/linux

# The Debian packages: lintian, then installed into a fresh Debian root and used there.
scripts/test-packages.sh

# The benchmarks build without the tests (they borrow the integration tests' plug-in
# host), and each program runs once briefly: no failure, nothing left in its TMPDIR.
cmake --preset linux-bench
cmake --build --preset linux-bench -j "$jobs"
scripts/check-bench-runs.sh build/linux-bench
# The hit-rate study's own checks on a small replay: no changed file spared, and no file a
# release finds spared by a policy that scans every file after a release.
build/linux-bench/bin/hitrate_study --files 2000 --days 6 --opens 5000 --match 3 --restart-daily \
  --thresholds "0, 1" /usr/share >build/linux-bench/hitrate-check.log 2>&1 ||
  { tail -n 5 build/linux-bench/hitrate-check.log >&2; exit 1; }

# Clang's thread-safety analysis over everything the tree builds (the plug-in, the
# reference host, the tools, the tests, the benchmarks and the fuzz targets): a lock left
# out where the annotations say it is needed fails the build.
cmake --preset linux-thread-safety
cmake --build --preset linux-thread-safety -j "$jobs"

# The concurrency and stress tests under ThreadSanitizer.
cmake --preset linux-tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  cmake --build --preset linux-tsan-concurrency -j "$jobs"

# Everything again under AddressSanitizer and UBSan: the stress, fault-injection and
# crash-consistency tests with the rest.
cmake --preset linux-asan
cmake --build --preset linux-asan -j "$jobs"
# intercept_tls_get_addr=0: clang 14's runtime takes a dynamic TLS block that happens to
# start 16 bytes into a page for one with a glibc 2.19 header, reads a bogus range before
# it and the leak check's tracer dies (a passed test then fails) on whichever binary's
# layout meets that by chance.
ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0" UBSAN_OPTIONS="print_stacktrace=1" \
  ctest --preset linux-asan -j "$jobs"

# The fuzz targets replay every input of their corpora once; the seeds must be the ones
# the code makes (fuzz/README.md has the long runs).
cmake --preset linux-fuzz
cmake --build --preset linux-fuzz -j "$jobs"
ctest --preset linux-fuzz -j "$jobs"

if [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh
fi
