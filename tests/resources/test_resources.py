#!/usr/bin/env python3
"""Checks the game's resource files in res/ and the generators that make them.

Run from anywhere: python3 tests/resources/test_resources.py
"""

import json
import pathlib
import struct
import subprocess
import sys
import tempfile
import unittest
import wave
import zlib

REPO = pathlib.Path(__file__).resolve().parents[2]
RES = REPO / "res"
TILE = 16
FALL_LIMIT = 700  # a player whose centre passes this y dies

WEAPON_KEYS = [
    ("timeBetweenFires", (int, float)), ("type", int), ("accuracy", (int, float)),
    ("bulletSpeed", (int, float)), ("srcx", (int, float)), ("burst", int),
    ("fireSound", str), ("ammo", int), ("damage", (int, float)),
]
DEFAULT_WEAPON_SRCX = 32
LADDER_CELL = (96, 0, 32, 16)
SHEET_FRAMES = {
    "player body": (0, 0, 16, 16),
    "ladder cell": LADDER_CELL,
    "weapon pickup": (0, 32, 32, 16),
    "level light": (32, 32, 16, 16),
    **{f"hat {i}": (16 * i, 80, 16, 16) for i in range(8)},
}


# --- a small PNG reader: 8-bit RGBA, non-interlaced, any filter ---

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    """(width, height, rows) with rows[y][4 * x + channel]."""
    data = pathlib.Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        payload = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + payload) != crc:
            raise ValueError(f"{path}: bad CRC in chunk {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", payload)
        elif kind == b"IDAT":
            idat += payload
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f"{path}: only 8-bit RGBA without interlacing is read here")
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up_left = prev[i - 4] if i >= 4 else 0
            guess = (0, left, prev[i], (left + prev[i]) // 2, paeth(left, prev[i], up_left))[kind]
            line[i] = (line[i] + guess) & 0xFF
        rows.append(line)
        prev = line
    return width, height, rows


def has_visible_pixel(rows, x, y, w, h):
    return any(rows[yy][4 * xx + 3] for yy in range(y, y + h) for xx in range(x, x + w))


def overlaps(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def load_json(name):
    return json.loads((RES / name).read_text(encoding="utf-8"))


class Level:
    """The level project, read by LevelTest.setUpClass."""

    @classmethod
    def load(cls):
        cls.project = load_json("tarvok.ldtk")
        cls.level = cls.project["levels"][0]
        cls.layers = {layer["__identifier"]: layer for layer in cls.level["layerInstances"]}
        cls.ground = cls.layers["Ground"]
        cls.cwid, cls.chei = cls.ground["__cWid"], cls.ground["__cHei"]
        cls.solid = {(t["px"][0] // TILE, t["px"][1] // TILE) for t in cls.ground["gridTiles"]}

    @classmethod
    def entities(cls, name):
        return [e for e in cls.layers["Entities"]["entityInstances"] if e["__identifier"] == name]

    @classmethod
    def solid_in(cls, x, y, w, h):
        """Whether any solid cell meets the pixel rectangle [x, x+w) x [y, y+h)."""
        return any((cx, cy) in cls.solid
                   for cx in range(x // TILE, (x + w - 1) // TILE + 1)
                   for cy in range(y // TILE, (y + h - 1) // TILE + 1))


class GeneratorTest(unittest.TestCase):
    def test_generators_reproduce_committed_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run([sys.executable, str(REPO / "tools" / "generate_resources.py"),
                            "--out", tmp], check=True)
            made = {p.relative_to(tmp) for p in pathlib.Path(tmp).rglob("*") if p.is_file()}
            committed = {p.relative_to(RES) for p in RES.rglob("*") if p.is_file()}
            self.assertEqual(sorted(map(str, made)), sorted(map(str, committed)))
            for rel in sorted(made):
                with self.subTest(file=str(rel)):
                    self.assertTrue((pathlib.Path(tmp) / rel).read_bytes() == (RES / rel).read_bytes(),
                                    f"res/{rel} differs from what the generators write")


class LadderRuleTest(unittest.TestCase):
    """The generator refuses a map whose ladder a player cannot climb to a floor."""

    @staticmethod
    def check(rows):
        sys.path.insert(0, str(REPO / "tools"))
        sys.dont_write_bytecode = True
        try:
            import level
        finally:
            sys.path.pop(0)
        level.check_ladders(rows)

    def test_ladders(self):
        good = ["#######",
                "#.....#",
                "#.....#",
                "#..H..#",
                "##.H..#",
                "##.H..#",
                "#######"]
        cases = {
            "free shaft, floor at the top": (good, None),
            "flush against the floor it leads to": (
                [r.replace("##.H", "###H") for r in good], "shaft blocked"),
            "no floor beside the top": ([r.replace("##.H", "#..H") for r in good], "no floor"),
            "too little room above the top": (good[:1] + good[2:], "shaft blocked"),
        }
        for name, (rows, problem) in cases.items():
            with self.subTest(name):
                if problem is None:
                    self.check(rows)
                else:
                    with self.assertRaisesRegex(ValueError, problem):
                        self.check(rows)


class LevelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        Level.load()

    def test_one_world_with_the_level_at_the_origin(self):
        self.assertFalse(Level.project.get("worlds"), "a non-empty worlds array means several worlds")
        self.assertFalse(Level.project["externalLevels"])
        self.assertEqual(len(Level.project["levels"]), 1)
        self.assertEqual((Level.level["worldX"], Level.level["worldY"]), (0, 0))

    def test_layers_have_sixteen_pixel_cells_and_no_offset(self):
        for name, kind in (("Entities", "Entities"), ("Ground", "Tiles")):
            with self.subTest(layer=name):
                layer = Level.layers[name]
                self.assertEqual(layer["__type"], kind)
                self.assertEqual(layer["__gridSize"], TILE)
                for key in ("pxOffsetX", "pxOffsetY", "__pxTotalOffsetX", "__pxTotalOffsetY"):
                    self.assertEqual(layer[key], 0, key)
        self.assertEqual((Level.cwid * TILE, Level.chei * TILE),
                         (Level.level["pxWid"], Level.level["pxHei"]))

    def test_tileset_definition_matches_the_image(self):
        tilesets = {t["uid"]: t for t in Level.project["defs"]["tilesets"]}
        tileset = tilesets[Level.ground["__tilesetDefUid"]]
        width, height, _ = read_png(RES / "main-tileset.png")
        self.assertEqual(tileset["relPath"], "main-tileset.png")
        self.assertEqual(tileset["tileGridSize"], TILE)
        self.assertEqual((tileset["pxWid"], tileset["pxHei"]), (width, height))

    def test_ground_tiles_lie_in_the_grid_and_show_a_picture(self):
        width, height, rows = read_png(RES / "main-tileset.png")
        cells = set()
        for tile in Level.ground["gridTiles"]:
            (x, y), (sx, sy) = tile["px"], tile["src"]
            cx, cy = x // TILE, y // TILE
            self.assertEqual((x % TILE, y % TILE), (0, 0), tile)
            self.assertTrue(0 <= cx < Level.cwid and 0 <= cy < Level.chei, tile)
            self.assertEqual(tile["d"], [cy * Level.cwid + cx], tile)
            self.assertNotIn((cx, cy), cells, "two tiles in one cell")
            cells.add((cx, cy))
            self.assertTrue(sx % TILE == 0 and sy % TILE == 0, tile)
            self.assertTrue(sx + TILE <= width and sy + TILE <= height, tile)
            self.assertEqual(tile["t"], sy // TILE * (width // TILE) + sx // TILE, tile)
            self.assertTrue(has_visible_pixel(rows, sx, sy, TILE, TILE), f"tile at {sx},{sy} is empty")

    def test_arena_is_closed_and_above_the_fall_limit(self):
        border = ({(x, y) for x in range(Level.cwid) for y in (0, Level.chei - 1)}
                  | {(x, y) for y in range(Level.chei) for x in (0, Level.cwid - 1)})
        self.assertEqual(sorted(border - Level.solid), [], "open border cells")
        self.assertLess(Level.level["pxHei"], FALL_LIMIT)

    def test_entity_counts(self):
        for name, least in (("Spawn", 4), ("Ladder", 3), ("Weapon", 2), ("Light", 2)):
            with self.subTest(entity=name):
                self.assertGreaterEqual(len(Level.entities(name)), least)

    def test_entities_are_consistent_and_inside_the_level(self):
        defs = {d["identifier"]: d for d in Level.project["defs"]["entities"]}
        for entity in Level.layers["Entities"]["entityInstances"]:
            with self.subTest(entity=entity["iid"]):
                (x, y), w, h = entity["px"], entity["width"], entity["height"]
                self.assertEqual(entity["defUid"], defs[entity["__identifier"]]["uid"])
                self.assertEqual(entity["__grid"], [x // TILE, y // TILE])
                self.assertEqual([entity["__worldX"], entity["__worldY"]], [x, y])
                self.assertTrue(0 <= x and 0 <= y and x + w <= Level.level["pxWid"]
                                and y + h <= Level.level["pxHei"], entity)

    def test_spawns_are_free_and_have_ground_just_below(self):
        for spawn in Level.entities("Spawn"):
            # The player's 16x16 box is centred half a tile right and down of px.
            x, y = spawn["px"]
            with self.subTest(spawn=(x, y)):
                self.assertFalse(Level.solid_in(x, y, TILE, TILE), "spawn box in the ground")
                self.assertTrue(Level.solid_in(x, y + TILE, TILE, 8), "no ground within 8 px below")

    def test_ladders_stand_on_ground_and_are_free_to_climb(self):
        for ladder in Level.entities("Ladder"):
            (x, y), w, h = ladder["px"], ladder["width"], ladder["height"]
            with self.subTest(ladder=(x, y, w, h)):
                self.assertTrue(w >= TILE and h >= TILE)
                self.assertFalse(Level.solid_in(x, y, w, h), "ladder runs through the ground")
                self.assertTrue(Level.solid_in(x, y + h, w, 1), "ladder hangs in the air")


class SheetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.width, cls.height, cls.rows = read_png(RES / "entity.png")
        cls.weapon_srcx = {DEFAULT_WEAPON_SRCX} | {w["srcx"] for w in load_json("guns.json")}

    def frames(self):
        return {**SHEET_FRAMES,
                **{f"weapon at {x}": (x, 0, 16, 16) for x in sorted(self.weapon_srcx)}}

    def test_every_frame_is_inside_the_sheet_and_drawn(self):
        for name, (x, y, w, h) in self.frames().items():
            with self.subTest(frame=name):
                self.assertTrue(x >= 0 and y >= 0 and x + w <= self.width and y + h <= self.height)
                self.assertTrue(has_visible_pixel(self.rows, x, y, w, h), "frame is empty")

    def test_weapon_frames_keep_clear_of_the_ladder_cell(self):
        for x in self.weapon_srcx:
            with self.subTest(srcx=x):
                self.assertFalse(overlaps((x, 0, 16, 16), LADDER_CELL))

    def test_light_fades_out_from_an_opaque_centre(self):
        width, height, rows = read_png(RES / "light.png")
        alpha = lambda x, y: rows[y][4 * x + 3]  # noqa: E731
        self.assertGreater(alpha(width // 2, height // 2), 200)
        for corner in ((0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)):
            self.assertEqual(alpha(*corner), 0)


class WeaponTableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.weapons = load_json("guns.json")

    def test_every_weapon_has_the_nine_keys_with_the_right_types(self):
        self.assertIsInstance(self.weapons, list)
        self.assertGreaterEqual(len(self.weapons), 5)
        for i, weapon in enumerate(self.weapons):
            with self.subTest(weapon=i):
                self.assertEqual(list(weapon), [key for key, _ in WEAPON_KEYS])
                for key, kinds in WEAPON_KEYS:
                    value = weapon[key]
                    self.assertFalse(isinstance(value, bool), key)
                    self.assertIsInstance(value, kinds, key)

    def test_table_covers_every_kind_and_single_and_burst_shots(self):
        self.assertEqual({w["type"] for w in self.weapons}, {0, 1, 2})
        bursts = {w["burst"] for w in self.weapons}
        self.assertIn(1, bursts)
        self.assertTrue(any(b > 1 for b in bursts))

    def test_fire_sounds_are_in_the_sound_table(self):
        sounds = load_json("audio.json")
        for weapon in self.weapons:
            self.assertIn(weapon["fireSound"], sounds)


class AudioTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = load_json("audio.json")

    @staticmethod
    def samples(path):
        with wave.open(str(path), "rb") as wav:
            frames = wav.readframes(wav.getnframes())
            return struct.unpack(f"<{len(frames) // 2}h", frames), wav.getnchannels()

    def test_music_and_jump_are_named(self):
        self.assertIn("music", self.table)
        self.assertIn("jump", self.table)

    def test_every_sound_is_a_pcm_wav(self):
        for name, rel in self.table.items():
            with self.subTest(sound=name):
                self.assertIsInstance(rel, str)
                path = REPO / rel
                self.assertTrue(path.is_file(), f"{rel} is missing")
                with wave.open(str(path), "rb") as wav:  # raises for anything but PCM
                    self.assertEqual(wav.getsampwidth(), 2)
                    self.assertIn(wav.getnchannels(), (1, 2))
                    self.assertIn(wav.getframerate(), (22050, 44100))
                    self.assertGreater(wav.getnframes(), 0)

    def test_music_loops_without_a_click(self):
        path = REPO / self.table["music"]
        with wave.open(str(path), "rb") as wav:
            self.assertGreaterEqual(wav.getnframes() / wav.getframerate(), 4.0)
        samples, channels = self.samples(path)
        # The end must join the start: both sides of the joint near silence.
        for sample in samples[:channels] + samples[-channels:]:
            self.assertLess(abs(sample), 300)


    def test_music_with_a_sound_over_it_never_clips(self):
        # The mixer adds the samples up. Whenever a sound starts, the worst sum
        # is its loudest sample of one sign on the music's loudest of the same
        # sign; it must leave a tenth of full scale for the resampling to the
        # device's rate.
        music, _ = self.samples(REPO / self.table["music"])
        for name, rel in self.table.items():
            if name == "music":
                continue
            with self.subTest(sound=name):
                sound, _ = self.samples(REPO / rel)
                worst = max(max(music) + max(sound), -(min(music) + min(sound)))
                self.assertLessEqual(worst, 0.9 * 32767)


class ServerAddressTest(unittest.TestCase):
    def test_ip_file_holds_the_loopback_address(self):
        self.assertEqual((RES / "ip.txt").read_bytes(), b"127.0.0.1\n")


if __name__ == "__main__":
    unittest.main()
