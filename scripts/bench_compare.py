#!/usr/bin/env python3
"""Compares the ratio tables of whole benchmark runs made before and after a change.

    python3 scripts/bench_compare.py before-1.txt before-2.txt ... -- after-1.txt ...

Each file is the printed output of one run of bench/table_bench. For every row of the closing
table it prints the ratios of each run, their medians, and whether the two sets of runs
overlap; a row whose sets do not overlap is worth running again on its own
(--benchmark_filter) before calling it a change. Run the two binaries alternately, so that a
change of the machine's load falls on both sides.
"""
import re
import statistics
import sys

ROW = re.compile(r"^(.*?)\s+\S+\s+[\d.]+ [num]?s\s+[\d.]+ [num]?s\s+([\d.]+)\s*$")


def ratios(path):
    rows = {}
    with open(path, encoding="utf-8") as run:
        for line in run:
            match = ROW.match(line)
            if match and "/" not in match.group(1):
                rows[match.group(1).strip()] = float(match.group(2))
    return rows


def main(arguments):
    if "--" not in arguments:
        sys.exit("usage: bench_compare.py BEFORE... -- AFTER...")
    cut = arguments.index("--")
    before = [ratios(path) for path in arguments[:cut]]
    after = [ratios(path) for path in arguments[cut + 1:]]
    if not before or not after:
        sys.exit("bench_compare.py: runs are needed on both sides")
    print("| Operation | before | after | median before | median after | |")
    print("| --- | --- | --- | --- | --- | --- |")
    for name in before[0]:
        old = [run.get(name) for run in before]
        new = [run.get(name) for run in after]
        if None in old or None in new:
            continue
        if min(new) <= max(old) and min(old) <= max(new):
            verdict = ""
        else:
            verdict = "after lower" if statistics.median(new) < statistics.median(old) else "after higher"
        print(f"| {name} | {' '.join(f'{x:.2f}' for x in old)} | {' '.join(f'{x:.2f}' for x in new)}"
              f" | {statistics.median(old):.2f} | {statistics.median(new):.2f} | {verdict} |")


if __name__ == "__main__":
    main(sys.argv[1:])
