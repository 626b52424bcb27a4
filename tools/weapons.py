"""The weapon table (guns.json).

Keys, in the order the game reads them: timeBetweenFires (ms between shots),
type (0 none, 1 ice: aim snaps to eight directions, 2 fire), accuracy (spread
in radians), bulletSpeed (px/s), srcx (x of the 16x16 frame in entity.png),
burst (bullets per shot), fireSound (a name from audio.json), ammo, damage.
"""

import json

KEYS = ("timeBetweenFires", "type", "accuracy", "bulletSpeed", "srcx",
        "burst", "fireSound", "ammo", "damage")

NONE, ICE, FIRE = 0, 1, 2

# One row per weapon, values in KEYS order.
WEAPONS = [
    (350, NONE, 0.03, 450, 16, 1, "shot", 24, 20),      # pistol
    (110, FIRE, 0.06, 550, 32, 1, "shot", 90, 12),      # assault rifle
    (800, NONE, 0.3, 380, 48, 5, "shotgun", 12, 14),    # shotgun
    (450, ICE, 0.0, 300, 64, 1, "ice", 20, 35),         # frost blaster
    (60, FIRE, 0.25, 180, 80, 2, "flame", 200, 4),      # flamethrower
]


def write_table(path):
    table = [dict(zip(KEYS, row)) for row in WEAPONS]
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(json.dumps(table, indent=2) + "\n")
