#!/usr/bin/env bash
# The Debian packages: builds them (preset linux-package: prefix /usr, the libraries in
# the multiarch folder), runs lintian on them (no error, no warning; each override in
# packaging/debian/lintian/ says why), checks the binaries (stripped, hardened, their
# debug symbols in rtscache-dbg), then installs them with dpkg -i into a fresh Debian
# root made by debootstrap and, there, builds the example against /usr with CMake and
# with pkg-config, runs it and the tools, and removes the packages again.
#
# Environment: RTS_JOBS (build jobs; default: the cores), RTS_DEBIAN_MIRROR (the mirror
# debootstrap fetches from; default: deb.debian.org), RTS_PACKAGE_ROOT=skip (no fresh
# root: lintian and the binary checks only, for a machine without network or root).
# The commands given to in_root in single quotes run in the fresh root's shell.
# shellcheck disable=SC2016
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build/linux-package
JOBS=${RTS_JOBS:-$(nproc)}
MIRROR=${RTS_DEBIAN_MIRROR:-http://deb.debian.org/debian}

stage_start=$SECONDS
step_start=$SECONDS
step() {
  echo "test-packages: $1 took $((SECONDS - step_start)) s"
  step_start=$SECONDS
}
fail() {
  echo "test-packages: $*" >&2
  exit 1
}

packages=(cmake ninja-build g++ dpkg-dev lintian debootstrap binutils file)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "test-packages: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake --preset linux-package -S "$ROOT" >/dev/null
cmake --build --preset linux-package -j "$JOBS" >/dev/null
step "build"

rm -rf "$BUILD/packages"
(cd "$BUILD" && cpack -G DEB >"$BUILD/cpack.log" 2>&1) || { cat "$BUILD/cpack.log"; fail "cpack failed"; }
names=(librtscache5 librtscache-dev rtscache-tools rtscache-dbg)
debs=()
for name in "${names[@]}"; do
  deb=$(ls "$BUILD"/packages/"${name}"_*.deb 2>/dev/null) || fail "no package $name"
  debs+=("$deb")
done
version=$(dpkg-deb --field "${debs[0]}" Version)
changelog_version=$(dpkg-parsechangelog -l "$ROOT/packaging/debian/changelog" -S Version)
[ "$version" = "$changelog_version" ] ||
  fail "the packages are version $version, the changelog's latest entry $changelog_version (add an entry)"
# What the ELF files cannot say: SQLite, which the plug-in loads at run time; and the
# shlibs that let other packages' dependencies on these libraries be computed.
grep -q "libsqlite3-0" <<<"$(dpkg-deb --field "${debs[0]}" Depends)" || fail "librtscache5 does not depend on SQLite"
shlibs=$(dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -xO ./shlibs)
for library in libRTSCache libtarnhost; do
  grep -qx "$library 5 librtscache5 (>= ${version})" <<<"$shlibs" || fail "the shlibs file lacks $library: $shlibs"
done
step "packages"

# Every override says why: a comment block right above each block of overrides.
for overrides in "$ROOT"/packaging/debian/lintian/*; do
  awk -v file="$overrides" '
    /^#/ { reason = 1; next }
    /^[[:space:]]*$/ { reason = 0; next }
    !reason { printf "test-packages: %s:%d: an override without its reason: %s\n", file, NR, $0; bad = 1 }
    END { exit bad }' "$overrides"
done
# Overridden findings are shown with their reasons (N: lines); the verdict is read from
# the output, as lintian's --fail-on counts shown overrides too.
lintian_out=$(lintian --fail-on none --show-overrides --tag-display-limit 0 "${debs[@]}" 2>&1) ||
  fail "lintian did not run: $lintian_out"
grep -v "running with root privileges" <<<"$lintian_out" || true
! grep -q "^[EW]: " <<<"$lintian_out" || fail "lintian found errors or warnings"
step "lintian"

# The binaries as installed: stripped, with Debian's hardening (read from the ELF files:
# relocations read-only and bound at start, a stack protector, position-independent
# programs, libc's checked calls), and each one's debug file in rtscache-dbg.
extract=$BUILD/packages/extracted
rm -rf "$extract"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$extract"; done
checked_calls=0
binaries=0
while IFS= read -r -d '' binary; do
  description=$(file -b "$binary")
  [[ $description == ELF* ]] || continue
  [[ $binary == */usr/lib/debug/* ]] && continue
  binaries=$((binaries + 1))
  name=${binary#"$extract"}
  [[ $description == *", stripped"* ]] || fail "$name is not stripped"
  dynamic=$(readelf -dW "$binary")
  grep -q "BIND_NOW" <<<"$dynamic" || fail "$name is not bound at start (-z now)"
  grep -q "GNU_RELRO" <<<"$(readelf -lW "$binary")" || fail "$name has no read-only relocations (-z relro)"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q " __stack_chk_fail" <<<"$symbols" || fail "$name has no stack protector"
  if [[ $name == /usr/bin/* ]]; then
    grep -q "FLAGS_1.*PIE" <<<"$dynamic" || fail "$name is not a position-independent program"
  fi
  calls=$(grep -cE " UND __[a-z0-9_]+_chk(@|$)" <<<"$symbols" || true)
  checked_calls=$((checked_calls + calls))
  echo "test-packages: $name: stripped, relro, bind now, stack protector, $calls of libc's checked calls"
  build_id=$(readelf -nW "$binary" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
  [ -f "$extract/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" ] ||
    fail "$name (build ID $build_id) has no debug file in rtscache-dbg"
done < <(find "$extract/usr" -type f -print0)
((binaries == 5)) || fail "$binaries binaries in the packages, not the 5 built"
# A library without a call whose buffer size the compiler knows has nothing to check;
# the build as a whole must show the checked calls.
((checked_calls > 0)) || fail "no binary calls libc's checked functions: _FORTIFY_SOURCE is off"
step "binaries"

if [ "${RTS_PACKAGE_ROOT:-}" = "skip" ]; then
  echo "test-packages: no fresh root (RTS_PACKAGE_ROOT=skip); $((SECONDS - stage_start)) s in all"
  exit 0
fi

# A fresh root of this machine's Debian release, with what the example's build needs and
# the packages' dependencies outside this build (from their Depends fields), nothing else.
# shellcheck source=/dev/null
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
depends=$(for deb in "${debs[@]}"; do dpkg-deb --field "$deb" Depends; echo; done |
  tr ',' '\n' | sed 's/(.*//; s/ //g' | grep -v -e '^$' -e '^librtscache' -e '^rtscache' | sort -u | paste -sd,)
target=$(mktemp -d "${TMPDIR:-/tmp}/rts-root.XXXXXX")
cleanup() {
  umount "$target/proc" 2>/dev/null || true
  rm -rf --one-file-system "$target"
}
trap cleanup EXIT
debootstrap --variant=minbase --include="cmake,make,gcc,libc6-dev,pkg-config,$depends" "$suite" "$target" "$MIRROR" \
  >"$BUILD/debootstrap.log" 2>&1 || { tail -20 "$BUILD/debootstrap.log"; fail "debootstrap $suite failed"; }
mount -t proc proc "$target/proc"
step "fresh $suite root (debootstrap)"

in_root() { chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }
mkdir -p "$target/tmp/packages"
cp "${debs[@]}" "$target/tmp/packages/"
in_root sh -c 'dpkg -i /tmp/packages/*.deb' || fail "dpkg -i of the packages failed in the fresh root"
grep -q "libRTSCache.so.5 " <<<"$(in_root ldconfig -p)" || fail "the loader's cache lacks libRTSCache.so.5 (no ldconfig trigger?)"
in_root sh -c 'test -z "$(dpkg --audit)"' || fail "dpkg --audit reports half-installed packages"

# The example as the package ships it, built against /usr both ways, and run.
in_root sh -ec '
  cp -r /usr/share/doc/librtscache-dev/examples /tmp/example
  cmake -S /tmp/example -B /tmp/example/build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build /tmp/example/build >/dev/null
  /tmp/example/build/minimal_host > /tmp/example/cmake.out
  cc -std=c99 -Wall -Wextra -Werror /tmp/example/minimal_host.c $(pkg-config --cflags --libs rtscache) \
     -o /tmp/example/minimal_host_pc
  /tmp/example/minimal_host_pc > /tmp/example/pkg-config.out' || fail "the example did not build or run against /usr"
for how in cmake pkg-config; do
  grep -q "^done$" "$target/tmp/example/$how.out" || fail "the example built with $how did not get through every step"
done
# The tools find the plug-in from /usr/bin, scan, save and read back their cache file.
in_root sh -ec '
  rtscache-host --version | grep -qx "rtscache-host '"${version%-*}"'"
  mkdir -p /tmp/scan/tree && echo one > /tmp/scan/tree/a.txt && echo two > /tmp/scan/tree/b.txt
  cd /tmp/scan && rtscache-host --no-progress tree > host.out
  grep -q "2 files" host.out
  rtscache-inspect rtscache-work/install/backup/30004/Cache.dat > inspect.out' ||
  fail "the installed tools did not run: $(cat "$target"/tmp/scan/*.out 2>/dev/null)"
step "dpkg -i, example (CMake, pkg-config) and tools in the fresh root"

in_root dpkg --purge "${names[@]}" >/dev/null || fail "the packages could not be purged"
left=$(in_root sh -c 'ls /usr/lib/x86_64-linux-gnu/libRTSCache* /usr/include/rtscache /usr/bin/rtscache-* 2>/dev/null' || true)
[ -z "$left" ] || fail "the purge left files behind: $left"
step "purge"
echo "test-packages: ${names[*]} $version: lintian clean, installed, used and purged in $((SECONDS - stage_start)) s"
