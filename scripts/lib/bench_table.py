#!/usr/bin/env python3
"""Reads the output of the benchmarks (scripts/bench) and prints one table of every figure that
has a goal: figure, measured, baseline, ratio, goal, met.

A benchmark prints a goal as "(goal <= 1.3)", "(goal < 50)", "(goal >= 0.8)" or "(goal: under
100 KiB ...)" at the end of the line of its figure. The rules below name the figure and its
baseline for the lines the benchmarks print today; a goal line that no rule knows still gets a
row, named by its own text."""
import re
import sys

GOAL = re.compile(r"\(goal:?\s*(<=|>=|<|>|under)\s*([0-9.]+)")

# (pattern of the line, figure, baseline, what the goal is compared with: "ratio" or "value")
RULES = [
    (r"ratio decode/parse\s*:\s*([0-9.]+)", "contract answer: parse + decode", "bare JSON parse", "ratio"),
    (r"ratio screen/fetch\s*:\s*([0-9.]+)", "search screen: tap to first row", "fetch + decode alone", "ratio"),
    (r"ratio growth/body\s*:\s*([0-9.]+)", "search screen: heap for the rows", "answer body", "ratio"),
    (r"ratio tap/bare\s*:\s*([0-9.]+)", "viewer: tap to first page painted", "bare load + one drawing", "ratio"),
    (r"heap growth 3x over fitted\s*:\s*([0-9.]+) MiB", "viewer: heap at 3x (MiB more)", "fitted width", "value"),
    (r"longest UI-thread stall ([0-9.]+) ms", "viewer: pinch, longest stall (ms)", "", "value"),
    (r"ratio find viewer/model\s*:\s*([0-9.]+)", "viewer: find on the last page", "QPdfSearchModel alone", "ratio"),
    (r"find: longest UI-thread stall: ([0-9.]+) ms", "viewer: find, longest stall (ms)", "", "value"),
    (r"ratio tiles/whole ([0-9.]+)", "viewer: every tile of a page at 3x", "one drawing of the whole page", "ratio"),
    (r"ratio opener/curl = ([0-9.]+)", "opener: 200 MiB download throughput", "curl", "ratio"),
    (r"ratio opener/floor = ([0-9.]+)", "opener: 200 MiB download throughput", "minimal WinINet download", "ratio"),
    (r"QuonOpener.exe \(i686\): [0-9]+ bytes = ([0-9]+) KiB", "opener: signed deliverable (KiB)", "", "value"),
    (r"start to installer launch .* ratio ([0-9.]+)", "opener: start to installer launch", "bare curl fetches", "ratio"),
    (r"minimal WinINet program .* ratio ([0-9.]+)", "opener: start to installer launch", "minimal WinINet program", "ratio"),
    (r"start to the client's launch .* ratio ([0-9.]+)", "opener: start to client launch", "bare CreateProcess", "ratio"),
]


def met(value, op, goal):
    return {"<=": value <= goal, "<": value < goal, "under": value < goal,
            ">=": value >= goal, ">": value > goal}[op]


def rows_of(lines):
    rows = []
    document = ""  # the viewer's figures of its scanned run are named as such
    for line in lines:
        if line.startswith("== "):
            document = "scanned " if line.startswith("== viewer_bench scanned") else ""
        goal = GOAL.search(line)
        if not goal:
            continue
        op, target = goal.group(1), float(goal.group(2))
        for pattern, figure, baseline, kind in RULES:
            found = re.search(pattern, line)
            if found:
                value = float(found.group(1))
                break
        else:  # a goal line no rule knows: its last number before the goal
            numbers = re.findall(r"[0-9]+(?:\.[0-9]+)?", line[:goal.start()])
            if not numbers:
                continue
            value, kind, baseline = float(numbers[-1]), "value", ""
            figure = line[:goal.start()].split(":")[0].strip()[:40]
        if document and figure.startswith("viewer: "):
            figure = "viewer (" + document.strip() + "): " + figure[len("viewer: "):]
        rows.append((figure, baseline or "-",
                     f"{value:g}" if kind == "ratio" else "-",
                     f"{value:g}" if kind == "value" else "-",
                     f"{'<' if op == 'under' else op} {target:g}",
                     "yes" if met(value, op, target) else "NO"))
    return rows


def main():
    lines = []
    failed = []
    for path in sys.argv[1:]:
        name, _, file = path.partition("=")
        try:
            with open(file, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            text = ""
        lines += text.splitlines()
        if "BENCH FAILED" in text or not text:
            failed.append(name)
    rows = rows_of(lines)
    head = ("figure", "baseline", "ratio", "measured", "goal", "met")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    print("  ".join(h.ljust(w) for h, w in zip(head, widths)))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)))
    for name in failed:
        print(f"{name}: did not finish (see its output above)")
    # A goal not met is a figure to look at, not a failure: only a benchmark that did not finish fails.
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
