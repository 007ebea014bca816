#!/usr/bin/env python3
"""Draws the hit-rate study's CSV (hitrate_study --csv FILE): per day and policy, the hit
rate and the scans run. Usage: plot.py hitrate.csv hitrate.png (python3-matplotlib)."""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    rows = list(csv.DictReader(open(sys.argv[1], encoding="utf-8")))
    policies = list(dict.fromkeys(row["policy"] for row in rows))
    figure, (rate, scans) = plt.subplots(2, 1, sharex=True, figsize=(9, 7))
    for policy in policies:
        days = [int(row["day"]) for row in rows if row["policy"] == policy]
        rate.plot(days, [100 * float(row["hit_rate"]) for row in rows if row["policy"] == policy],
                  marker=".", label=policy)
        scans.plot(days, [int(row["scans"]) for row in rows if row["policy"] == policy], marker=".", label=policy)
    rate.set_ylabel("hit rate (%)")
    rate.set_ylim(0, 100)
    rate.legend(loc="lower right")
    scans.set_ylabel("scans run")
    scans.set_xlabel("day")
    figure.suptitle("What the scan cache spares: a month of opens, changes and daily pattern releases")
    figure.tight_layout()
    figure.savefig(sys.argv[2], dpi=100)
    print(f"plot.py: {len(days)} days of {len(policies)} policies drawn into {sys.argv[2]}")


if __name__ == "__main__":
    main()
