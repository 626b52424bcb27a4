#!/usr/bin/env python3
"""Writes every file of the game's res/ directory from code.

    python3 tools/generate_resources.py [--out DIR]

DIR defaults to the repository's res/. The output is deterministic, so running
this again reproduces the committed files byte for byte.
"""

import argparse
import json
import pathlib
import sys

sys.dont_write_bytecode = True  # keep tools/ free of __pycache__
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import level      # noqa: E402
import pixelart   # noqa: E402
import sounds     # noqa: E402
import sprites    # noqa: E402
import tileset    # noqa: E402
import weapons    # noqa: E402

REPO = pathlib.Path(__file__).resolve().parent.parent
SOUND_DIR = "sounds"
SERVER_ADDRESS = "127.0.0.1"


def write_audio_table(out):
    """audio.json maps each sound name to its path from the repository root,
    where the game runs."""
    table = {name: f"res/{SOUND_DIR}/{file}" for name, (file, _, _) in sorted(sounds.SOUNDS.items())}
    (out / "audio.json").write_text(json.dumps(table, indent=2) + "\n", encoding="utf-8")
    (out / SOUND_DIR).mkdir(exist_ok=True)
    for file, make, peak in sounds.SOUNDS.values():
        sounds.write_wav(out / SOUND_DIR / file, make(), peak)


def generate(out):
    out.mkdir(parents=True, exist_ok=True)
    level.write_project(out / "tarvok.ldtk")
    pixelart.write_png(out / level.TILESET_FILE, tileset.make_tileset())
    pixelart.write_png(out / "entity.png", sprites.make_sheet())
    pixelart.write_png(out / "light.png", sprites.make_light())
    weapons.write_table(out / "guns.json")
    write_audio_table(out)
    (out / "ip.txt").write_text(SERVER_ADDRESS + "\n", encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=REPO / "res",
                        help="directory to write into (default: the repository's res/)")
    generate(parser.parse_args().out)


if __name__ == "__main__":
    main()
