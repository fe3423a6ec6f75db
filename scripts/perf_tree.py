#!/usr/bin/env python3
"""Splits a perf profile below one function.

Reads `perf script` output (a profile recorded with call graphs, e.g.
`perf record --call-graph dwarf,32768 -o OUT build-release/bench/table_bench ...`) on standard
input and, among the samples whose stack passes through a frame whose name contains ROOT,
prints the share of each function one, two, ... DEPTH levels below the innermost such frame
(inclusive), and then the self shares of the leaf functions:

    perf script -i OUT | python3 scripts/perf_tree.py 'TDataCursor::AppendRecord' 4
    perf script -i OUT | WITHIN=ExecuteSubSelectInsertQuery \\
        python3 scripts/perf_tree.py 'BeginIndexKeyInsert' 3

WITHIN keeps only the stacks that also pass through a frame containing its text (a function
called both while a benchmark loads its tables and while it is timed, counted only in the
timed statement). Unlike callgrind's inclusive costs, the shares are of samples, so a
recursive function is never counted twice.
"""
import collections
import os
import re
import sys


def read_stacks(lines):
    """Yields each sample's stack, innermost frame first, as function names."""
    stack = []
    for line in lines:
        if not line.strip() or line[0] not in " \t":
            if stack:
                yield stack
            stack = []
            continue
        parts = line.strip().split(None, 1)
        if len(parts) < 2:
            continue
        name = re.sub(r"\+0x[0-9a-f]+.*$", "", parts[1])
        stack.append(re.sub(r"\(.*", "", name))
    if stack:
        yield stack


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: perf script | perf_tree.py ROOT [DEPTH]")
    root = sys.argv[1]
    depth = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    within = os.environ.get("WITHIN")
    samples = 0
    below = collections.Counter()
    leaves = collections.Counter()
    for stack in read_stacks(sys.stdin):
        if within and not any(within in frame for frame in stack):
            continue
        roots = [i for i, frame in enumerate(stack) if root in frame]
        if not roots:
            continue
        samples += 1
        leaves[stack[0]] += 1
        top = roots[-1]
        for level in range(1, min(depth, top) + 1):
            below[(level, stack[top - level])] += 1
    print("samples", samples)
    if samples == 0:
        return
    for level in range(1, depth + 1):
        print("--- level", level)
        for (at, name), count in below.most_common():
            if at == level and count * 100 >= samples:
                print("%5.1f%% %s" % (100.0 * count / samples, name[:150]))
    print("--- self")
    for name, count in leaves.most_common(25):
        print("%5.1f%% %s" % (100.0 * count / samples, name[:150]))


if __name__ == "__main__":
    try:
        main()
    except BrokenPipeError:
        pass
