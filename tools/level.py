"""The arena: a hand-drawn cell map turned into an LDtk project (tarvok.ldtk).

Map legend (one character per 16-pixel cell):
  #  stone (border walls, floor bed, ceiling)
  d  earth, grass-topped where open above
  b  brick
  =  wooden bridge, one cell thick
  .  open air
  S  a player spawn: open air with solid ground right below it
  H  ladder: each vertical run of H is one ladder, from the ground it stands on
     up to one cell above the floor it leads to
  W  weapon pickup: each pair of W side by side is one 32x16 pickup
  L  a lamp
Every letter but # d b = is open air. The map is drawn as its left half; the
right half is its mirror image.

Movement budget that shaped the map: a held jump lifts a player about 42 px, so
a step up of two cells can be jumped, given three open cells above the take-off
and the landing (the head must clear the new floor); anything higher has a
ladder. Players are 16x16 boxes and a box that merely touches a tile counts as
touching it, so a climbing player is stopped by any tile beside its box. Hence
the ladder rule that check_ladders enforces: a ladder stands in a shaft three
cells wide (the ladder and a free column on each side, where a player who
grabbed the ladder from the side climbs) that is open from the ground up to two
cells above the ladder's top (a climber rises about 13 px past the top before
gravity takes over again); the floor it leads to starts just beyond the shaft,
one cell below the ladder's top, so a player hanging at the top walks off onto
it. A player walking off that floor towards the ladder meets the ladder before
it can fall down the free column, so the shaft is no pit. Passages are at
least two cells wide and high, and no ladder crosses a jump path (touching a
ladder stops a jump).
"""

import json
import random
import uuid

import tileset

# The left half of the arena, 30 cells wide; ARENA adds the mirrored right half.
LEFT_HALF = [
    "##############################",
    "####......#####.........######",
    "##.........###................",
    "#...........#.................",
    "#.................L...........",
    "#.............................",
    "#.............................",
    "#.............................",
    "#........S.....H..............",
    "#.....bbbbbbbb.H..............",
    "#.....bbbbbbbb.H..............",
    "#.........L....H..............",
    "#..............H.....H.......W",
    "#..............H.....H.=======",
    "#..............H.....H........",
    "#...........L..H.....H........",
    "#..H......S....H.....H........",
    "#..H.bbbbbbbbbbbbb...H........",
    "#..H.bbbbbbbbbbbbb...H........",
    "#..H.................H........",
    "#..H..L..............H........",
    "#..H.................H........",
    "#..H.................H........",
    "#..H...WW.S.H........H........",
    "#bbbbbbbbbb.H........H...L....",
    "#bbbbbbbbbb.H........H........",
    "#...........H........H........",
    "#.....L.....H........H........",
    "#...........H........H.....S..",
    "#...........H........H...ddddd",
    "#...S..WW...H........H...ddddd",
    "#ddddddddddddddddddddddddddddd",
    "#ddddddddddddddddddddddddddddd",
    "#ddddddddddddddddddddddddddddd",
    "##############################",
]
ARENA = [row + row[::-1] for row in LEFT_HALF]

GRID = 16
MATERIALS = {"#": "stone", "d": "dirt", "b": "brick", "=": "plank"}
LDTK_VERSION = "1.5.3"
TILESET_FILE = "main-tileset.png"

# Identifiers and uids of the project's definitions.
TILESET_UID = 1
ENTITIES_LAYER_UID = 2
GROUND_LAYER_UID = 3
ENTITY_DEFS = [
    # identifier, uid, width, height, resizable vertically, editor colour
    ("Spawn", 10, 16, 16, False, "#3FC66E"),
    ("Ladder", 11, 16, 48, True, "#C69B3F"),
    ("Weapon", 12, 32, 16, False, "#E04A4A"),
    ("Light", 13, 16, 16, False, "#F2E35C"),
]
NEXT_UID = 14
BG_COLOUR = "#40465B"
LEVEL_BG_COLOUR = "#696A79"


def is_solid(char):
    return char in MATERIALS


def solid_at(cells, cx, cy):
    """Cells beyond the map count as solid, so the border shows no edges."""
    if 0 <= cy < len(cells) and 0 <= cx < len(cells[0]):
        return is_solid(cells[cy][cx])
    return True


def exposed_sides(cells, cx, cy):
    sides = ""
    for side, dx, dy in (("t", 0, -1), ("b", 0, 1), ("l", -1, 0), ("r", 1, 0)):
        if not solid_at(cells, cx + dx, cy + dy):
            sides += side
    return sides


def ground_tiles(cells):
    """[(cx, cy, column, row)] of the tile for each solid cell, row by row."""
    rng = random.Random(38)
    tiles = []
    for cy, line in enumerate(cells):
        for cx, char in enumerate(line):
            pick = rng.random()
            if is_solid(char):
                col, row = tileset.pick_tile(MATERIALS[char], exposed_sides(cells, cx, cy), pick)
                tiles.append((cx, cy, col, row))
    return tiles


def ladder_length(cells, cx, top):
    """Cells in the run of H that starts at (cx, top) and goes down."""
    run = 1
    while top + run < len(cells) and cells[top + run][cx] == "H":
        run += 1
    return run


def check_ladders(cells):
    """Raises ValueError for a ladder that breaks the rule of the module's
    docstring: climbable from its foot, wherever the player grabbed it, to a
    floor at its top."""
    def fail(cx, top, problem):
        raise ValueError(f"ladder at column {cx}, rows from {top}: {problem}")

    for top, line in enumerate(cells):
        for cx, char in enumerate(line):
            if char != "H" or (top > 0 and cells[top - 1][cx] == "H"):
                continue
            if "H" in (line[cx - 1:cx], line[cx + 1:cx + 2]):
                fail(cx, top, "ladders side by side")
            foot = top + ladder_length(cells, cx, top)
            shaft = [(x, y) for x in (cx - 1, cx, cx + 1) for y in range(top - 2, foot)]
            blocked = [cell for cell in shaft if solid_at(cells, *cell)]
            if blocked:
                fail(cx, top, f"shaft blocked at {blocked[0]}")
            if not all(solid_at(cells, x, foot) for x in (cx - 1, cx, cx + 1)):
                fail(cx, top, "no ground under the whole shaft")
            if not any(solid_at(cells, cx + 2 * side, top + 1)
                       and not solid_at(cells, cx + 2 * side, top)
                       and not solid_at(cells, cx + 2 * side, top - 1)
                       for side in (-1, 1)):
                fail(cx, top, "no floor to step off onto at the top")


def entities(cells):
    """[(identifier, cx, cy, width, height)] in layer order: spawns, ladders,
    weapons, lights, each top to bottom and left to right."""
    found = {"Spawn": [], "Ladder": [], "Weapon": [], "Light": []}
    for cy, line in enumerate(cells):
        for cx, char in enumerate(line):
            if char == "S":
                found["Spawn"].append((cx, cy, GRID, GRID))
            elif char == "L":
                found["Light"].append((cx, cy, GRID, GRID))
            elif char == "H" and (cy == 0 or cells[cy - 1][cx] != "H"):
                found["Ladder"].append((cx, cy, GRID, ladder_length(cells, cx, cy) * GRID))
            elif char == "W" and (len(line[:cx]) - len(line[:cx].rstrip("W"))) % 2 == 0:
                # The first of a pair: W cells pair up from the left.
                if line[cx + 1:cx + 2] != "W":
                    raise ValueError(f"lone weapon cell at ({cx}, {cy})")
                found["Weapon"].append((cx, cy, 2 * GRID, GRID))
    return [(name, *box) for name, boxes in found.items() for box in boxes]


def make_iid(rng):
    return str(uuid.UUID(int=rng.getrandbits(128), version=4))


def layer_def(identifier, layer_type, uid, tileset_uid):
    return {
        "__type": layer_type, "identifier": identifier, "type": layer_type, "uid": uid,
        "doc": None, "uiColor": None, "gridSize": GRID, "guideGridWid": 0, "guideGridHei": 0,
        "displayOpacity": 1, "inactiveOpacity": 1, "hideInList": False,
        "hideFieldsWhenInactive": True, "canSelectWhenInactive": True,
        "renderInWorldView": True, "pxOffsetX": 0, "pxOffsetY": 0,
        "parallaxFactorX": 0, "parallaxFactorY": 0, "parallaxScaling": True,
        "requiredTags": [], "excludedTags": [], "autoTilesKilledByOtherLayerUid": None,
        "uiFilterTags": [], "useAsyncRender": False, "intGridValues": [],
        "intGridValuesGroups": [], "autoRuleGroups": [], "autoSourceLayerDefUid": None,
        "tilesetDefUid": tileset_uid, "tilePivotX": 0, "tilePivotY": 0, "biomeFieldUid": None,
    }


def entity_def(identifier, uid, width, height, resizable_y, colour):
    return {
        "identifier": identifier, "uid": uid, "tags": [], "exportToToc": False,
        "allowOutOfBounds": False, "doc": None, "width": width, "height": height,
        "resizableX": False, "resizableY": resizable_y, "minWidth": None, "maxWidth": None,
        "minHeight": None, "maxHeight": None, "keepAspectRatio": False, "tileOpacity": 1,
        "fillOpacity": 0.08, "lineOpacity": 0, "hollow": False, "color": colour,
        "renderMode": "Rectangle", "showName": True, "tilesetId": None,
        "tileRenderMode": "FitInside", "tileRect": None, "uiTileRect": None,
        "nineSliceBorders": [], "maxCount": 0, "limitScope": "PerLevel",
        "limitBehavior": "MoveLastOne", "pivotX": 0, "pivotY": 0, "fieldDefs": [],
    }


def tileset_def():
    return {
        "__cWid": tileset.COLUMNS, "__cHei": tileset.ROWS, "identifier": "Main_tileset",
        "uid": TILESET_UID, "relPath": TILESET_FILE, "embedAtlas": None,
        "pxWid": tileset.WIDTH, "pxHei": tileset.HEIGHT, "tileGridSize": tileset.TILE,
        "spacing": 0, "padding": 0, "tags": [], "tagsSourceEnumUid": None, "enumTags": [],
        "customData": [], "savedSelections": [], "cachedPixelData": None,
    }


def layer_instance(identifier, layer_type, layer_uid, level_uid, cwid, chei, iid, with_tileset):
    return {
        "__identifier": identifier, "__type": layer_type, "__cWid": cwid, "__cHei": chei,
        "__gridSize": GRID, "__opacity": 1, "__pxTotalOffsetX": 0, "__pxTotalOffsetY": 0,
        "__tilesetDefUid": TILESET_UID if with_tileset else None,
        "__tilesetRelPath": TILESET_FILE if with_tileset else None,
        "iid": iid, "levelId": level_uid, "layerDefUid": layer_uid,
        "pxOffsetX": 0, "pxOffsetY": 0, "visible": True, "optionalRules": [],
        "intGridCsv": [], "autoLayerTiles": [], "seed": 0, "overrideTilesetUid": None,
        "gridTiles": [], "entityInstances": [],
    }


def grid_tile(cx, cy, col, row, cwid):
    return {"px": [cx * GRID, cy * GRID], "src": [col * tileset.TILE, row * tileset.TILE],
            "f": 0, "t": row * tileset.COLUMNS + col, "d": [cy * cwid + cx], "a": 1}


def entity_instance(name, cx, cy, width, height, iid):
    uid = next(d[1] for d in ENTITY_DEFS if d[0] == name)
    colour = next(d[5] for d in ENTITY_DEFS if d[0] == name)
    return {
        "__identifier": name, "__grid": [cx, cy], "__pivot": [0, 0], "__tags": [],
        "__tile": None, "__smartColor": colour, "iid": iid, "width": width, "height": height,
        "defUid": uid, "px": [cx * GRID, cy * GRID], "fieldInstances": [],
        "__worldX": cx * GRID, "__worldY": cy * GRID,
    }


def make_project(cells=ARENA):
    check_ladders(cells)
    rng = random.Random(4242)
    cwid, chei = len(cells[0]), len(cells)
    level_uid = 0
    project_iid, world_iid, level_iid = make_iid(rng), make_iid(rng), make_iid(rng)
    entities_layer = layer_instance("Entities", "Entities", ENTITIES_LAYER_UID, level_uid,
                                    cwid, chei, make_iid(rng), False)
    ground_layer = layer_instance("Ground", "Tiles", GROUND_LAYER_UID, level_uid,
                                  cwid, chei, make_iid(rng), True)
    ground_layer["gridTiles"] = [grid_tile(cx, cy, col, row, cwid)
                                 for cx, cy, col, row in ground_tiles(cells)]
    entities_layer["entityInstances"] = [entity_instance(name, cx, cy, w, h, make_iid(rng))
                                         for name, cx, cy, w, h in entities(cells)]
    level = {
        "identifier": "Arena", "iid": level_iid, "uid": level_uid,
        "worldX": 0, "worldY": 0, "worldDepth": 0,
        "pxWid": cwid * GRID, "pxHei": chei * GRID,
        "__bgColor": LEVEL_BG_COLOUR, "bgColor": None, "useAutoIdentifier": False,
        "bgRelPath": None, "bgPos": None, "bgPivotX": 0.5, "bgPivotY": 0.5,
        "__smartColor": "#ADADB5", "__bgPos": None, "externalRelPath": None,
        "fieldInstances": [], "layerInstances": [entities_layer, ground_layer],
        "__neighbours": [],
    }
    return {
        "__header__": {"fileType": "LDtk Project JSON", "app": "LDtk",
                       "appVersion": LDTK_VERSION},
        "iid": project_iid, "jsonVersion": LDTK_VERSION, "appBuildId": 0, "nextUid": NEXT_UID,
        "identifierStyle": "Capitalize", "toc": [], "worldLayout": "Free",
        "worldGridWidth": cwid * GRID, "worldGridHeight": chei * GRID,
        "defaultLevelWidth": cwid * GRID, "defaultLevelHeight": chei * GRID,
        "defaultPivotX": 0, "defaultPivotY": 0, "defaultGridSize": GRID,
        "defaultEntityWidth": GRID, "defaultEntityHeight": GRID,
        "bgColor": BG_COLOUR, "defaultLevelBgColor": LEVEL_BG_COLOUR, "minifyJson": False,
        "externalLevels": False, "exportTiled": False, "simplifiedExport": False,
        "imageExportMode": "None", "exportLevelBg": True, "pngFilePattern": None,
        "backupOnSave": False, "backupLimit": 10, "backupRelPath": None,
        "levelNamePattern": "Level_%idx", "tutorialDesc": None, "customCommands": [],
        "flags": [], "defs": {
            "layers": [layer_def("Entities", "Entities", ENTITIES_LAYER_UID, None),
                       layer_def("Ground", "Tiles", GROUND_LAYER_UID, TILESET_UID)],
            "entities": [entity_def(*d) for d in ENTITY_DEFS],
            "tilesets": [tileset_def()], "enums": [], "externalEnums": [], "levelFields": [],
        },
        "levels": [level], "worlds": [], "dummyWorldIid": world_iid,
    }


def to_json(value, depth=0):
    """LDtk-style layout: tab-indented, with short objects and lists on one line."""
    flat = json.dumps(value, separators=(", ", ": "), ensure_ascii=False)
    if not isinstance(value, (dict, list)) or len(flat) + depth <= 100 or not value:
        return flat
    pad = "\t" * (depth + 1)
    if isinstance(value, dict):
        items = [f"{pad}{json.dumps(k)}: {to_json(v, depth + 1)}" for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + "\t" * depth + "}"
    items = [pad + to_json(v, depth + 1) for v in value]
    return "[\n" + ",\n".join(items) + "\n" + "\t" * depth + "]"


def write_project(path):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(to_json(make_project()) + "\n")
