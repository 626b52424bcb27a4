// Reading levels, layers, tiles and entities from a small project.
#include <LDtkLoader/Project.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <utility>

namespace ldtk {
// Readable failure messages for points and rectangles.
void PrintTo(const IntPoint& p, std::ostream* os) { *os << '(' << p.x << ", " << p.y << ')'; }
void PrintTo(const IntSize& s, std::ostream* os) { *os << s.x << "x" << s.y; }
void PrintTo(const IntRect& r, std::ostream* os) {
    *os << '(' << r.x << ", " << r.y << ", " << r.width << "x" << r.height << ')';
}
}  // namespace ldtk

namespace {

class SmallProject : public ::testing::Test {
protected:
    static void SetUpTestSuite() { project.loadFromFile(LDTK_FIXTURES "/small.ldtk"); }
    static const ldtk::Level& level0() { return project.getWorld().allLevels().at(0); }
    static const ldtk::Layer& ground() { return level0().getLayer("Ground"); }
    static inline ldtk::Project project;
};

TEST_F(SmallProject, LevelsInProjectOrder) {
    const auto& levels = project.getWorld().allLevels();
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].name, "Level_0");
    EXPECT_EQ(levels[1].name, "Level_1");
    EXPECT_EQ(levels[0].worldPosition, (ldtk::IntPoint{256, -64}));
}

TEST_F(SmallProject, TileLayerListsItsTilesInFileOrder) {
    const auto& tiles = ground().allTiles();
    ASSERT_EQ(tiles.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tiles[i].id, i + 1);
}

TEST_F(SmallProject, TileWorldPositionAddsLevelAndLayerOffsets) {
    // Level at (256, -64), layer offset (8, 4), tile at (16, 32) in the layer.
    const ldtk::Tile& tile = ground().allTiles()[3];
    EXPECT_EQ(tile.getWorldPosition(), (ldtk::IntPoint{280, -28}));
    EXPECT_EQ(tile.getTextureRect(), (ldtk::IntRect{0, 16, 16, 16}));
}

TEST_F(SmallProject, AutoAndIntGridLayersReadTheirAutoTiles) {
    const auto& walls = level0().getLayer("Walls").allTiles();
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(walls[0].getWorldPosition(), (ldtk::IntPoint{264, -64}));
    EXPECT_EQ(walls[0].getTextureRect(), (ldtk::IntRect{0, 8, 8, 8}));

    const ldtk::Layer& collisions = level0().getLayer("Collisions");
    ASSERT_EQ(collisions.allTiles().size(), 1u);
    EXPECT_EQ(collisions.getTile(0, 2).getTextureRect(), (ldtk::IntRect{64, 64, 16, 16}));
}

struct CellCase {
    int x;
    int y;
    int tileId;  // -1: Tile::None
};

void PrintTo(const CellCase& c, std::ostream* os) { *os << '(' << c.x << ", " << c.y << ')'; }

class GroundCells : public SmallProject, public ::testing::WithParamInterface<CellCase> {};

// Ground is 4 x 3 cells:  1 . . 2 / 3 . . . / . 4+5 . 6
TEST_P(GroundCells, LookUpByCellIndex) {
    const CellCase c = GetParam();
    const ldtk::Tile& tile = ground().getTile(c.x, c.y);
    if (c.tileId < 0) {
        EXPECT_EQ(tile, ldtk::Tile::None);
        EXPECT_EQ(&tile, &ldtk::Tile::None);
    } else {
        EXPECT_NE(tile, ldtk::Tile::None);
        EXPECT_EQ(tile.id, c.tileId);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cells, GroundCells,
    ::testing::Values(CellCase{0, 0, 1}, CellCase{3, 0, 2}, CellCase{3, 2, 6},
                      CellCase{1, 0, -1},                      // empty cell
                      CellCase{1, 2, 4},                       // stacked: the first one
                      CellCase{-1, 1, 2},                      // left of the grid: end of the row above
                      CellCase{4, 0, 3},                       // right of the grid: start of the row below
                      CellCase{4, 2, -1}, CellCase{0, 3, -1},  // past the last cell
                      CellCase{-1, 0, -1}, CellCase{0, -1, -1},  // before the first cell
                      CellCase{0, 1 << 30, -1},  // wraps to cell 0 in 32 bits
                      CellCase{INT_MAX, INT_MAX, -1}, CellCase{INT_MIN, INT_MIN, -1},
                      CellCase{INT_MIN, 0, -1}, CellCase{INT_MAX, 0, -1}, CellCase{0, INT_MIN, -1}));

// Collisions is 4 x 3 cells with its one tile in cell (0, 2), index 8: the
// index holds that cell alone, and the cells around it still answer by their
// cell index, the one past the end of the row above included.
TEST_F(SmallProject, LayerIndexedFromItsFirstTileAnswersEveryCell) {
    const ldtk::Layer& collisions = level0().getLayer("Collisions");
    const ldtk::Tile& tile = collisions.allTiles().at(0);
    EXPECT_EQ(&collisions.getTile(0, 2), &tile);
    EXPECT_EQ(&collisions.getTile(4, 1), &tile);
    for (const auto& [x, y] : {std::pair{-1, 2}, {1, 2}, {3, 1}, {0, 0}, {3, 2}, {-9, 3}, {INT_MIN, 2}}) {
        EXPECT_EQ(&collisions.getTile(x, y), &ldtk::Tile::None) << x << ", " << y;
    }
}

TEST_F(SmallProject, LayerWithoutTilesAnswersNone) {
    EXPECT_EQ(level0().getLayer("Entities").getTile(0, 0), ldtk::Tile::None);
}

TEST_F(SmallProject, TilesCompareByIdentity) {
    const ldtk::Tile& first = ground().getTile(0, 0);
    const ldtk::Tile copy = first;
    EXPECT_EQ(copy, first);
    EXPECT_EQ(&first, &ground().allTiles()[0]);
    EXPECT_NE(first, ground().getTile(3, 0));
    EXPECT_EQ(ldtk::Tile::None, ldtk::Tile::None);
    // Same place and tile id, but another level's layer.
    const ldtk::Tile& other = project.getWorld().allLevels()[1].getLayer("Ground").getTile(0, 0);
    EXPECT_EQ(other.id, first.id);
    EXPECT_NE(other, first);
}

TEST_F(SmallProject, EntitiesByNameInLayerOrder) {
    const ldtk::Layer& entities = level0().getLayer("Entities");
    const auto spawns = entities.getEntitiesByName("Spawn");
    ASSERT_EQ(spawns.size(), 2u);
    EXPECT_EQ(spawns[0].get().getPosition(), (ldtk::IntPoint{16, 32}));
    EXPECT_EQ(spawns[1].get().getPosition(), (ldtk::IntPoint{0, 0}));

    const auto ladders = entities.getEntitiesByName("Ladder");
    ASSERT_EQ(ladders.size(), 1u);
    EXPECT_EQ(ladders[0].get().getName(), "Ladder");
    EXPECT_EQ(ladders[0].get().getPosition(), (ldtk::IntPoint{48, 0}));
    EXPECT_EQ(ladders[0].get().getSize(), (ldtk::IntSize{16, 48}));

    EXPECT_TRUE(entities.getEntitiesByName("Nope").empty());
    EXPECT_TRUE(ground().getEntitiesByName("Spawn").empty());
}

}  // namespace
