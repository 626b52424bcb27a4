"""The sprite sheet (entity.png) and the light sprite (light.png).

Sheet layout, in pixels (x, y, w, h), as the game reads it:
  player body      (0, 0, 16, 16)     facing right; the game mirrors it
  weapons          (srcx, 0, 16, 16)  srcx = 16, 32, 48, 64, 80; pointing right
  ladder cell      (96, 0, 32, 16)    tiled over each ladder's rectangle
  weapon pickup    (0, 32, 32, 16)
  level light      (32, 32, 16, 16)
  hats             (16 * i, 80, 16, 16) for i = 0 .. 7
The game turns a weapon frame about its centre to the aim angle, so each gun's
barrel runs along the frame's middle row and its grip hangs below it.
"""

import math

from pixelart import Image, hex_colour

SHEET_WIDTH = 128
SHEET_HEIGHT = 96
WEAPON_FRAMES = (16, 32, 48, 64, 80)
LADDER_CELL = (96, 0, 32, 16)
PICKUP_FRAME = (0, 32, 32, 16)
LAMP_FRAME = (32, 32, 16, 16)
HAT_ROW = 80
LIGHT_SIZE = 64

PALETTE = {
    "o": hex_colour("#1b1420"),  # outline
    "c": hex_colour("#2f8f9d"), "C": hex_colour("#1f5f6b"), "l": hex_colour("#6fd6cc"),
    "e": hex_colour("#c8f4f6"), "v": hex_colour("#3d9cc4"),
    "b": hex_colour("#e07a3a"), "B": hex_colour("#a24f27"),
    "g": hex_colour("#9d9aa3"), "G": hex_colour("#6b6a74"),
    "w": hex_colour("#34406b"), "W": hex_colour("#232a4a"),
    "k": hex_colour("#4a3326"),
    "m": hex_colour("#5f667a"), "M": hex_colour("#3a3f50"), "s": hex_colour("#a8b1c4"),
    "t": hex_colour("#84562b"), "T": hex_colour("#5c3a1c"), "u": hex_colour("#ad7840"),
    "i": hex_colour("#9fe6f5"), "I": hex_colour("#4aa8d8"), "j": hex_colour("#f1fbff"),
    "r": hex_colour("#d8402f"), "R": hex_colour("#8e2323"), "y": hex_colour("#f2d64b"),
    "Y": hex_colour("#e8952f"), "n": hex_colour("#3a8a34"), "N": hex_colour("#1f4d2b"),
    "p": hex_colour("#e8678d"), "P": hex_colour("#7a3b9c"), "q": hex_colour("#b06fd8"),
    "h": hex_colour("#f1eee4"), "K": hex_colour("#2a1d16"),
}

PLAYER = [
    "................",
    ".....oooooo.....",
    "....occccllo....",
    "...occcccccco...",
    "...occcoooooo...",
    "...occoeeevvo...",
    "...occoevvvvo...",
    "...oCccoooooo...",
    "....oCcccco.....",
    "...oBbbbbbbo....",
    "...oBbbbbbggo...",
    "...oBbbbbbggo...",
    "....owwwwwoo....",
    "....owWooWwo....",
    "...okkko.okkko..",
    "...oooo...oooo..",
]

GUNS = {
    16: [  # pistol
        "................",
        "................",
        "................",
        "................",
        "................",
        "................",
        "......oooooooo..",
        "......osssssmoo.",
        "......ommmmmmMo.",
        "......oMMoooooo.",
        "......oTTo......",
        "......oTTo......",
        "......oooo......",
        "................",
        "................",
        "................",
    ],
    32: [  # assault rifle
        "................",
        "................",
        "................",
        "................",
        "................",
        ".........oo.....",
        "..ooooooommoooo.",
        ".oTTToosssssssoo",
        ".oTuTommmmmmmmMo",
        ".oTTTomMoMoooooo",
        "..ooooomMoo.....",
        "......oMMo......",
        "......oooo......",
        "................",
        "................",
        "................",
    ],
    48: [  # shotgun
        "................",
        "................",
        "................",
        "................",
        "................",
        "................",
        ".oooo.ooooooooo.",
        "otuTToosssssssso",
        "otTTTommmmmmmmMo",
        ".oooTottttoooooo",
        "....oottTTo.....",
        ".....ooooo......",
        "................",
        "................",
        "................",
        "................",
    ],
    64: [  # frost blaster
        "................",
        "................",
        "................",
        "................",
        "................",
        ".......ooo......",
        "....ooojiIoooo..",
        "...oiiiiIIiiijo.",
        "...oIIIIIIIIIIo.",
        "....ooMMoooooo..",
        ".....oMMo.......",
        ".....oMMo.......",
        ".....oooo.......",
        "................",
        "................",
        "................",
    ],
    80: [  # flamethrower
        "................",
        "................",
        "................",
        "................",
        "................",
        "................",
        "..oooo..oooooo..",
        ".oyYrRoosssssMoo",
        ".orrrRommmmmmmYo",
        ".oRrRRoomMooooyo",
        "..oooo.omMo..oo.",
        "........ooo.....",
        "................",
        "................",
        "................",
        "................",
    ],
}

LAMP = [
    ".......oo.......",
    ".......gg.......",
    ".......oo.......",
    ".....oooooo.....",
    "....oGggggGo....",
    "....oooooooo....",
    "....ohyyyyYo....",
    "....oyhyyyYo....",
    "....oyyyyyYo....",
    "....oyyyyYYo....",
    "....oooooooo....",
    ".....oGggGo.....",
    "......oooo......",
    "................",
    "................",
    "................",
]

HATS = [
    [  # cap
        "................",
        "................",
        ".....oooooo.....",
        "....orrrrhro....",
        "...orrrrrrrro...",
        "...oRRRRRRRRooo.",
        "....oooooRRRRRo.",
        "..........ooooo.",
    ],
    [  # top hat
        "....oooooooo....",
        "....oKKKKKWo....",
        "....oKKKKKWo....",
        "....oKKKKKWo....",
        "....orrrrrro....",
        "..ooooooooooooo.",
        "..oKKKKKKKKKKKo.",
        "..ooooooooooooo.",
    ],
    [  # bobble beanie
        ".......oo.......",
        "......ohho......",
        ".....oooooo.....",
        "....onnnnnno....",
        "...onNnNnNnno...",
        "...onnnnnnnno...",
        "...ohhhhhhhho...",
        "...oooooooooo...",
    ],
    [  # crown
        "................",
        "................",
        "...o..o..o..o...",
        "...oyoyoyoyyo...",
        "...oyyyyyyyyo...",
        "...oyryyiyyro...",
        "...oYYYYYYYYo...",
        "...oooooooooo...",
    ],
    [  # horned helmet
        ".ho..........oh.",
        ".hho........ohh.",
        "..hho.oooo.ohh..",
        "...hoogsggoohh..",
        "....ogggggGo....",
        "...oggggggGGo...",
        "...oyyyyyyyyo...",
        "...oooooooooo...",
    ],
    [  # wizard hat
        "..........oo....",
        ".........oqo....",
        "........oqPo....",
        ".......oqyPo....",
        "......oqqqPo....",
        ".....oqqqqPPo...",
        "..oooooooooooo..",
        "..oPPPPPPPPPPo..",
    ],
    [  # cowboy hat
        "................",
        "................",
        ".....oooooo.....",
        "....ouuuuuTo....",
        "....oTTTTTTo....",
        ".ooouuuuuuuuooo.",
        ".ouuuuuuuuuuuTo.",
        "..ooooooooooooo.",
    ],
    [  # party hat
        ".......oho......",
        ".......opo......",
        "......opyio.....",
        "......oyipo.....",
        ".....oipyipo....",
        ".....opyipyo....",
        "....oyipyipyo...",
        "....ooooooooo...",
    ],
]


def draw_ladder_cell(img, x0, y0):
    """Two rails and two rungs per 16x16 half; both halves alike, so the cell
    tiles seamlessly in both directions and a 16-wide ladder shows one whole."""
    rail_light, rail_dark = PALETTE["u"], PALETTE["T"]
    for half in (0, 16):
        for y in range(16):
            for x, colour in ((2, rail_light), (3, rail_dark), (12, rail_light), (13, rail_dark)):
                img.put(x0 + half + x, y0 + y, colour)
            img.put(x0 + half + 1, y0 + y, PALETTE["o"])
            img.put(x0 + half + 14, y0 + y, PALETTE["o"])
        for rung_y in (3, 11):
            for x in range(4, 12):
                img.put(x0 + half + x, y0 + rung_y, rail_light)
                img.put(x0 + half + x, y0 + rung_y + 1, rail_dark)
                img.put(x0 + half + x, y0 + rung_y + 2, PALETTE["o"])


def draw_pickup_crate(img, x0, y0):
    """A 32x16 weapon crate with a gun stencilled on its side."""
    w, h = PICKUP_FRAME[2], PICKUP_FRAME[3]
    for y in range(1, h):
        for x in range(w):
            if x in (0, w - 1) or y in (1, h - 1):
                colour = PALETTE["o"]
            elif y in (2, 7, 13):
                colour = PALETTE["u"]
            elif y in (6, 12):
                colour = PALETTE["T"]
            else:
                colour = PALETTE["t"]
            img.put(x0 + x, y0 + y, colour)
    for cx in (1, w - 4):
        for cy in (2, h - 4):
            img.fill_rect(x0 + cx, y0 + cy, 3, 2, PALETTE["g"])
            img.put(x0 + cx + 1, y0 + cy, PALETTE["s"])
    stencil = [
        "..........o...",
        "oooooooooooooo",
        "ooooooooo.....",
        "ooo..oo.......",
        "oo....o.......",
    ]
    img.draw_art(x0 + 9, y0 + 5, stencil, {"o": PALETTE["h"]})


def make_sheet():
    img = Image(SHEET_WIDTH, SHEET_HEIGHT)
    img.draw_art(0, 0, PLAYER, PALETTE)
    for srcx, art in GUNS.items():
        img.draw_art(srcx, 0, art, PALETTE)
    draw_ladder_cell(img, LADDER_CELL[0], LADDER_CELL[1])
    draw_pickup_crate(img, PICKUP_FRAME[0], PICKUP_FRAME[1])
    img.draw_art(LAMP_FRAME[0], LAMP_FRAME[1], LAMP, PALETTE)
    for i, art in enumerate(HATS):
        img.draw_art(16 * i, HAT_ROW, art, PALETTE)
    return img


def make_light():
    """A warm white disc whose alpha falls off smoothly to nothing at the rim."""
    img = Image(LIGHT_SIZE, LIGHT_SIZE)
    centre = (LIGHT_SIZE - 1) / 2
    radius = LIGHT_SIZE / 2
    for y in range(LIGHT_SIZE):
        for x in range(LIGHT_SIZE):
            d = math.hypot(x - centre, y - centre) / radius
            falloff = max(0.0, 1.0 - d)
            alpha = round(255 * falloff * falloff * (3 - 2 * falloff))
            if alpha:
                warm = round(40 * d)
                img.put(x, y, (255, 250 - warm // 2, 225 - warm, alpha))
    return img
