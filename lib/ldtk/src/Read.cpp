/*
 * Turns a parsed LDtk JSON tree into worlds, levels, layers, tiles and entities, checking each
 * value it takes and failing with std::invalid_argument. readWorlds walks down through readWorld,
 * readLevel and readLayer, and readLayer picks entity or tile reading by the layer type. One
 * Reading record is passed down the whole walk to number the layers and to cap the cells indexed
 * across all tile layers. within and forEachElement catch a failure at each level and prefix it,
 * so a message reads as a path, e.g. levels[0]: level "A": layerInstances[2]: layer "B":
 * gridTiles[5]: "t" must be an integer.
 */
#include "Read.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ranges>
#include <stdexcept>
#include <string>

namespace ldtk::detail {
namespace {

using nlohmann::json;

// No editor grid comes near these; anything beyond is a broken file.
constexpr int kMaxGridSize = 4096;
// Caps one layer's grid, cellsWide times cellsHigh, and is checked in readGrid.
constexpr std::int64_t kMaxCells = std::int64_t{1} << 24;
// Cells indexed over every tile layer of the project: 64 MiB of index. Tiles
// spread over huge grids would otherwise make a small file fill the memory.
constexpr std::int64_t kMaxIndexedCells = std::int64_t{1} << 24;
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// Each reading failure becomes std::invalid_argument, the type that within, forEachElement and
// loadFromFile catch to add context.
[[noreturn]] void fail(const std::string& what) {
    throw std::invalid_argument(what);
}

std::string inQuotes(const std::string& text) {
    return '"' + text + '"';
}

// Runs `read`, prefixing any complaint with `where`.
template <class Read>
auto within(const std::string& where, Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::invalid_argument& e) {
        fail(where + ": " + e.what());
    }
}

// Calls `readOne` on every element of an array, naming the element that fails.
template <class ReadOne>
void forEachElement(const json& array, const char* key, ReadOne&& readOne) {
    // `i` is declared outside the loop so that the handler can name the element that failed.
    std::size_t i = 0;
    try {
        for (; i < array.size(); ++i) readOne(array[i]);
    } catch (const std::invalid_argument& e) {
        fail(std::string(key) + '[' + std::to_string(i) + "]: " + e.what());
    }
}

const json& member(const json& object, const char* key) {
    if (!object.is_object()) fail("expected a JSON object");
    const auto it = object.find(key);
    if (it == object.end()) fail(std::string("missing key \"") + key + '"');
    return *it;
}

// Only JSON integers within [min, max] pass; floats, strings and booleans fail. An unsigned value
// above the int64 maximum, such as 2^63, cannot be read as int64, so it is refused at once. Every
// other value is compared in 64 bits, so a value like 2^40 is rejected instead of wrapping into
// int range.
int toInt(const json& value, const char* key, int min = kIntMin, int max = kIntMax) {
    if (!value.is_number_integer()) fail(std::string("\"") + key + "\" must be an integer");
    // Unsigned values beyond int64 are out of range whatever the bounds.
    const bool representable = !value.is_number_unsigned()
                            || value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max();
    const std::int64_t number = representable ? value.get<std::int64_t>() : 0;
    if (!representable || number < min || number > max) {
        fail(std::string("\"") + key + "\" is " + value.dump() + ", outside " + std::to_string(min)
             + ".." + std::to_string(max));
    }
    return static_cast<int>(number);
}

int intMember(const json& object, const char* key, int min = kIntMin, int max = kIntMax) {
    return toInt(member(object, key), key, min, max);
}

// Returns a reference into the JSON tree; callers copy it into their own strings before the tree
// goes away.
const std::string& stringMember(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string()) fail(std::string("\"") + key + "\" must be a string");
    return value.get_ref<const std::string&>();
}

const json& arrayMember(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_array()) fail(std::string("\"") + key + "\" must be an array");
    return value;
}

// Both coordinates are reported under the key's name and may take any int value.
IntPoint pointMember(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_array() || value.size() != 2) fail(std::string("\"") + key + "\" must be [x, y]");
    return {toInt(value[0], key), toInt(value[1], key)};
}

// Three ints sum without overflow in 64 bits before the range check. For example, a level x of
// 2147483647 plus an offset of 1 fails with "world x is out of range".
int sumToInt(std::int64_t a, std::int64_t b, std::int64_t c, const char* what) {
    const std::int64_t sum = a + b + c;
    if (sum < kIntMin || sum > kIntMax) fail(std::string(what) + " is out of range");
    return static_cast<int>(sum);
}

Entity readEntity(const json& j) {
    Entity entity;
    entity.name = stringMember(j, "__identifier");
    entity.position = pointMember(j, "px");
    entity.size = {intMember(j, "width", 0), intMember(j, "height", 0)};
    return entity;
}

// Needs readGrid to have run first: px must lie inside cellsWide * gridSize by cellsHigh *
// gridSize. With a grid size of 16 and 10 cells, x = 159 passes and x = 160 fails. The texture
// rectangle is one grid cell whatever src holds.
Tile readTile(const json& j, const Layer& layer, IntPoint levelPosition, int layerKey) {
    Tile tile;
    tile.layerKey = layerKey;
    tile.id = intMember(j, "t", 0);
    tile.position = pointMember(j, "px");
    const IntPoint src = pointMember(j, "src");
    const std::int64_t widthPx = std::int64_t{layer.cellsWide} * layer.gridSize;
    const std::int64_t heightPx = std::int64_t{layer.cellsHigh} * layer.gridSize;
    if (tile.position.x < 0 || tile.position.x >= widthPx || tile.position.y < 0
        || tile.position.y >= heightPx) {
        fail("\"px\" [" + std::to_string(tile.position.x) + ", " + std::to_string(tile.position.y)
             + "] lies outside the layer's grid");
    }
    tile.worldPosition = {
        sumToInt(levelPosition.x, layer.pixelOffset.x, tile.position.x, "world x"),
        sumToInt(levelPosition.y, layer.pixelOffset.y, tile.position.y, "world y")};
    tile.textureRect = {src.x, src.y, layer.gridSize, layer.gridSize};
    return tile;
}

// What loading the whole project has used so far.
struct Reading {
    // readLayer raises this before reading, so the first layer gets key 1. Each tile takes the
    // current count as its layerKey, which leaves 0 to None alone.
    int layerCount = 0;             // gives every layer of the project its own key, from 1
    std::int64_t indexedCells = 0;  // over all tile layers, against kMaxIndexedCells
};

// Example: with a grid size of 16 and 10 cells wide, px (35, 20) gives row 1 and column 2, so cell
// 12. The grid size is at least 1 and px is non-negative, both checked earlier.
std::int64_t cellOf(const Tile& tile, const Layer& layer) {
    return std::int64_t{tile.position.y / layer.gridSize} * layer.cellsWide + tile.position.x / layer.gridSize;
}

// Indexes the cells from the layer's first tile to its last. Keeps the first
// tile of each cell: stacked tiles make the cell no less full.
void indexCells(Layer& layer, Reading& reading) {
    // With no tiles, `cells` stays empty and firstCell stays 0, so getTile answers None for every
    // cell.
    if (layer.tiles.empty()) return;
    const auto [first, last] = std::ranges::minmax(layer.tiles | std::views::transform([&](const Tile& tile) {
                                                        return cellOf(tile, layer);
                                                    }));
    // Example: tiles in cells 12 and 40 give a span of 29, and cells[0] stands for cell 12. The
    // project-wide total is checked before anything is allocated.
    const std::int64_t span = last - first + 1;
    reading.indexedCells += span;
    if (reading.indexedCells > kMaxIndexedCells) {
        fail("its tiles span " + std::to_string(span) + " cells, " + std::to_string(reading.indexedCells)
             + " over the project's tile layers so far: more than the " + std::to_string(kMaxIndexedCells)
             + " cells a project may index");
    }
    layer.firstCell = first;
    layer.cells.assign(static_cast<std::size_t>(span), -1);
    for (std::size_t i = 0; i < layer.tiles.size(); ++i) {
        int& cell = layer.cells[static_cast<std::size_t>(cellOf(layer.tiles[i], layer) - first)];
        // Tiles are in file order, so the first tile the file lists for a cell wins.
        if (cell < 0) cell = static_cast<int>(i);
    }
}

// A grid size of 1..4096 keeps the division in cellOf defined. Both cell counts fit in int, so
// their product cannot overflow 64 bits.
void readGrid(const json& j, Layer& layer) {
    layer.gridSize = intMember(j, "__gridSize", 1, kMaxGridSize);
    layer.cellsWide = intMember(j, "__cWid", 0);
    layer.cellsHigh = intMember(j, "__cHei", 0);
    const std::int64_t cells = std::int64_t{layer.cellsWide} * layer.cellsHigh;
    if (cells > kMaxCells) {
        fail("a grid of " + std::to_string(layer.cellsWide) + " x " + std::to_string(layer.cellsHigh)
             + " cells is too large");
    }
    layer.pixelOffset = {intMember(j, "__pxTotalOffsetX"), intMember(j, "__pxTotalOffsetY")};
}

void readTiles(const json& j, const char* key, Layer& layer, IntPoint levelPosition, Reading& reading) {
    const json& tiles = arrayMember(j, key);
    // The cell index is built only after every tile has been read, since it needs the minimum and
    // maximum cell.
    layer.tiles.reserve(tiles.size());
    forEachElement(tiles, key, [&](const json& t) {
        layer.tiles.push_back(readTile(t, layer, levelPosition, reading.layerCount));
    });
    indexCells(layer, reading);
}

// The count rises even for a layer that then fails. The name is read outside `within`, so a
// missing name carries no layer prefix. Entity layers read their grid too. IntGrid and AutoLayer
// layers both take their tiles from "autoLayerTiles", and any other type fails.
Layer readLayer(const json& j, IntPoint levelPosition, Reading& reading) {
    ++reading.layerCount;
    Layer layer;
    layer.name = stringMember(j, "__identifier");
    within("layer " + inQuotes(layer.name), [&] {
        const std::string& type = stringMember(j, "__type");
        readGrid(j, layer);
        if (type == "Entities") {
            forEachElement(arrayMember(j, "entityInstances"), "entityInstances",
                           [&](const json& e) { layer.entities.push_back(readEntity(e)); });
        } else if (type == "Tiles") {
            readTiles(j, "gridTiles", layer, levelPosition, reading);
        } else if (type == "AutoLayer" || type == "IntGrid") {
            readTiles(j, "autoLayerTiles", layer, levelPosition, reading);
        } else {
            fail("unknown layer type " + inQuotes(type));
        }
    });
    return layer;
}

Level readLevel(const json& j, Reading& reading) {
    Level level;
    level.name = stringMember(j, "identifier");
    within("level " + inQuotes(level.name), [&] {
        const json& layers = member(j, "layerInstances");
        // A null value is told apart by whether "externalRelPath" is present. A missing key has
        // already failed in member.
        if (layers.is_null()) {
            fail(j.contains("externalRelPath")
                     ? "the level is kept in a separate file, which this loader does not read"
                     : "\"layerInstances\" is null");
        }
        if (!layers.is_array()) fail("\"layerInstances\" must be an array");
        // Read before the layers, since readTile adds it to each tile's world position.
        level.worldPosition = {intMember(j, "worldX"), intMember(j, "worldY")};
        level.layers.reserve(layers.size());
        forEachElement(layers, "layerInstances", [&](const json& l) {
            level.layers.push_back(readLayer(l, level.worldPosition, reading));
        });
    });
    return level;
}

World readWorld(const json& j, Reading& reading) {
    World world;
    const json& levels = arrayMember(j, "levels");
    world.levels.reserve(levels.size());
    forEachElement(levels, "levels",
                   [&](const json& l) { world.levels.push_back(readLevel(l, reading)); });
    return world;
}

// An absent key passes, a non-boolean fails, and true is refused because the levels would be in
// other files.
void refuseExternalLevels(const json& root) {
    const auto it = root.find("externalLevels");
    if (it == root.end()) return;
    if (!it->is_boolean()) fail("\"externalLevels\" must be true or false");
    if (it->get<bool>()) {
        fail("the levels are kept in separate files (\"externalLevels\"), which this loader does "
             "not read; save the project with its levels inside");
    }
}

}  // namespace

// A "worlds" key that is present must be an array. When it is absent or empty, the root's own
// "levels" form the one world; otherwise each element is read as a world. The Reading record is
// shared by all worlds, so layer keys stay unique and the cell cap covers the whole project.
std::vector<World> readWorlds(const json& root) {
    if (!root.is_object()) fail("not an LDtk project: expected a JSON object");
    refuseExternalLevels(root);
    Reading reading;
    std::vector<World> worlds;
    const auto multi = root.find("worlds");
    if (multi != root.end() && !multi->is_array()) fail("\"worlds\" must be an array");
    // Without the multi-world array the project's own levels make its one world.
    if (multi == root.end() || multi->empty()) {
        worlds.push_back(readWorld(root, reading));
        return worlds;
    }
    forEachElement(*multi, "worlds", [&](const json& w) { worlds.push_back(readWorld(w, reading)); });
    return worlds;
}

}  // namespace ldtk::detail
