#!/usr/bin/env python3
"""Turns the JSON reports of one benchmark run into the results table, each
operation beside its floor, with the ratio and the target it must meet.

Usage: results.py RESULTS.md REPORT.json...

Prints the table and writes it, with the run's date and core count, to
RESULTS.md. A benchmark that failed is printed and nothing is written, so the
file only ever holds a whole run. Every figure comes from the reports given.
"""

import datetime
import json
import sys

# What each benchmark measures, in the table's words.
OPERATIONS = {
    "serverStep": "server step: match rules, no input pending",
    "answerAtArrival": "answer to one input, timed at its arrival",
    "clientFrame": "client frame, present included",
    "tallLadderFrame": "client frame, one ladder 16,777,216 px tall",
    "threeComponentSystem": "ECS: one step of a three-component system",
    "deferredCreateDestroy": "ECS: one step making and destroying entities, deferred",
    "playerByBulletQuery": "ECS: one step of a player-by-bullet nested query",
    "groundTileLookup": "level: the tile of every ground cell and of a ring around it",
    "groundLayerByName": "level: the ground layer by name",
}

# The sizes of the benchmarks that carry none in their names.
SIZES = {
    "threeComponentSystem": "10,000 entities",
    "threeComponentFloor": "10,000 entities",
    "deferredCreateDestroy": "1,000 made, 1,000 destroyed",
    "playerByBulletQuery": "32 players × 2,000 bullets",
    "playerByBulletFloor": "32 players × 2,000 bullets",
    "groundTileLookup": "62 × 37 cells",
    "groundLayerByName": "2 layers",
}

# The floor each operation is set against: a benchmark of the same size (or
# of one size only), or a counter that the operation's own run reports.
FLOORS = {
    "serverStep": "serverStepFloor",
    "answerAtArrival": "roundTrip",
    "threeComponentSystem": "threeComponentFloor",
    "playerByBulletQuery": "playerByBulletFloor",
}
FLOOR_COUNTERS = {"clientFrame": "floor_s", "tallLadderFrame": "floor_s"}

# The most each ratio may be, for the sizes the targets name (None: every size).
TARGETS = {
    "serverStep": (2.0, {"1 player, 2000 bullets", "32 players, 2000 bullets"}),
    "answerAtArrival": (3.0, None),
    "threeComponentSystem": (2.5, None),
    "playerByBulletQuery": (2.5, None),
    "clientFrame": (1.1, None),
    "tallLadderFrame": (1.1, None),
}

NOTES = """\
- **time**: wall-clock time of one operation, the median of the repetitions
  (run interleaved, so that every benchmark meets the same load);
  **CPU**: the benchmarking thread's CPU time. Both depend on the machine's load
  at the time of the run (load average above). **floor**: the same work done
  the plainest way, measured in the same run; **ratio**: time over floor.
  The answer's CPU includes the wait for the rest of its server step, and the
  frame's the drawing of its floor, which alternates with it on the same thread.
- **server step**: the match rules for P server-side players with fire off and
  B bullets on the real level, with the receiving system polling a socket that
  has nothing pending. Players and bullets sit in free cells of the level,
  apart from each other, and the bullets have speed 0, so nothing hits and
  nothing leaves: every step moves every bullet, tests it against the ground
  and against every player. Its floor polls the socket once and does the same
  moves, ground-cell tests and box tests (the same exact pre-test, SDL judging
  the rest) on plain `std::vector`s.
- **answer to one input**: a client socket on loopback sends one 24-byte
  input; the server step, run in a thread of its own, receives it, builds the
  snapshot of 8 players and 255 bullets and sends its 2280 bytes back; the
  time runs from the send to the snapshot's arrival at the client socket (the
  systems that run after the answer has left are not in it). Its floor is a
  bare round trip between the same sockets: 24 bytes out, taken by a thread
  polling the server socket, 2280 bytes straight back.
- **client frame**: `SDL_AppIterate` of the game started in-process on SDL's
  dummy video driver with the software renderer, the real level, N local
  players on virtual gamepads at rest (the camera settled on them) and a
  snapshot of 8 players and 255 bullets; the copy does not host, and its
  inputs go to a socket that takes them in. Its floor, timed in alternation
  with it, draws the picture of the frame just drawn, by the same draw calls
  on the same renderer and textures, and presents it.
- **client frame, one ladder 16,777,216 px tall**: the client frame with 1
  local player, the level's first ladder made 16,777,216 px tall and the
  camera (zoom 2.7) on it, at its top or 8,388,608 px below; its floor, timed
  in alternation with it, is the same frame with that ladder only as tall as
  the view shows of it and a tile more at each end (216 or 432 px, the size
  of an ordinary ladder), so the ratio is what the ladder's length costs.
- **ECS**: the stand-in on the shapes the game gives it; the floors are the
  same loops over plain arrays of the component structs.
- **level**: the real level "res/tarvok.ldtk" (60 by 35 cells): every cell of
  its "Ground" layer and the ring of cells around it looked up one by one, as
  the tile test does for each body; and that layer found by its name.
"""


def size_of(parts):
    """'players:7', 'bullets:255' -> '7 players, 255 bullets'."""
    words = []
    for part in parts:
        if part in ("real_time", "manual_time") or part.startswith(("min_time:", "iterations:", "repeats:")):
            continue
        key, _, value = part.rpartition(":")
        name = key.replace("_", " ")
        if name.endswith("s") and value == "1":
            name = name[:-1]
        words.append(f"{value} {name}".strip())
    return ", ".join(words)


def load(paths):
    """Rows (family, size, real ns, cpu ns, counters) in report order, the
    load average at the start of each report, and errors."""
    rows, errors, contexts = [], [], []
    for path in paths:
        with open(path, encoding="utf-8") as report_file:
            report = json.load(report_file)
        contexts.append(report["context"])
        for entry in report["benchmarks"]:
            name = entry.get("run_name", entry["name"])
            if entry.get("error_occurred"):
                errors.append(f"{name}: {entry.get('error_message', 'failed')}")
                continue
            if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
                continue
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry.get("time_unit", "ns")]
            family, *parts = name.split("/")
            size = size_of(parts) or SIZES.get(family, "")
            counters = {key: value for key, value in entry.items() if key.endswith("_s")}
            rows.append((family, size, entry["real_time"] * scale, entry["cpu_time"] * scale, counters))
    return rows, errors, contexts


def duration(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def floor_of(family, size, counters, real):
    """The floor's time in ns for a row, or None."""
    if family in FLOOR_COUNTERS:
        seconds = counters.get(FLOOR_COUNTERS[family])
        return seconds * 1e9 if seconds else None
    floors = real.get(FLOORS.get(family), {})
    if size in floors:
        return floors[size]
    return next(iter(floors.values())) if len(floors) == 1 else None


def in_order(rows):
    """Rows by operation, as OPERATIONS lists them, then by their sizes'
    numbers: the interleaved runs report them in no useful order."""
    families = list(OPERATIONS)

    def key(row):
        family, size = row[0], row[1]
        numbers = [int(word) for word in size.replace(",", "").split() if word.isdigit()]
        return (families.index(family) if family in families else len(families), numbers)

    return sorted(rows, key=key)


def table(rows):
    """Markdown lines: every operation with its floor, ratio and target."""
    rows = in_order(rows)
    real = {}
    for family, size, ns, _, _ in rows:
        real.setdefault(family, {})[size] = ns
    floor_families = set(FLOORS.values())
    lines = ["| operation | size | time | CPU | floor | ratio | target |", "|---|---|---|---|---|---|---|"]
    for family, size, ns, cpu, counters in rows:
        if family in floor_families:
            continue
        floor = floor_of(family, size, counters, real)
        ratio = f"{ns / floor:.2f}×" if floor else ""
        target = ""
        limit, sizes = TARGETS.get(family, (None, None))
        if limit and floor and (sizes is None or size in sizes):
            target = f"≤ {limit:g}×: " + ("met" if ns / floor <= limit else "**missed**")
        lines.append(f"| {OPERATIONS.get(family, family)} | {size} | {duration(ns)} | {duration(cpu)} "
                     f"| {duration(floor) if floor else ''} | {ratio} | {target} |")
    return lines


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    rows, errors, contexts = load(sys.argv[2:])
    lines = table(rows)
    print("\n".join(lines))
    if errors:
        failures = dict.fromkeys(errors)  # every repetition reports its failure
        print(f"\nbench: FAILED, {sys.argv[1]} left as it was:", *failures, sep="\n  ", file=sys.stderr)
        sys.exit(1)
    date = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    loads = "; ".join(
        ", ".join(f"{value:.2f}" for value in context.get("load_avg", [])) or "unknown" for context in contexts)
    first = contexts[0]
    header = [
        "# Benchmark results",
        "",
        f"Measured by `scripts/bench` on {date}: {first['num_cpus']} cores at "
        f"{first['mhz_per_cpu']} MHz; load average (1, 5, 15 minutes) at the start of each "
        f"benchmark program: {loads}.",
        "",
    ]
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        out.write("\n".join(header + lines) + "\n\n" + NOTES)


if __name__ == "__main__":
    main()
