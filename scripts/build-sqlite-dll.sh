#!/usr/bin/env bash
# Builds sqlite3.dll for 64-bit Windows from Debian's SQLite source package.
#
#   scripts/build-sqlite-dll.sh <work-dir>
#
# Result: <work-dir>/sqlite3.dll. The amalgamation (amalgamation/sqlite3.c) and the DLL
# are kept in <work-dir> and re-used; the unpacked source (src/) only until the
# amalgamation is made.
# The source comes from the Debian archive the machine already uses (a deb-src
# entry for it is added when missing, which needs root); nothing else is fetched.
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

# A deb-src entry mirroring the deb entries of the Debian archive in use.
ensure_deb_src() {
  if apt-cache showsrc sqlite3 2>/dev/null | grep -q '^Package: sqlite3$'; then
    return
  fi
  [ "$(id -u)" -eq 0 ] ||
    die "no deb-src entry for sqlite3; as root, add one for the Debian archive and run apt-get update"
  local sources=/etc/apt/sources.list.d/debian.sources
  if [ -f "$sources" ]; then
    sed -e 's/^Types:.*/Types: deb-src/' "$sources" >/etc/apt/sources.list.d/rts-debian-src.sources
  elif [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/rts-debian-src.list
  else
    die "no Debian archive entry found to mirror as deb-src"
  fi
  echo "build-sqlite-dll: added a deb-src entry; apt-get update" >&2
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
}

# Unpacks the source package into $WORK/src once; prints the source tree's path.
unpack_source() {
  local tree
  tree=$(find "$WORK/src" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' 2>/dev/null | head -n 1 || true)
  if [ -z "$tree" ]; then
    ensure_deb_src
    command -v dpkg-source >/dev/null || die "dpkg-source missing (package dpkg-dev)"
    rm -rf "$WORK/src"
    mkdir -p "$WORK/src"
    (cd "$WORK/src" && apt-get source -qq sqlite3 >&2)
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
  rm -rf "$WORK/src"
fi

# Written aside and renamed, so an interrupted build never leaves a DLL to re-use.
"$MINGW_CC" -shared -O2 -s \
  -DSQLITE_THREADSAFE=1 '-DSQLITE_API=__declspec(dllexport)' \
  -static-libgcc -o "$DLL.tmp" "$AMALG"
mv "$DLL.tmp" "$DLL"
echo "build-sqlite-dll: built $DLL" >&2
