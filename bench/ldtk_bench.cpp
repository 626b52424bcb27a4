// Speed of the level reader's lookups on the real level: the tile test asks
// for the ground layer and for a handful of its cells for every player and
// every bullet in every step.
#include <LDtkLoader/Project.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

const ldtk::Level& realLevel()
{
    static const ldtk::Project project = [] {
        ldtk::Project loaded;
        loaded.loadFromFile(TARVOK_SOURCE_DIR "/res/tarvok.ldtk");
        return loaded;
    }();
    return project.getWorld().allLevels().at(0);
}

// Every cell of the ground, and a ring of one cell around it, row by row:
// the solid, the empty and the outside answers all take their turn.
void groundTileLookup(benchmark::State& state)
{
    const ldtk::Layer& ground = realLevel().getLayer("Ground");
    const int lookups = (ground.cellsWide + 2) * (ground.cellsHigh + 2);
    for (auto _ : state) {
        int solid = 0;
        for (int y = -1; y <= ground.cellsHigh; ++y) {
            for (int x = -1; x <= ground.cellsWide; ++x) {
                benchmark::DoNotOptimize(x);
                solid += ground.getTile(x, y) == ldtk::Tile::None ? 0 : 1;
            }
        }
        benchmark::DoNotOptimize(solid);
    }
    state.SetItemsProcessed(state.iterations() * lookups);
}
BENCHMARK(groundTileLookup);

// The ground layer by name, as the tile test finds it.
void groundLayerByName(benchmark::State& state)
{
    const ldtk::Level& level = realLevel();
    for (auto _ : state) {
        const ldtk::Layer& ground = level.getLayer("Ground");
        benchmark::DoNotOptimize(&ground);
    }
}
BENCHMARK(groundLayerByName);

}  // namespace

BENCHMARK_MAIN();
