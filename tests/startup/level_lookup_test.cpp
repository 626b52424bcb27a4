// The tile test's lookups on the real level: every cell of the ground, and a
// ring of cells around it, answers with the tile that the layer lists first
// for the cell of the same cell index, or None.

#include <LDtkLoader/Project.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace {

TEST(StartupRealLevel, EveryCellAnswersTheTileTheLayerListsFirst)
{
    ldtk::Project project;
    project.loadFromFile(TARVOK_SOURCE_DIR "/res/tarvok.ldtk");
    const ldtk::Layer& ground = project.getWorld().allLevels().at(0).getLayer("Ground");
    ASSERT_EQ(ground.cellsWide, 60);
    ASSERT_EQ(ground.cellsHigh, 35);
    const auto cellIndex = [&](std::int64_t x, std::int64_t y) { return y * ground.cellsWide + x; };
    std::map<std::int64_t, const ldtk::Tile*> firstListed;
    for (const ldtk::Tile& tile : ground.allTiles())
        firstListed.try_emplace(cellIndex(tile.position.x / 16, tile.position.y / 16), &tile);
    ASSERT_GT(firstListed.size(), 100u);

    for (int y = -2; y <= ground.cellsHigh + 1; y++) {
        for (int x = -2; x <= ground.cellsWide + 1; x++) {
            const auto listed = firstListed.find(cellIndex(x, y));
            const ldtk::Tile& expected = listed == firstListed.end() ? ldtk::Tile::None : *listed->second;
            EXPECT_EQ(&ground.getTile(x, y), &expected) << "cell " << x << ", " << y;
        }
    }
}

}  // namespace
