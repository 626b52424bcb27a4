"""The ground tile set (main-tileset.png) and the rules that pick a tile for a
level cell.

Each tile is named by (material, exposed sides, variant). The exposed sides are
the letters of "tblr" for which the neighbouring cell is empty, so a cell of the
level can ask for the tile that matches its surroundings.
"""

import random

from pixelart import TRANSPARENT, Image, hex_colour

TILE = 16
COLUMNS = 8

# Shades of each material, darkest first.
OUTLINE = hex_colour("#1b1420")
DIRT = [hex_colour(c) for c in ("#3b2216", "#5a3622", "#74472b", "#8c5a35")]
PEBBLE = [hex_colour(c) for c in ("#4d4a55", "#77737f", "#a29eaa")]
GRASS = [hex_colour(c) for c in ("#1f4d2b", "#2f7a36", "#4fa83d", "#86d25a")]
STONE = [hex_colour(c) for c in ("#2b2c3a", "#454a5c", "#5f667a", "#8089a0", "#a8b1c4")]
BRICK = [hex_colour(c) for c in ("#3a1a1c", "#6e2b27", "#93402f", "#b95c40")]
MORTAR = hex_colour("#2d2230")
CAP = [hex_colour(c) for c in ("#6b6a74", "#9d9aa3", "#c9c5cb")]
WOOD = [hex_colour(c) for c in ("#34200f", "#5c3a1c", "#84562b", "#ad7840")]
FLOWERS = [hex_colour(c) for c in ("#f2d64b", "#e8678d", "#f1eee4")]

# Row by row, the tiles of the sheet: (material, exposed sides, variant).
LAYOUT = [
    [("grass", "t", 0), ("grass", "t", 1), ("grass", "t", 2), ("grass", "t", 3),
     ("grass", "lt", 0), ("grass", "rt", 0), ("grass", "lrt", 0), ("grass", "bt", 0)],
    [("dirt", "", 0), ("dirt", "", 1), ("dirt", "", 2), ("dirt", "l", 0),
     ("dirt", "r", 0), ("dirt", "b", 0), ("dirt", "bl", 0), ("dirt", "br", 0)],
    [("stone", "", 0), ("stone", "", 1), ("stone", "", 2), ("stone", "t", 0),
     ("stone", "b", 0), ("stone", "l", 0), ("stone", "r", 0), ("stone", "blr", 0)],
    [("brick", "t", 0), ("brick", "lt", 0), ("brick", "rt", 0), ("brick", "b", 0),
     ("brick", "bl", 0), ("brick", "br", 0), ("brick", "", 0), ("brick", "", 1)],
    [("plank", "l", 0), ("plank", "", 0), ("plank", "r", 0), ("plank", "lr", 0),
     ("stone", "bl", 0), ("stone", "br", 0), ("stone", "lt", 0), ("stone", "rt", 0)],
]
ROWS = len(LAYOUT)
WIDTH = COLUMNS * TILE
HEIGHT = ROWS * TILE

# Sides that a material shows; others are drawn the same whatever lies there.
SHOWN_SIDES = {"grass": "tblr", "dirt": "tblr", "stone": "tblr", "brick": "tblr", "plank": "lr"}


def tile_positions():
    """{(material, sides, variant): (column, row)} for every tile of the sheet."""
    return {(material, "".join(sorted(sides)), variant): (col, row)
            for row, row_tiles in enumerate(LAYOUT)
            for col, (material, sides, variant) in enumerate(row_tiles)}


def pick_tile(material, exposed, pick):
    """The (column, row) of the tile that best fits a cell.

    material: "dirt" (grass-topped where open above), "stone", "brick" or "plank";
    exposed: the letters of "tblr" whose neighbour is empty; pick: a number in
    [0, 1) that chooses among the variants of the best fit.
    Sides that have no matching tile are dropped, the bottom first.
    """
    if material == "dirt" and "t" in exposed:
        material = "grass"
    sides = "".join(sorted(s for s in exposed if s in SHOWN_SIDES[material]))
    positions = tile_positions()
    for drop in ("", "b", "l", "r", "lr", "bl", "br", "blr", "t", "bt", "tblr"):
        wanted = "".join(sorted(s for s in sides if s not in drop))
        variants = [pos for (mat, edge, _), pos in sorted(positions.items())
                    if mat == material and edge == wanted]
        if variants:
            # Squared, so that the plain first variant is the most common.
            return variants[min(int(pick * pick * len(variants)), len(variants) - 1)]
    raise ValueError(f"no tile for material {material!r}")


def noisy(rng, shades, weights):
    """One of the shades, drawn with the given weights."""
    roll = rng.random() * sum(weights)
    for shade, weight in zip(shades, weights):
        roll -= weight
        if roll < 0:
            return shade
    return shades[-1]


def draw_pebble(img, ox, oy, x, y, rng):
    img.put(ox + x, oy + y, PEBBLE[1])
    img.put(ox + x + 1, oy + y, PEBBLE[2] if rng.random() < 0.7 else PEBBLE[1])
    img.put(ox + x, oy + y + 1, PEBBLE[0])
    img.put(ox + x + 1, oy + y + 1, PEBBLE[0])


def draw_dirt(img, ox, oy, rng, sides, variant):
    for y in range(TILE):
        for x in range(TILE):
            img.put(ox + x, oy + y, noisy(rng, DIRT, (1, 4, 10, 3)))
    for _ in range(2 + variant):
        draw_pebble(img, ox, oy, 1 + int(rng.random() * 13), 3 + int(rng.random() * 11), rng)
    if variant == 2:
        # A root winding down through the soil.
        x = 4 + int(rng.random() * 8)
        for y in range(2, 14):
            img.put(ox + x, oy + y, DIRT[0])
            if rng.random() < 0.3:
                x += 1 if rng.random() < 0.5 else -1
    shade_edges(img, ox, oy, sides, DIRT[0], DIRT[1])


def shade_edges(img, ox, oy, sides, outline, shade):
    """Dark outline on the open sides, with a softer shade just inside."""
    for i in range(TILE):
        if "l" in sides:
            img.put(ox + 1, oy + i, shade)
        if "r" in sides:
            img.put(ox + 14, oy + i, shade)
        if "b" in sides:
            img.put(ox + i, oy + 14, shade)
    for i in range(TILE):
        if "l" in sides:
            img.put(ox, oy + i, outline)
        if "r" in sides:
            img.put(ox + 15, oy + i, outline)
        if "b" in sides:
            img.put(ox + i, oy + 15, outline)


def draw_grass_cap(img, ox, oy, rng, sides, blades, flowers):
    """Turf over the top of a tile; blades stick up into the first row."""
    depth = [4 + int(rng.random() * 3) for _ in range(TILE)]
    for x in range(TILE):
        for y in range(depth[x]):
            img.put(ox + x, oy + y, GRASS[3] if y == 1 else noisy(rng, GRASS[1:4], (2, 6, 1)))
        img.put(ox + x, oy + depth[x], GRASS[0])
        if rng.random() < 0.35:
            img.put(ox + x, oy + depth[x] + 1, GRASS[0])
    # The top row is mostly open: only the blades reach into it.
    for x in range(TILE):
        img.put(ox + x, oy, GRASS[3] if rng.random() < blades else TRANSPARENT)
    for side, x0, step in (("l", 0, 1), ("r", 15, -1)):
        if side in sides:
            for y in range(TILE - 5):
                img.put(ox + x0, oy + y, OUTLINE if y > 1 else TRANSPARENT)
                img.put(ox + x0 + step, oy + y, GRASS[1] if y < 8 - int(rng.random() * 3) else DIRT[1])
            img.put(ox + x0, oy + 1, GRASS[2])
    for _ in range(flowers):
        x = 2 + int(rng.random() * 12)
        img.put(ox + x, oy, FLOWERS[int(rng.random() * 3)])
        img.put(ox + x, oy + 1, GRASS[0])


def draw_grass(img, ox, oy, rng, sides, variant):
    draw_dirt(img, ox, oy, rng, sides.replace("t", ""), 0)
    draw_grass_cap(img, ox, oy, rng, sides, blades=(0.3, 0.6, 0.35, 0.3)[variant],
                   flowers=2 if variant == 2 else 0)
    if variant == 3:
        draw_pebble(img, ox, oy, 5 + int(rng.random() * 6), 9, rng)


def draw_stone(img, ox, oy, rng, sides, variant):
    # Two courses of blocks; each block has a lit top-left and a dark bottom-right.
    joints = ((5, 12), (9, 2), (7, 13))[variant]
    courses = ((0, 8, joints[0]), (8, 8, joints[1]))
    for top, height, joint in courses:
        for left, right in ((0, joint), (joint, TILE)):
            for y in range(top, top + height):
                for x in range(left, right):
                    if y == top + height - 1 or x == right - 1:
                        colour = MORTAR
                    elif y == top or x == left:
                        colour = STONE[4] if rng.random() < 0.6 else STONE[3]
                    elif y == top + height - 2 or x == right - 2:
                        colour = STONE[1]
                    else:
                        colour = noisy(rng, STONE[1:4], (1, 6, 2))
                    img.put(ox + x, oy + y, colour)
    if variant == 2:
        # A crack across the lower block.
        x = 3
        for y in range(9, 15):
            img.put(ox + x, oy + y, STONE[0])
            x += 1
    if "t" in sides:
        for x in range(TILE):
            for y in range(2 + int(rng.random() * 3)):
                img.put(ox + x, oy + y, GRASS[1] if y else GRASS[2])
    shade_edges(img, ox, oy, sides.replace("t", ""), OUTLINE, STONE[0])


def draw_brick(img, ox, oy, rng, sides, variant):
    for y in range(TILE):
        course = y // 4
        shift = 4 if (course + variant) % 2 else 0
        for x in range(TILE):
            if y % 4 == 3 or (x + shift) % 8 == 7:
                colour = MORTAR
            elif y % 4 == 0:
                colour = BRICK[3]
            else:
                colour = noisy(rng, BRICK[1:4], (1, 7, 1))
            img.put(ox + x, oy + y, colour)
    if "t" in sides:
        for x in range(TILE):
            img.put(ox + x, oy, CAP[2])
            img.put(ox + x, oy + 1, CAP[1])
            img.put(ox + x, oy + 2, CAP[1] if x % 8 != 7 else CAP[0])
            img.put(ox + x, oy + 3, OUTLINE)
    shade_edges(img, ox, oy, sides.replace("t", ""), OUTLINE, BRICK[0])
    if "t" in sides:
        for side, x in (("l", 0), ("r", 15)):
            if side in sides:
                for y in range(3):
                    img.put(ox + x, oy + y, CAP[0])


def draw_plank(img, ox, oy, rng, sides, variant):
    # Two boards on top, a truss underneath: it reads as a bridge, and the
    # whole cell (which is solid) is covered.
    for y in range(6):
        for x in range(TILE):
            if y == 0:
                colour = WOOD[3]
            elif y in (2, 5):
                colour = WOOD[0]
            else:
                colour = noisy(rng, WOOD[1:3], (1, 5))
            img.put(ox + x, oy + y, colour)
    for x in (3 + variant * 6, 11):
        img.put(ox + x, oy + 1, PEBBLE[2])
        img.put(ox + x, oy + 4, PEBBLE[2])
    for y in range(6, TILE):
        img.put(ox + y - 5 + (variant * 2), oy + y, WOOD[2])
        img.put(ox + y - 4 + (variant * 2), oy + y, WOOD[1])
    for x in range(TILE):
        img.put(ox + x, oy + 13, WOOD[2])
        img.put(ox + x, oy + 14, WOOD[1])
        img.put(ox + x, oy + 15, WOOD[0])
    for side, x in (("l", 0), ("r", 14)):
        if side in sides:
            for y in range(TILE):
                img.put(ox + x, oy + y, WOOD[2])
                img.put(ox + x + 1, oy + y, WOOD[1])
            img.put(ox + (0 if side == "l" else 15), oy, OUTLINE)
    shade_edges(img, ox, oy, sides, OUTLINE, WOOD[1])


DRAW = {"grass": draw_grass, "dirt": draw_dirt, "stone": draw_stone,
        "brick": draw_brick, "plank": draw_plank}


def make_tileset():
    img = Image(WIDTH, HEIGHT)
    for row, row_tiles in enumerate(LAYOUT):
        for col, (material, sides, variant) in enumerate(row_tiles):
            rng = random.Random(1000 + row * COLUMNS + col)
            DRAW[material](img, col * TILE, row * TILE, rng, sides, variant)
    return img
