#!/usr/bin/env python3
"""Fails when an #include "..." crosses a layer upwards (docs/ARCHITECTURE.md).

Each source folder belongs to a layer; a file may include headers of its own layer's
folders and of the layers below it, and of the folders the table lets it reach besides.
Usage: check-includes.py [source root]; prints every offending line, exit 1 if any."""
import pathlib
import re
import sys

# Layers from the bottom. A header's layer is found by its include path's first parts.
LAYERS = [
    ("boundary", ["rtscache/", "tarn/"]),
    ("base", ["base/"]),
    ("platform", ["platform/"]),
    ("log", ["common/log/", "common/result_codes.h"]),
    ("config", ["common/config/"]),
    ("store", ["pluggable/store/", "pluggable/history/"]),
    ("crcindex", ["pluggable/crcindex/"]),
    ("persist", ["pluggable/persist/"]),
    ("service", ["pluggable/"]),
    ("host", ["tarnref/", "loader/"]),
    ("tools", ["rtscache_host/", "cachefile_check/", "rtscache_onaccess/", "command_line/"]),
]
RANK = {name: i for i, (name, _) in enumerate(LAYERS)}
# Subsystems of one level that must not include each other.
SIBLINGS = {("crcindex", "persist"), ("persist", "crcindex")}
# The reference host stands beside the plug-in, not on it: the boundary, base and itself.
ONLY = {"host": {"boundary", "base", "host"}}
# Known exceptions, each with its reason; the list only shrinks.
EXCEPTIONS = set()

# Where each folder of the tree stands; unlisted folders (tests, bench, fuzz, examples)
# may include anything.
FOLDERS = [
    ("include/", "boundary"),
    ("host/include/tarn/", "boundary"),
    ("base/", "base"),
    ("framework/platform/", "platform"),
    ("framework/common/log/", "log"),
    ("framework/common/config/", "config"),
    ("framework/common/result_codes.h", "log"),
    ("framework/pluggable/store/", "store"),
    ("framework/pluggable/history/", "store"),
    ("framework/pluggable/crcindex/", "crcindex"),
    ("framework/pluggable/persist/", "persist"),
    ("framework/pluggable/", "service"),
    ("host/", "host"),
    ("tools/", "tools"),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of_header(path):
    # The most specific prefix wins (pluggable/store/ before pluggable/).
    best = None
    for name, prefixes in LAYERS:
        for prefix in prefixes:
            if path.startswith(prefix) and (best is None or len(prefix) > len(best[1])):
                best = (name, prefix)
    return best[0] if best else None


def layer_of_file(relative):
    for prefix, name in FOLDERS:
        if relative.startswith(prefix):
            return name
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    offences = []
    for file in sorted(root.rglob("*")):
        if file.suffix not in (".h", ".hpp", ".c", ".cpp") or "build" in file.relative_to(root).parts[:1]:
            continue
        relative = file.relative_to(root).as_posix()
        own = layer_of_file(relative)
        if own is None:
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of_header(match.group(1))
            if target is None:
                continue  # a header beside the file, or one of the folder's own
            upward = RANK[target] > RANK[own] or (own, target) in SIBLINGS
            if (relative, match.group(1)) in EXCEPTIONS:
                continue
            if upward or (own in ONLY and target not in ONLY[own]):
                offences.append(f"{relative}:{number}: {own} includes {target}: {match.group(1)}")
    for offence in offences:
        print(offence)
    print(f"include directions: {len(offences)} upward or sideways includes")
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main())
