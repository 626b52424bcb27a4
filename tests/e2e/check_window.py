#!/usr/bin/env python3
"""Tells whether a picture of the game's window shows the level's ground.

    check_window.py PICTURE.ppm LEVEL.ldtk

With no local player the camera rests at the level's origin with zoom 2.7,
so each ground tile has a known place on screen: the middle of every tile on
screen must show something other than the background, and the middle of
every empty cell away from tiles and ladders must show the background alone.
Exit status 0 when it does, 1 when not (with the reason).
"""
import json
import sys

BACKGROUND = (20, 20, 20)
LOGICAL_WIDTH, LOGICAL_HEIGHT = 1920, 1080
ZOOM = 2.7
CELL = 16
ENOUGH = 0.9  # share of the cells that must look right, for rounding at edges


def read_ppm(path):
    with open(path, "rb") as file:
        data = file.read()
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    if len(pixels) < width * height * 3:
        raise ValueError(f"{path}: short pixel data")
    return width, height, pixels


def level_cells(path):
    """The ground cells (column, row) and the ladders' rectangles of level 0."""
    level = json.load(open(path))["levels"][0]
    ground, ladders = set(), []
    for layer in level["layerInstances"]:
        if layer["__identifier"] == "Ground":
            for tile in layer["gridTiles"] + layer["autoLayerTiles"]:
                ground.add((tile["px"][0] // CELL, tile["px"][1] // CELL))
        elif layer["__identifier"] == "Entities":
            for entity in layer["entityInstances"]:
                if entity["__identifier"] == "Ladder":
                    x, y = entity["px"]
                    ladders.append((x, y, entity["width"], entity["height"]))
    return ground, ladders


def near_ladder(column, row, ladders):
    x, y = column * CELL, row * CELL
    return any(x < lx + lw + CELL and lx < x + 2 * CELL and y < ly + lh + CELL and ly < y + 2 * CELL
               for lx, ly, lw, lh in ladders)


def main(picture, level):
    width, height, pixels = read_ppm(picture)
    ground, ladders = level_cells(level)
    # The logical view covers the window, keeping its shape, centred.
    scale = max(width / LOGICAL_WIDTH, height / LOGICAL_HEIGHT)
    left = (width - LOGICAL_WIDTH * scale) / 2
    top = (height - LOGICAL_HEIGHT * scale) / 2

    def middle_of_cell(column, row):
        """Pixels of the middle half of a cell on screen, or None when off screen."""
        x0 = left + scale * (LOGICAL_WIDTH / 2 + ZOOM * (column + 0.25) * CELL)
        y0 = top + scale * (LOGICAL_HEIGHT / 2 + ZOOM * (row + 0.25) * CELL)
        side = scale * ZOOM * CELL / 2
        if x0 < 0 or y0 < 0 or x0 + side >= width or y0 + side >= height:
            return None
        return [tuple(pixels[3 * (y * width + x):3 * (y * width + x) + 3])
                for y in range(int(y0) + 1, int(y0 + side)) for x in range(int(x0) + 1, int(x0 + side))]

    drawn = shown = 0
    for column, row in ground:
        cell = middle_of_cell(column, row)
        if cell is not None:
            shown += 1
            drawn += any(pixel != BACKGROUND for pixel in cell)
    clear = empty = 0
    columns = max((c for c, _ in ground), default=0) + 1
    rows = max((r for _, r in ground), default=0) + 1
    for column in range(columns):
        for row in range(rows):
            neighbours = {(column + dx, row + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
            if neighbours & ground or near_ladder(column, row, ladders):
                continue
            cell = middle_of_cell(column, row)
            if cell is not None:
                empty += 1
                clear += all(pixel == BACKGROUND for pixel in cell)
    print(f"ground cells on screen: {shown}, drawn: {drawn}; empty cells on screen: {empty}, clear: {clear}")
    if shown < 20 or drawn < ENOUGH * shown:
        print("the ground is not drawn where the level has it")
        return 1
    if empty and clear < ENOUGH * empty:
        print("something is drawn where the level is empty")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
