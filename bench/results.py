#!/usr/bin/env python3
"""Turns the JSON reports of one benchmark run into the results table.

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
    "answerToInput": "answer to one input: send, server step, snapshot, receive",
    "loopbackDatagram": "floor of the answer: one loopback datagram, send + receive",
    "clientFrame": "client frame, whole (present included)",
    "renderPresent": "present alone, nothing queued",
    "threeComponentSystem": "ECS: one step of a three-component system",
    "deferredCreateDestroy": "ECS: one step making and destroying entities, deferred",
    "playerByBulletQuery": "ECS: one step of a player-by-bullet nested query",
    "groundTileLookup": "level: the tile of every ground cell and of a ring around it",
    "groundLayerByName": "level: the ground layer by name",
}

# The sizes of the benchmarks that carry none in their names.
SIZES = {
    "threeComponentSystem": "10,000 entities",
    "deferredCreateDestroy": "1,000 made, 1,000 destroyed",
    "playerByBulletQuery": "32 players × 2,000 bullets",
    "groundTileLookup": "62 × 37 cells",
    "groundLayerByName": "2 layers",
}

# The floor each operation is set against.
FLOORS = {"answerToInput": "loopbackDatagram"}

FRAME, PRESENT = "clientFrame", "renderPresent"
FRAME_WITHOUT_PRESENT = "client frame, excluding present (whole − present)"

NOTES = """\
- **time**: wall-clock time of one operation, the median of the repetitions;
  **CPU**: the benchmarking thread's CPU time. Both depend on the machine's load
  at the time of the run (load average above).
- **server step**: the match rules for P server-side players with fire off and
  B bullets on the real level, with the receiving system polling a socket that
  has nothing pending. Players and bullets sit in free cells of the level,
  apart from each other, and the bullets have speed 0, so nothing hits and
  nothing leaves: every step moves every bullet, tests it against the ground
  and against every player.
- **answer to one input**: a client socket on loopback sends one 24-byte input;
  one server step (with 7 players and 255 bullets) receives it, builds the
  snapshot and sends its 2280 bytes back; the client receives it. Its floor
  sends and receives one 2280-byte datagram between the same two sockets.
- **client frame**: `SDL_AppIterate` of the game started in-process on SDL's
  dummy video driver with the software renderer, the real level, N local
  players on virtual gamepads at rest and a snapshot of 7 players and 255
  bullets; the copy does not host. The software renderer draws the frame's
  queued commands when it presents, so that drawing is part of the frame;
  **present alone** is `SDL_RenderPresent` with nothing queued, and the rows
  *excluding present* are the whole frame minus it.
- **level**: the real level "res/tarvok.ldtk" (60 by 35 cells): every cell of
  its "Ground" layer and the ring of cells around it looked up one by one, as
  the tile test does for each body; and that layer found by its name.
"""


def size_of(parts):
    """'players:7', 'bullets:255' -> '7 players, 255 bullets'."""
    words = []
    for part in parts:
        if part == "real_time" or part.startswith(("min_time:", "iterations:", "repeats:")):
            continue
        key, _, value = part.rpartition(":")
        name = key.replace("_", " ")
        if name.endswith("s") and value == "1":
            name = name[:-1]
        words.append(f"{value} {name}".strip())
    return ", ".join(words)


def load(paths):
    """Rows (family, size, real ns, cpu ns) in report order, and errors."""
    rows, errors, context = [], [], None
    for path in paths:
        with open(path, encoding="utf-8") as report_file:
            report = json.load(report_file)
        context = context or report["context"]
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
            rows.append((family, size, entry["real_time"] * scale, entry["cpu_time"] * scale))
    return rows, errors, context


def duration(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def table(rows):
    """Markdown lines: the measured rows with their floors' ratios, and after
    the present, the frames without it."""
    real = {family: ns for family, _, ns, _ in rows}
    lines = ["| operation | size | time | CPU | ratio to floor |", "|---|---|---|---|---|"]
    for family, size, ns, cpu in rows:
        floor = real.get(FLOORS.get(family))
        ratio = f"{ns / floor:.1f}×" if floor else ""
        lines.append(f"| {OPERATIONS.get(family, family)} | {size} | {duration(ns)} | {duration(cpu)} | {ratio} |")
        if family == PRESENT:
            for frame, frame_size, frame_ns, frame_cpu in rows:
                if frame == FRAME:
                    lines.append(f"| {FRAME_WITHOUT_PRESENT} | {frame_size} | {duration(frame_ns - ns)} "
                                 f"| {duration(frame_cpu - cpu)} | |")
    return lines


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    rows, errors, context = load(sys.argv[2:])
    lines = table(rows)
    print("\n".join(lines))
    if errors:
        failures = dict.fromkeys(errors)  # every repetition reports its failure
        print(f"\nbench: FAILED, {sys.argv[1]} left as it was:", *failures, sep="\n  ", file=sys.stderr)
        sys.exit(1)
    date = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    load_avg = ", ".join(f"{value:.2f}" for value in context.get("load_avg", []))
    header = [
        "# Benchmark results",
        "",
        f"Measured by `scripts/bench` on {date}: {context['num_cpus']} cores at "
        f"{context['mhz_per_cpu']} MHz, load average {load_avg or 'unknown'} at the start of the run.",
        "",
    ]
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        out.write("\n".join(header + lines) + "\n\n" + NOTES)


if __name__ == "__main__":
    main()
