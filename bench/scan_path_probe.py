#!/usr/bin/env python3
"""Runs scan_path_probe under callgrind (with a cache model of the given last-level
cache) at 100,000 and 409,600 records and prints, per call, the instructions, first-level
data misses and last-level misses of each probe, and those of function 8 beyond the key
work alone. The counts do not depend on the machine's CPUs or load.

    bench/scan_path_probe.py --build build/linux-bench [--calls 100000] [--ll 33554432,16,64]
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

PROBES = ["Hits", "Misses", "HitsAcrossAll", "KeyWorkHits", "KeyWorkMisses", "KeyWorkAcrossAll", "KeyWorkOnePassHits"]
EVENTS = ["Ir", "Dr", "Dw", "I1mr", "D1mr", "D1mw", "ILmr", "DLmr", "DLmw"]


def run(build, records, calls, ll, folder):
    out = folder / f"callgrind.{records}.out"
    cmd = ["valgrind", "--tool=callgrind", "--cache-sim=yes", f"--LL={ll}", f"--callgrind-out-file={out}"]
    cmd += [f"--toggle-collect=rtsprobe::{p}(*" for p in PROBES]
    cmd += [str(build / "bin" / "scan_path_probe"), str(records), str(calls)]
    return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True), out


def inclusive(out):
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", str(out)], capture_output=True, text=True).stdout
    costs = {}
    for line in text.splitlines():
        m = re.search(r"rtsprobe::(\w+)\(", line)
        if not m or m.group(1) not in PROBES:
            continue
        numbers = re.findall(r"([\d,]+|\.)\s+(?:\([^)]*\)\s+)?", line.split("???:")[0])
        values = [0 if n == "." else int(n.replace(",", "")) for n in numbers][: len(EVENTS)]
        costs[m.group(1)] = dict(zip(EVENTS, values))
    return costs


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/linux-bench")
    parser.add_argument("--calls", type=int, default=100000)
    parser.add_argument("--ll", default="33554432,16,64", help="last-level cache: size,associativity,line size")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        runs = [(records, *run(pathlib.Path(args.build), records, args.calls, args.ll, pathlib.Path(tmp)))
                for records in (100000, 409600)]
        print("| records | probe | instructions / call | D1 misses / call | LL misses / call |")
        print("|---|---|---|---|---|")
        for records, process, out in runs:
            log = process.communicate()[0]
            if process.returncode != 0:
                sys.exit(f"scan_path_probe {records} failed:\n{log}")
            costs = inclusive(out)
            per = {p: {e: c[e] / args.calls for e in EVENTS} for p, c in costs.items()}
            rows = [(p, per[p]) for p in PROBES if p in per]
            for kind, key in (("Hits", "KeyWorkHits"), ("Misses", "KeyWorkMisses"), ("HitsAcrossAll", "KeyWorkAcrossAll")):
                if kind in per and key in per:
                    rows.append((f"{kind} beyond the key work", {e: per[kind][e] - per[key][e] for e in EVENTS}))
            for name, c in rows:
                print(f"| {records:,} | {name} | {c['Ir']:.1f} | {c['D1mr'] + c['D1mw']:.2f} | "
                      f"{c['ILmr'] + c['DLmr'] + c['DLmw']:.3f} |")


if __name__ == "__main__":
    main()
