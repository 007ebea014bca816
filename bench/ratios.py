#!/usr/bin/env python3
"""Runs the benchmark programs and prints the ratio table as Markdown.

    bench/ratios.py --build build/bench --cpus 6-13 --repetitions 3

Each program runs pinned with taskset (when --cpus is given) and writes Google
Benchmark JSON into --out (default: <build>/bench/results); --from-json reads such a
folder instead of running anything. With repetitions, every figure is the median of
the repetitions. The peak-memory benchmarks run each in a process of their own.
"""

import argparse
import datetime
import json
import os
import pathlib
import platform
import subprocess
import sys

FULL = 8192 * 50

# The targets (bench/RESULTS.md, "Current figures against the scan path's targets"): (bound, at most).
TARGETS = {
    "hit_over_key_work": (1.6, True),
    "miss_over_key_work": (1.3, True),
    "eight_over_one": (6, False),
    "thirty_two_over_eight": (0.9, False),
    "eight_per_call_over_tbb": (1.2, True),
    "p99_eight_us": (2, True),
    "new_key_over_absl_insert": (1.5, True),
    "save_over_rc4": (1.1, True),
    "load_over_rc4": (1.1, True),
    "save_peak_over_image": (1.3, True),
}

# Rows that compare 8 or more threads with one need 8 CPUs to show what they measure.
CPUS_FOR_THREADS = 8

# (json file stem, program, extra arguments). The two "pair" runs measure function 8
# and its reference, the key work alone, alternately (random interleaving of
# repetitions) on one CPU, so that a change of the machine's load during the run hits
# both sides of the ratio.
PAIR_HIT = "^BM_KeyCopyHash$|^BM_Function8Hit/100000/real_time/threads:1$"
PAIR_MISS = f"^BM_KeyCopyHash$|^BM_Function8Miss/{FULL}/real_time/threads:1$"
RUNS = [
    ("pair_hit", "scan_path_bench", [f"--benchmark_filter={PAIR_HIT}", "--benchmark_enable_random_interleaving=true"]),
    ("pair_miss", "scan_path_bench", [f"--benchmark_filter={PAIR_MISS}", "--benchmark_enable_random_interleaving=true"]),
    ("scan_path_bench", "scan_path_bench", []),
    ("peer_bench", "peer_bench", []),
    ("record_bench", "record_bench", []),
    ("persist_bench", "persist_bench", ["--benchmark_filter=SaveCache|LoadCache|Rc4Alone|SnapshotToMemory"]),
    # The same save and load with the cache file in memory (TMPDIR on tmpfs): what they
    # cost without the disk's flush and the freeing of the replaced file's blocks.
    ("persist_bench_memfs", "persist_bench", ["--benchmark_filter=SaveCache|LoadCache|Rc4Alone"]),
    ("persist_save_memory", "persist_bench", ["--benchmark_filter=BM_SavePeakMemory"]),
    ("persist_load_memory", "persist_bench", ["--benchmark_filter=BM_LoadPeakMemory"]),
]

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

MEMFS = "/dev/shm"


def idle_cpus(count, seconds=3.0):
    """The `count` least busy CPUs over a short sample of /proc/stat, as a taskset list."""
    import time

    def sample():
        busy = {}
        with open("/proc/stat") as stat:
            for line in stat:
                parts = line.split()
                if parts[0].startswith("cpu") and parts[0] != "cpu":
                    values = [int(v) for v in parts[1:8]]
                    busy[int(parts[0][3:])] = (sum(values) - values[3], sum(values))
        return busy

    first = sample()
    time.sleep(seconds)
    second = sample()
    load = {cpu: (second[cpu][0] - first[cpu][0]) / max(1, second[cpu][1] - first[cpu][1]) for cpu in second}
    chosen = sorted(sorted(load, key=lambda cpu: load[cpu])[:count])
    print("busy share per CPU: " + " ".join(f"{cpu}:{load[cpu]:.0%}" for cpu in sorted(load)), file=sys.stderr)
    return ",".join(str(cpu) for cpu in chosen)


def run_programs(build, out, cpus, repetitions, min_time):
    out.mkdir(parents=True, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if k not in ("TARN_LOG_LEVEL", "TARN_LOG_FILE")}
    for stem, program, extra in RUNS:
        exe = build / "bin" / program
        if not exe.exists():
            print(f"skipped {stem}: {exe} not built", file=sys.stderr)
            continue
        run_env = env
        if stem.endswith("_memfs"):
            if not os.access(MEMFS, os.W_OK):
                print(f"skipped {stem}: {MEMFS} not writable", file=sys.stderr)
                continue
            run_env = dict(env, TMPDIR=MEMFS)
        pair = stem.startswith("pair_")
        # Iterations(1) benchmarks measure one operation; repeating them adds nothing.
        runs = max(5, repetitions) if pair else repetitions
        # Interleaved repetitions share the minimum time among them.
        run_time = float(min_time) * runs if pair else float(min_time)
        cmd = [str(exe), f"--benchmark_out={out / (stem + '.json')}", "--benchmark_out_format=json",
               f"--benchmark_min_time={run_time}"] + extra
        if runs > 1 and "Memory" not in " ".join(extra):
            cmd.append(f"--benchmark_repetitions={runs}")
        if cpus:
            cmd = ["taskset", "-c", first_cpu(cpus) if pair else cpus] + cmd
        print("running:", " ".join(cmd), file=sys.stderr, flush=True)
        subprocess.run(cmd, check=True, env=run_env, stdout=subprocess.DEVNULL)


def first_cpu(cpus):
    return cpus.split(",")[0].split("-")[0]


def load_results(folder):
    """{json stem: {name: entry}}, each entry the median aggregate when there are
    repetitions, else the run."""
    results = {}
    for path in sorted(pathlib.Path(folder).glob("*.json")):
        data = json.loads(path.read_text())
        runs, medians = {}, {}
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                continue
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    medians[b["run_name"]] = b
            else:
                runs.setdefault(b.get("run_name", b["name"]), b)
        runs.update(medians)
        results[path.stem] = runs
    return results


class Figures:
    """Looks a benchmark up in the named result file, or else in the first file holding it."""

    def __init__(self, results):
        self.r = results

    def entry(self, name, stem=None):
        if stem is not None and name in self.r.get(stem, {}):
            return self.r[stem][name]
        # The full runs first: their figures belong together (1 and 8 threads of one run).
        for stem in sorted(self.r, key=lambda stem: stem.startswith("pair_")):
            if name in self.r[stem]:
                return self.r[stem][name]
        return None

    def has(self, name):
        return self.entry(name) is not None

    def ns(self, name, stem=None):
        b = self.entry(name, stem)
        return None if b is None else b["real_time"] * TO_NS[b.get("time_unit", "ns")]

    def counter(self, name, key, stem=None):
        b = self.entry(name, stem)
        return None if b is None else b.get(key)


def f8(kind, records, threads=1):
    return f"BM_Function8{kind}/{records}/real_time/threads:{threads}"


def peer(which, kind, records, threads=1):
    return f"BM_Peer{which}{kind}/{records}/real_time/threads:{threads}"


def latency(prefix, records, threads):
    return f"{prefix}/{records}/iterations:200000/real_time/threads:{threads}"


def fmt(value, unit=""):
    if value is None:
        return "n/a"
    if unit == "ns":
        return f"{value / 1000:.2f} us" if value >= 10000 else f"{value:.0f} ns"
    if unit == "ms":
        return f"{value / 1e6:.0f} ms"
    if unit == "x":
        return f"{value:.2f}x"
    if unit == "us":
        return f"{value:.2f} us"
    if unit == "M/s":
        return f"{value / 1e6:.2f} M/s"
    return f"{value:.2f}"


def div(a, b):
    return None if a is None or b in (None, 0) else a / b


def verdict(ratio, target, at_most, measurable=True):
    if ratio is None:
        return "n/a"
    met = ratio <= target if at_most else ratio >= target
    if not measurable:
        return f"not measurable here ({'met' if met else 'missed'} on fewer than {CPUS_FOR_THREADS} CPUs)"
    return "met" if met else "missed"


def cpu_count(cpus):
    """CPUs of a taskset list such as 6-13 or 1,3,5; all of the machine's when empty."""
    if not cpus:
        return os.cpu_count() or 1
    count = 0
    for part in cpus.split(","):
        low, _, high = part.partition("-")
        count += int(high or low) - int(low) + 1
    return count


def ratio_rows(f, cpus=""):
    rows = []
    threads_measurable = cpu_count(cpus) >= CPUS_FOR_THREADS

    def add(measure, ours, reference, ratio, target_name, absl, tbb, needs_cpus=False):
        target, at_most = TARGETS[target_name]
        bound = f"<= {target}" if at_most else f">= {target}"
        rows.append([measure, ours, reference, fmt(ratio, "x" if "p99" not in measure else "us"), bound,
                     verdict(ratio, target, at_most, threads_measurable or not needs_cpus), absl, tbb])

    key_hit = f.ns("BM_KeyCopyHash", "pair_hit")
    hit = f.ns(f8("Hit", 100000), "pair_hit")
    add("function 8 hit, 100,000 records, 1 thread / the key work alone (copy, upper-case, hash)",
        fmt(hit, "ns"), fmt(key_hit, "ns"), div(hit, key_hit), "hit_over_key_work",
        fmt(f.ns(peer("AbslLru", "Hit", 100000)), "ns"), fmt(f.ns(peer("Tbb", "Hit", 100000)), "ns"))

    key_miss = f.ns("BM_KeyCopyHash", "pair_miss")
    miss = f.ns(f8("Miss", FULL), "pair_miss")
    add("function 8 miss, full tables, 1 thread / the key work alone",
        fmt(miss, "ns"), fmt(key_miss, "ns"), div(miss, key_miss), "miss_over_key_work",
        fmt(f.ns(peer("AbslLru", "Miss", FULL)), "ns"), fmt(f.ns(peer("Tbb", "Miss", FULL)), "ns"))

    for records in (100000, FULL):
        one = f.counter(f8("Hit", records, 1), "items_per_second")
        eight = f.counter(f8("Hit", records, 8), "items_per_second")

        def scaling(which):
            return fmt(div(f.counter(peer(which, "Hit", records, 8), "items_per_second"),
                           f.counter(peer(which, "Hit", records, 1), "items_per_second")), "x")

        add(f"8-thread hit aggregate / 1 thread, {records:,} records",
            fmt(eight, "M/s"), fmt(one, "M/s"), div(eight, one), "eight_over_one", scaling("AbslLru"),
            scaling("Tbb"), needs_cpus=True)

    eight = f.counter(f8("Hit", 100000, 8), "items_per_second")
    thirty_two = f.counter(f8("Hit", 100000, 32), "items_per_second")
    add("32-thread hit aggregate / 8 threads, 100,000 records", fmt(thirty_two, "M/s"), fmt(eight, "M/s"),
        div(thirty_two, eight), "thirty_two_over_eight", "", "", needs_cpus=True)

    tbb_eight = f.counter(peer("Tbb", "Hit", 100000, 8), "items_per_second")
    # Per-call time is the inverse of the aggregate: ours over tbb's is tbb's rate over ours.
    add("8-thread time per hit / tbb::concurrent_hash_map's, 100,000 records", fmt(eight, "M/s"),
        fmt(tbb_eight, "M/s") + " (tbb)", div(tbb_eight, eight), "eight_per_call_over_tbb", "", "",
        needs_cpus=True)

    p99 = f.counter(latency("BM_Function8HitLatency", 100000, 8), "p99_us")
    p99_one = f.counter(latency("BM_Function8HitLatency", 100000, 1), "p99_us")

    def peer_p99(which):
        value = f.counter(latency(f"BM_Peer{which}HitLatency", 100000, 8), "p99_us")
        return fmt(value, "us")

    add("p99 of one function 8 hit at 8 threads, 100,000 records (reference: 1 thread)",
        fmt(p99, "us"), fmt(p99_one, "us"), p99, "p99_eight_us", peer_p99("AbslLru"), peer_p99("Tbb"),
        needs_cpus=True)

    new_key = f.ns("BM_Function8MissThen9/real_time")
    absl_insert = f.ns("BM_PeerAbslLruInsert/real_time")
    add("new key at full tables (function 8 miss + function 9) / the absl LRU's miss + insert",
        fmt(new_key, "ns"), fmt(absl_insert, "ns"), div(new_key, absl_insert), "new_key_over_absl_insert", "", "")

    for stem, where in (("persist_bench", ""), ("persist_bench_memfs", f", file in memory ({MEMFS})")):
        if stem not in f.r:
            continue
        rc4 = f.ns("BM_Rc4Alone/iterations:5/real_time", stem)
        for what, name in (("save", "BM_SaveCacheFile"), ("load", "BM_LoadCacheFile")):
            t = f.ns(f"{name}/iterations:5/real_time", stem)
            add(f"{what} of full tables (400,000 records){where} / raw RC4 of the same bytes",
                fmt(t, "ms"), fmt(rc4, "ms"), div(t, rc4), f"{what}_over_rc4", "", "")

    run = "BM_SavePeakMemory/iterations:1/real_time"
    peak = f.counter(run, "peak_MB")
    image = f.counter(run, "image_MB")
    label = ("peak memory of one save / image (records included; beyond them: "
             f"{fmt(f.counter(run, 'transient_over_image'), 'x')})")
    add(label, "n/a" if peak is None else f"{peak:.0f} MB", "n/a" if image is None else f"{image:.0f} MB",
        f.counter(run, "peak_over_image"), "save_peak_over_image", "", "")
    return rows


def figure_rows(f):
    rows = []
    for kind in ("Hit", "Miss"):
        for records in (1000, 100000, FULL):
            row = [f"function 8 {kind.lower()}, {records:,} records"]
            for threads in (1, 2, 4, 8, 16, 32):
                name = f8(kind, records, threads)
                row.append(fmt(f.counter(name, "items_per_second"), "M/s") if f.has(name) else "")
            row.insert(1, fmt(f.ns(f8(kind, records)), "ns"))
            row.append(fmt(f.counter(f8(kind, records), "hit_rate")))
            rows.append(row)
    for which, label in (("AbslLru", "mutex + absl::flat_hash_map + LRU list"), ("Tbb", "tbb::concurrent_hash_map")):
        for kind in ("Hit", "Miss"):
            for records in (1000, 100000, FULL):
                row = [f"{label}: {kind.lower()}, {records:,} records"]
                for threads in (1, 2, 4, 8, 16, 32):
                    name = peer(which, kind, records, threads)
                    row.append(fmt(f.counter(name, "items_per_second"), "M/s") if f.has(name) else "")
                row.insert(1, fmt(f.ns(peer(which, kind, records)), "ns"))
                row.append(fmt(f.counter(peer(which, kind, records), "hit_rate")))
                rows.append(row)
    return rows


def single_rows(f):
    rows = []
    for name, label in (("BM_KeyCopyHash", "the key work alone: copy, upper-case, hash (miss probes)"),
                        ("BM_Function8MissThen9/real_time", "new key at full tables: function 8 miss + function 9"),
                        (f"BM_Limit/1000", "limit (hit), 1,000 records"),
                        ("BM_Limit/100000", "limit (hit), 100,000 records"),
                        (f"BM_Limit/{FULL}", "limit (hit), full tables"),
                        (f"BM_LimitMissWalk/{FULL}", "miss walk, full tables"),
                        ("BM_Function9Refresh/100000", "function 9 refresh of an existing record, 100,000 records"),
                        (f"BM_Function9Create/{FULL}", "function 9 create, full tables (each evicts)"),
                        ("BM_Function10Hit/100000", "function 10 hit, 100,000 file-copy records"),
                        ("BM_Function10Miss/100000", "function 10 miss, 100,000 file-copy records"),
                        (f"BM_Function10Hit/{FULL}", "function 10 hit, full file-copy table"),
                        (f"BM_Function10Miss/{FULL}", "function 10 miss, full file-copy table"),
                        (f"BM_Function11Create/{FULL}", "function 11 create, full file-copy table (each evicts)"),
                        ("BM_SnapshotToMemory/iterations:5/real_time", "snapshot of 400,000 records into memory"),
                        ("BM_SaveCacheFile/iterations:5/real_time", "save of the cache file, 400,000 records"),
                        ("BM_LoadCacheFile/iterations:5/real_time", "load of the cache file, 400,000 records"),
                        ("BM_Rc4Alone/iterations:5/real_time", "raw RC4 over the same bytes")):
        t = f.ns(name)
        unit = "ms" if "iterations:5" in name else "ns"
        hit_rate = f.counter(name, "hit_rate")
        rows.append([label, fmt(t, unit), "" if hit_rate is None else fmt(hit_rate)])
    for prefix, label in (("BM_Function8HitLatency", "function 8 hit"), ("BM_PeerAbslLruHitLatency", "absl peer hit"),
                          ("BM_PeerTbbHitLatency", "tbb peer hit")):
        for threads in (1, 8, 16, 32):
            name = latency(prefix, 100000, threads)
            if not f.has(name):
                continue
            p = [fmt(f.counter(name, k), "us") for k in ("p50_us", "p90_us", "p99_us", "p999_us", "max_us")]
            rows.append([f"latency of one {label}, 100,000 records, {threads} thread(s): p50 / p90 / p99 / p99.9 / max",
                         " / ".join(p), ""])
    return rows


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def machine(cpus, start_load):
    lines = [f"date: {datetime.datetime.now().astimezone().isoformat(timespec='seconds')}",
             "command: " + " ".join(sys.argv)]
    try:
        info = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        model = next((l.split(":", 1)[1].strip() for l in info.splitlines() if l.startswith("Model name")), "?")
        lines.append(f"cpu: {model}, {os.cpu_count()} logical CPUs; pinned to: {cpus or 'not pinned'}")
    except OSError:
        lines.append(f"cpu: {platform.processor()}, {os.cpu_count()} logical CPUs")
    try:
        root = pathlib.Path(__file__).resolve().parent.parent
        head = subprocess.run(["git", "-C", str(root), "log", "-1", "--format=%h %s"], capture_output=True,
                              text=True).stdout.strip()
        changed = [l[3:] for l in subprocess.run(["git", "-C", str(root), "status", "--short", "--untracked-files=no"],
                                                 capture_output=True, text=True).stdout.splitlines()]
        if head:
            lines.append(f"tree: {head}" + (f"; changed: {', '.join(changed)}" if changed else ""))
    except OSError:
        pass
    if start_load:
        lines.append("load average (1, 5, 15 min) at the start: " + " ".join(f"{x:.2f}" for x in start_load))
    try:
        lines.append("load average (1, 5, 15 min) at the end: " + " ".join(f"{x:.2f}" for x in os.getloadavg()))
    except OSError:
        pass
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/bench", help="build folder configured with -DRTS_BUILD_BENCH=ON")
    parser.add_argument("--cpus", default="",
                        help="taskset CPU list, e.g. 6-13, or 'auto': the 8 least busy CPUs (default: not pinned)")
    parser.add_argument("--repetitions", type=int, default=1, help="runs of each benchmark; medians are used")
    parser.add_argument("--min-time", default="0.5", help="--benchmark_min_time per benchmark, in seconds")
    parser.add_argument("--out", help="folder for the JSON results (default: <build>/bench/results)")
    parser.add_argument("--from-json", help="read the JSON results from this folder instead of running")
    args = parser.parse_args()

    folder = pathlib.Path(args.from_json) if args.from_json else pathlib.Path(args.out or f"{args.build}/bench/results")
    start_load = None if args.from_json else os.getloadavg()
    if args.cpus == "auto":
        args.cpus = idle_cpus(8)
    if not args.from_json:
        run_programs(pathlib.Path(args.build), folder, args.cpus, args.repetitions, args.min_time)
    results = load_results(folder)
    if not results:
        sys.exit(f"no benchmark results in {folder}")
    f = Figures(results)

    print("\n".join(machine(args.cpus, start_load)))
    print()
    print(table(["measure", "RTSCache", "reference", "ratio", "target", "verdict", "absl peer", "tbb peer"],
                ratio_rows(f, args.cpus)))
    print()
    print(table(["look-up", "time per call, 1 thread", "calls/s, 1 thread", "2 threads", "4 threads", "8 threads",
                 "16 threads", "32 threads", "hit rate"], figure_rows(f)))
    print()
    print(table(["operation", "time per call", "hit rate"], single_rows(f)))


if __name__ == "__main__":
    main()
