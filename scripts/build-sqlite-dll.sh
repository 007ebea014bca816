#!/usr/bin/env bash
# Builds sqlite3.dll for 64-bit Windows from Debian's SQLite source package.
#
#   scripts/build-sqlite-dll.sh <work-dir>
#
# Result: <work-dir>/sqlite3.dll. The amalgamation (amalgamation/sqlite3.c) and the DLL
# are kept in <work-dir> and re-used; the unpacked source (src/) only until the
# amalgamation is made.
# The source comes from the Debian archive the machine already uses; nothing else is
# fetched. When the machine's package lists have no source entries, apt-get reads a
# sources list of its own (deb-src entries mirroring the machine's deb entries) with
# lists and caches under <work-dir>/apt: the system's sources and lists stay as they are.
#
# Environment: MINGW_CC (default x86_64-w64-mingw32-gcc-posix) builds the DLL;
# the amalgamation is generated with the native tools (cc, make, tclsh).
set -euo pipefail

die() { echo "build-sqlite-dll: $*" >&2; exit 1; }

[ $# -eq 1 ] || die "usage: $0 <work-dir>"
WORK=$1
MINGW_CC=${MINGW_CC:-x86_64-w64-mingw32-gcc-posix}
DLL=$WORK/sqlite3.dll
AMALG=$WORK/amalgamation/sqlite3.c

if [ -f "$DLL" ]; then
  exit 0
fi
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
DLL=$WORK/sqlite3.dll
AMALG=$WORK/amalgamation/sqlite3.c

# apt-get's options for a sources list of its own under $WORK/apt, with deb-src entries
# mirroring the deb entries of the Debian archive in use, and its package lists made
# once (apt-get update reads and writes only those folders).
private_apt_options() {
  local dir=$WORK/apt
  if [ ! -f "$dir/ready" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
    : >"$dir/sources.list"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$dir/sources.list.d/debian-src.sources"
    elif [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
      sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list >"$dir/sources.list"
    else
      die "no Debian archive entry found to mirror as deb-src"
    fi
  fi
  APT_OPTIONS=(-o "Dir::Etc::sourcelist=$dir/sources.list" -o "Dir::Etc::sourceparts=$dir/sources.list.d"
               -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache")
  if [ ! -f "$dir/ready" ]; then
    echo "build-sqlite-dll: reading the archive's source lists into $dir" >&2
    apt-get "${APT_OPTIONS[@]}" update -qq >&2 || die "apt-get update of the private source lists failed"
    touch "$dir/ready"
  fi
}

# Unpacks the source package into $WORK/src once; prints the source tree's path.
unpack_source() {
  local tree
  tree=$(find "$WORK/src" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' 2>/dev/null | head -n 1 || true)
  if [ -z "$tree" ]; then
    command -v dpkg-source >/dev/null || die "dpkg-source missing (package dpkg-dev)"
    APT_OPTIONS=()
    apt-cache showsrc sqlite3 2>/dev/null | grep -q '^Package: sqlite3$' || private_apt_options
    rm -rf "$WORK/src"
    mkdir -p "$WORK/src"
    (cd "$WORK/src" && apt-get "${APT_OPTIONS[@]}" source -qq sqlite3 >&2)
    tree=$(find "$WORK/src" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
    [ -n "$tree" ] || die "apt-get source sqlite3 gave no source tree"
  fi
  echo "$tree"
}

if [ ! -f "$AMALG" ]; then
  TREE=$(unpack_source)
  mkdir -p "$WORK/amalgamation"
  if [ -f "$TREE/sqlite3.c" ] && [ -f "$TREE/sqlite3.h" ]; then
    cp "$TREE/sqlite3.c" "$TREE/sqlite3.h" "$WORK/amalgamation/"
  else
    # The full tree: generate the amalgamation with its own build (needs tclsh).
    command -v tclsh >/dev/null || die "tclsh missing (package tcl)"
    BLD=$WORK/amalgamation-build
    rm -rf "$BLD"
    mkdir -p "$BLD"
    (cd "$BLD" && "$TREE/configure" --disable-tcl --disable-readline >configure.log 2>&1) ||
      { tail -n 40 "$BLD/configure.log" >&2; die "configure failed"; }
    (cd "$BLD" && make -j"$(nproc 2>/dev/null || echo 2)" sqlite3.c >make.log 2>&1) ||
      { tail -n 40 "$BLD/make.log" >&2; die "make sqlite3.c failed"; }
    cp "$BLD/sqlite3.c" "$BLD/sqlite3.h" "$WORK/amalgamation/"
    rm -rf "$BLD"
  fi
  # The amalgamation is all that is needed from here on (the tree is ~170 MB).
  rm -rf "$WORK/src" "$WORK/apt"
fi

# Written aside and renamed, so an interrupted build never leaves a DLL to re-use.
"$MINGW_CC" -shared -O2 -s \
  -DSQLITE_THREADSAFE=1 '-DSQLITE_API=__declspec(dllexport)' \
  -static-libgcc -o "$DLL.tmp" "$AMALG"
mv "$DLL.tmp" "$DLL"
echo "build-sqlite-dll: built $DLL" >&2
