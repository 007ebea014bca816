#!/usr/bin/env python3
"""Copies a fixed sample of the regular files of some trees into a folder, keeping their paths.

    sample.py --out DIR [--files 30000] [--seed 1] ROOT...

Every regular file of the roots (links not followed, unreadable ones left out), in name
order, shuffled with the seed and cut to --files, is copied to DIR/<its absolute path>;
DIR/sample.txt lists the source paths. The same arguments on the same machine give the
same sample. Copies rather than links: a hard link would change the system files' ctime.
"""

import argparse
import os
import random
import shutil
import stat
import sys


def regular_files(root):
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            try:
                info = os.lstat(path)
            except OSError:
                continue
            if stat.S_ISREG(info.st_mode) and os.access(path, os.R_OK):
                yield path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--files", type=int, default=30000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("roots", nargs="+")
    args = parser.parse_args()
    paths = [p for root in args.roots for p in regular_files(root)]
    random.Random(args.seed).shuffle(paths)
    chosen = sorted(paths[: args.files])
    total = 0
    for path in chosen:
        target = os.path.join(args.out, path.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)
        total += os.path.getsize(target)
    with open(os.path.join(args.out, "sample.txt"), "w") as listing:
        listing.write("".join(p + "\n" for p in chosen))
    print(f"sample: {len(chosen)} of {len(paths)} files, {total / 1e6:.1f} MB", file=sys.stderr)


if __name__ == "__main__":
    main()
