#!/usr/bin/env python3
"""ratios.py against a build folder of stand-in programs with known figures: it finds the
programs where the build puts them (bin/) and judges each ratio by the current target."""

import json
import os
import pathlib
import stat
import subprocess
import sys
import tempfile
import unittest

RATIOS = pathlib.Path(__file__).resolve().parent / "ratios.py"
FULL = 8192 * 50

# name: (real time in ns, counters)
FIGURES = {
    "BM_KeyCopyHash": (400, {}),
    "BM_Function8Hit/100000/real_time/threads:1": (600, {"items_per_second": 1.0e6}),
    "BM_Function8Hit/100000/real_time/threads:8": (100, {"items_per_second": 6.5e6}),
    "BM_Function8Hit/100000/real_time/threads:32": (100, {"items_per_second": 5.0e6}),
    f"BM_Function8Miss/{FULL}/real_time/threads:1": (560, {}),
    "BM_Function8HitLatency/100000/iterations:200000/real_time/threads:8": (100, {"p99_us": 2.5}),
    "BM_Function8MissThen9/real_time": (1500, {}),
}

PROGRAM = """#!{python}
import json, sys
out = next(a.split("=", 1)[1] for a in sys.argv if a.startswith("--benchmark_out="))
figures = {figures!r}
benchmarks = [dict(name=n, run_name=n, run_type="iteration", real_time=t, time_unit="ns", **c)
              for n, (t, c) in figures.items()]
json.dump({{"benchmarks": benchmarks}}, open(out, "w"))
"""


def row(output, start):
    return next(line for line in output.splitlines() if line.startswith("| " + start))


class RatiosTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.build = pathlib.Path(self.folder.name) / "build"
        (self.build / "bin").mkdir(parents=True)
        program = self.build / "bin" / "scan_path_bench"
        program.write_text(PROGRAM.format(python=sys.executable, figures=FIGURES))
        program.chmod(program.stat().st_mode | stat.S_IXUSR)

    def tearDown(self):
        self.folder.cleanup()

    def run_ratios(self, *extra):
        out = pathlib.Path(self.folder.name) / "results"
        result = subprocess.run([sys.executable, str(RATIOS), "--build", str(self.build), "--out", str(out), *extra],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout, out

    def test_finds_the_programs_in_bin_and_judges_by_the_current_targets(self):
        output, _ = self.run_ratios()
        self.assertIn("| 1.50x | <= 1.6 | met |", row(output, "function 8 hit, 100,000 records, 1 thread"))
        self.assertIn("| 1.40x | <= 1.3 | missed |", row(output, "function 8 miss, full tables"))
        if (os.cpu_count() or 1) >= 8:
            self.assertIn("| 6.50x | >= 6 | met |", row(output, "8-thread hit aggregate / 1 thread, 100,000"))
            self.assertIn("| 0.77x | >= 0.9 | missed |", row(output, "32-thread hit aggregate"))
            self.assertIn("| 2.50 us | <= 2 | missed |", row(output, "p99 of one function 8 hit"))

    def test_thread_rows_on_fewer_than_eight_cpus_are_not_measurable_here(self):
        _, out = self.run_ratios()
        result = subprocess.run([sys.executable, str(RATIOS), "--from-json", str(out), "--cpus", "0-1"],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("not measurable here (met on fewer than 8 CPUs)",
                      row(result.stdout, "8-thread hit aggregate / 1 thread, 100,000"))
        self.assertIn("| met |", row(result.stdout, "function 8 hit, 100,000 records, 1 thread"))


if __name__ == "__main__":
    unittest.main()
