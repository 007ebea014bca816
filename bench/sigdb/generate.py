#!/usr/bin/env python3
"""A deterministic signature database of realistic size and mix, for the engine benchmarks.

Writes plain libclamav signature files into a folder:

  main.hdb  main.hsb  main.ndb  main.ldb     the base release (about 85% of every kind)
  daily.hdb daily.hsb daily.ndb daily.ldb    the rest, plus what each later release adds

The same seed and options give byte-identical files. Release N (--release N) is the base
plus the additions of releases 1..N, each a pure function of the seed and its number, so
"release N+1" is release N with --add more signatures appended to the daily files, as a
freshclam update grows daily.cld. --match-tree DIR makes --match of each release's
additions match files of that tree (an MD5 hash signature of the whole file, or for every
other ELF file a body signature of 32 bytes from inside it), and writes
release-<r>-matches.txt (path, then the signature's name) for the exposure measurement:
files that were scanned clean before the release and that it now finds.

The other signatures are made not to match ordinary files: hashes are random (a match is
a 128- or 256-bit collision); every body pattern holds at least 24 random bytes in fixed
pieces of 8 bytes or more (one chance in 2^64 per file position for a piece), even where
it begins with a byte sequence common in real files (an MZ header, an ELF magic, a
<script> tag), which real signatures often do and which makes the engine verify partial
matches as it would with a real database.

The mix (see bench/sigdb/README.md for where the figures come from): 90% hash signatures
(3/4 MD5 in .hdb, 1/4 SHA-256 in .hsb), 7% body signatures (.ndb), 3% logical
signatures (.ldb); the default total is 443,000.
"""

import argparse
import hashlib
import os
import random
import stat
import sys

PLATFORMS = ["Win", "Unix", "Html", "Doc", "Pdf", "Js", "Email", "Java", "Andr", "Osx", "Xls", "Txt"]
CATEGORIES = ["Trojan", "Malware", "Exploit", "Downloader", "Dropper", "Phishing", "Coinminer", "Ransomware",
              "Packed", "Worm", "Virus", "Backdoor", "Keylogger", "Adware"]
FAMILIES = ["Agent", "Generic", "Zbot", "Emotet", "Qakbot", "Mirai", "Gafgyt", "Lokibot", "Formbook", "Remcos",
            "Tofsee", "Nanocore", "Ursnif", "Dridex", "Nemucod", "Kryptik", "Xmrig", "Redline", "Vidar", "Sality"]

# Byte sequences common at the start of real files and in real signatures' first bytes.
COMMON_PREFIXES = [
    "4d5a9000",  # MZ header
    "4d5a",
    "7f454c46",  # ELF
    "504b0304",  # ZIP
    "25504446",  # %PDF
    "3c7363726970743e",  # <script>
    "3c68746d6c",  # <html
    "6576616c28",  # eval(
    "558bec",  # push ebp; mov ebp, esp
    "e8000000005d",  # call $+5; pop ebp
    "d0cf11e0a1b11ae1",  # OLE2
]

# Offsets of the kinds the official .ndb files use, with the target types they go with
# (0 any file, 1 PE, 3 HTML, 4 mail, 6 ELF, 7 ASCII text, 10 PDF).
TARGETS = [0, 0, 0, 1, 1, 1, 1, 3, 3, 4, 6, 7, 7, 10]


def malware_name(rng, kind_index, serial):
    platform = rng.choice(PLATFORMS)
    category = rng.choice(CATEGORIES)
    family = rng.choice(FAMILIES)
    # Official names end in "-<id>-<revision>"; the id keeps every generated name unique.
    return f"{platform}.{category}.{family}-{kind_index}{serial:07d}-0"


def random_hex(rng, n_bytes):
    return rng.getrandbits(8 * n_bytes).to_bytes(n_bytes, "big").hex()


def file_size(rng):
    # Sizes of the files hash signatures name: mostly executables and documents of a few
    # kilobytes to a few megabytes (log-normal, median about 180 KB).
    return max(64, min(int(rng.lognormvariate(12.1, 1.6)), 64 * 1024 * 1024))


def hdb_line(rng, serial):
    return f"{random_hex(rng, 16)}:{file_size(rng)}:{malware_name(rng, 1, serial)}"


def hsb_line(rng, serial):
    return f"{random_hex(rng, 32)}:{file_size(rng)}:{malware_name(rng, 2, serial)}"


def body_pattern(rng, min_random_bytes=24):
    """A hex body pattern: fixed random pieces of 8+ bytes joined by the wildcards real
    signatures use, optionally after a common prefix."""
    parts = []
    if rng.random() < 0.25:
        parts.append(rng.choice(COMMON_PREFIXES))
        parts.append(rng.choice(["", "??", "{2}", "{0-8}"]))
    random_bytes = 0
    pieces = rng.choice([1, 2, 2, 3, 3, 4])
    for i in range(pieces):
        remaining = max(8, (min_random_bytes - random_bytes) // (pieces - i))
        n = rng.randint(max(8, remaining), max(8, remaining) + 24)
        piece = random_hex(rng, n)
        # A nibble or single-byte wildcard inside a piece (not counted as random bytes).
        roll = rng.random()
        if roll < 0.15 and n > 10:
            cut = 2 * rng.randint(4, n - 4)
            piece = piece[:cut] + "??" + piece[cut + 2:]
            n -= 1
        elif roll < 0.25 and n > 10:
            cut = 2 * rng.randint(4, n - 4)
            piece = piece[:cut] + piece[cut] + "?" + piece[cut + 2:]
            n -= 1
        elif roll < 0.32 and n > 10:
            cut = 2 * rng.randint(4, n - 4)
            piece = piece[:cut] + f"({random_hex(rng, 1)}|{random_hex(rng, 1)})" + piece[cut + 2:]
            n -= 1
        random_bytes += n
        parts.append(piece)
        if i + 1 < pieces:
            parts.append(rng.choice(["*", "{4}", "{0-16}", "{8-64}", "{-32}", "{100-}", "??", "{1-2}"]))
    return "".join(parts)


def ndb_offset(rng, target):
    roll = rng.random()
    if roll < 0.55:
        return "*"
    if target == 1 and roll < 0.75:
        return rng.choice(["EP+0", f"EP+{rng.randint(1, 4096)}", f"EP-{rng.randint(1, 512)}",
                           f"S{rng.randint(0, 4)}+{rng.randint(0, 2048)}", f"SL+{rng.randint(0, 1024)}"])
    if roll < 0.85:
        return str(rng.randint(0, 4096)) + (f",{rng.randint(1, 256)}" if rng.random() < 0.5 else "")
    return f"EOF-{rng.randint(16, 8192)}"


def ndb_line(rng, serial):
    target = rng.choice(TARGETS)
    return f"{malware_name(rng, 3, serial)}:{target}:{ndb_offset(rng, target)}:{body_pattern(rng)}"


def ldb_line(rng, serial):
    target = rng.choice(TARGETS)
    count = rng.randint(2, 5)
    subsigs = []
    for _ in range(count):
        pattern = body_pattern(rng, min_random_bytes=16)
        if rng.random() < 0.2:
            # An offset before a subsignature: "offset:hex" as the logical format writes it.
            pattern = f"{rng.randint(0, 2048)}:{pattern}" if rng.random() < 0.5 else f"EOF-{rng.randint(16, 4096)}:{pattern}"
        subsigs.append(pattern)
    # Every subsignature is needed, or one of the first two and all the others: no
    # random pattern alone makes the expression true.
    if count > 2 and rng.random() < 0.3:
        expression = "(0|1)&" + "&".join(str(i) for i in range(2, count))
    else:
        expression = "&".join(str(i) for i in range(count))
    tdb = f"Engine:51-255,Target:{target}"
    if rng.random() < 0.3:
        low = rng.randint(1024, 1 << 20)
        tdb += f",FileSize:{low}-{low * rng.randint(2, 64)}"
    return f"{malware_name(rng, 4, serial)};{tdb};{expression};" + ";".join(subsigs)


KINDS = [("hdb", hdb_line), ("hsb", hsb_line), ("ndb", ndb_line), ("ldb", ldb_line)]


def counts_for(total, hash_share, body_share):
    hashes = round(total * hash_share)
    body = round(total * body_share)
    logical = total - hashes - body
    md5 = round(hashes * 0.75)
    return {"hdb": md5, "hsb": hashes - md5, "ndb": body, "ldb": logical}


def files_of(tree):
    """Regular files of the tree, links not followed, in name order (deterministic)."""
    found = []
    for root, dirs, names in os.walk(tree, followlinks=False):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if stat.S_ISREG(st.st_mode) and 64 <= st.st_size <= 8 * 1024 * 1024:
                found.append(path)
    return found


def matching_signatures(rng, candidates, count, release, serial_base):
    """Hash and body signatures that match `count` files chosen from candidates."""
    order = list(candidates)
    rng.shuffle(order)
    chosen = []
    for path in order:
        if len(chosen) == count:
            break
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            continue
        # libclamav normalises HTML and XML before matching, where neither a whole-file
        # hash nor raw bytes were found (checked with clamscan): such files are not used.
        if data.lstrip()[:1] == b"<":
            continue
        chosen.append((path, data))
    hdb, ndb, manifest = [], [], []
    for i, (path, data) in enumerate(sorted(chosen)):
        name = f"Bench.Exposure.R{release}-{serial_base + i:07d}-0"
        # A body signature on ELF files only: libclamav matches text, HTML and documents
        # after normalising them, where raw bytes need not match; a whole-file hash does.
        if i % 2 == 0 or len(data) < 96 or not data.startswith(b"\x7fELF"):
            hdb.append(f"{hashlib.md5(data).hexdigest()}:{len(data)}:{name}")
        else:
            at = rng.randint(16, len(data) - 48)
            ndb.append(f"{name}:0:*:{data[at:at + 32].hex()}")
        manifest.append(f"{path}\t{name}")
    return hdb, ndb, manifest


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", required=True, help="folder to write (created; its files are replaced)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--total", type=int, default=443000, help="signatures of the base release")
    parser.add_argument("--hash-share", type=float, default=0.90)
    parser.add_argument("--body-share", type=float, default=0.07)
    parser.add_argument("--daily-share", type=float, default=0.15, help="share of the base in the daily files")
    parser.add_argument("--release", type=int, default=0, help="release number: the base plus releases 1..N")
    parser.add_argument("--add", type=int, default=200, help="signatures each release adds")
    parser.add_argument("--match-tree", help="a folder whose files some additions match")
    parser.add_argument("--match", type=int, default=20, help="additions per release that match files of --match-tree")
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    counts = counts_for(args.total, args.hash_share, args.body_share)
    lines = {(part, kind): [] for part in ("main", "daily") for kind, _ in KINDS}
    for kind_index, (kind, make) in enumerate(KINDS):
        rng = random.Random(f"{args.seed}/base/{kind}")
        daily = round(counts[kind] * args.daily_share)
        for serial in range(counts[kind]):
            part = "main" if serial < counts[kind] - daily else "daily"
            lines[(part, kind)].append(make(rng, serial))

    candidates = files_of(args.match_tree) if args.match_tree and args.release > 0 else []
    if args.match_tree and args.release > 0 and not candidates:
        sys.exit(f"generate.py: no regular file of 64 bytes to 8 MiB under {args.match_tree}")
    manifests = {}
    matched = set()
    for release in range(1, args.release + 1):
        rng = random.Random(f"{args.seed}/release/{release}")
        # Files an earlier release matched are found already: each release matches new ones.
        left = [path for path in candidates if path not in matched]
        matching = min(args.match, args.add, len(left))
        hdb, ndb, manifest = matching_signatures(rng, left, matching, release, 0) if matching else ([], [], [])
        matched.update(line.split("\t")[0] for line in manifest)
        lines[("daily", "hdb")].extend(hdb)
        lines[("daily", "ndb")].extend(ndb)
        manifests[release] = manifest
        added = counts_for(args.add - len(hdb) - len(ndb), args.hash_share, args.body_share)
        for kind_index, (kind, make) in enumerate(KINDS):
            for serial in range(added[kind]):
                # Serials above the base's keep the names unique across releases.
                lines[("daily", kind)].append(make(rng, 1000000 * release + serial))

    for (part, kind), content in lines.items():
        path = os.path.join(args.out, f"{part}.{kind}")
        if not content:
            # libclamav refuses an empty signature file as malformed.
            if os.path.exists(path):
                os.remove(path)
            continue
        with open(path + ".tmp", "w", encoding="ascii") as f:
            f.write("\n".join(content) + "\n")
        os.replace(path + ".tmp", path)
    for release, manifest in manifests.items():
        if manifest:
            with open(os.path.join(args.out, f"release-{release}-matches.txt"), "w") as f:
                f.write("\n".join(manifest) + "\n")
    total = sum(len(v) for v in lines.values())
    by_kind = {kind: len(lines[("main", kind)]) + len(lines[("daily", kind)]) for kind, _ in KINDS}
    print(f"{args.out}: release {args.release}, {total} signatures "
          + ", ".join(f"{k} {v}" for k, v in by_kind.items()))


if __name__ == "__main__":
    main()
