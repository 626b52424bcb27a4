// A small reader for LDtk level projects (the LDtk editor's JSON format),
// offering the part of the LDtkLoader interface that the game uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ldtk {

struct IntPoint {
    int x = 0;
    int y = 0;
    bool operator==(const IntPoint&) const = default;
};

// x is the width, y the height.
struct IntSize {
    int x = 0;
    int y = 0;
    bool operator==(const IntSize&) const = default;
};

struct IntRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const IntRect&) const = default;
};

// One tile of a tile layer, an auto layer or an IntGrid layer with rules.
// Every position is worked out at load time, so a copy is self-contained.
struct Tile {
    // The answer for a cell that holds no tile.
    static const Tile None;

    int layerKey = 0;        // which layer of the loaded project; 0 only for None
    int id = -1;             // index of the picture in the tile set ("t")
    IntPoint position;       // top-left corner in layer pixels ("px")
    IntPoint worldPosition;  // level world position + layer offset + position
    IntRect textureRect;     // picture in the tile set, one grid cell in size

    IntPoint getWorldPosition() const { return worldPosition; }
    IntRect getTextureRect() const { return textureRect; }
};

// Two tiles are equal when they are the same tile: same layer, same place in
// it, same tile id. None equals only None.
inline bool operator==(const Tile& a, const Tile& b) {
    return a.layerKey == b.layerKey && a.position == b.position && a.id == b.id;
}

struct Entity {
    std::string name;   // identifier
    IntPoint position;  // "px", in level pixels
    IntSize size;       // "width", "height"

    const std::string& getName() const { return name; }
    IntPoint getPosition() const { return position; }
    IntSize getSize() const { return size; }
};

struct Layer {
    std::string name;
    int gridSize = 0;          // pixels on a side of one cell
    int cellsWide = 0;         // grid width in cells
    int cellsHigh = 0;         // grid height in cells
    IntPoint pixelOffset;      // total pixel offset of the layer in its level
    std::vector<Tile> tiles;   // in file order
    std::vector<Entity> entities;
    // Per cell, row by row, from the first cell that holds a tile to the last:
    // index in `tiles`, or -1 for an empty cell. Left empty when the layer has
    // no tile, so memory follows the tiles the file holds, not its grid.
    std::vector<int> cells;
    std::int64_t firstCell = 0;  // cell index of cells[0]

    const std::vector<Tile>& allTiles() const { return tiles; }
    // The tile whose cell index y * cellsWide + x is the same, without testing
    // x against the width; None for an empty cell or an index outside the grid.
    // Inline: the tile test asks for several cells per body per step.
    const Tile& getTile(int x, int y) const {
        // In 64 bits, so that huge coordinates cannot wrap back into the grid;
        // an index before the first indexed cell wraps to a huge slot.
        const auto slot = static_cast<std::uint64_t>(std::int64_t{y} * cellsWide + x - firstCell);
        if (slot >= cells.size()) return Tile::None;
        const int tile = cells[slot];
        return tile < 0 ? Tile::None : tiles[static_cast<std::size_t>(tile)];
    }
    std::vector<std::reference_wrapper<const Entity>> getEntitiesByName(const std::string& name) const;
};

struct Level {
    std::string name;  // identifier
    IntPoint worldPosition;
    std::vector<Layer> layers;  // in file order

    // Throws std::invalid_argument naming the layer and the level when absent.
    const Layer& getLayer(std::string_view layerName) const {
        for (const Layer& layer : layers) {
            if (layer.name == layerName) return layer;
        }
        throwNoLayer(layerName);
    }

    // getLayer's error, out of line so that the lookup stays small.
    [[noreturn]] void throwNoLayer(std::string_view layerName) const;
};

struct World {
    std::vector<Level> levels;  // in project order

    const std::vector<Level>& allLevels() const { return levels; }
};

// Starts empty. Levels, layers, tiles and entities stay where they are until
// the next load.
class Project {
public:
    // Replaces the loaded project. Throws std::invalid_argument naming the path
    // when the file cannot be opened or its contents are not a usable project,
    // and nlohmann::json::parse_error when it is not JSON. A failed load
    // leaves the previous project in place.
    void loadFromFile(const std::string& path);

    // The project's only world; throws std::invalid_argument unless there is
    // exactly one (an empty project has none).
    const World& getWorld() const;

private:
    std::vector<World> worlds_;
};

}  // namespace ldtk
