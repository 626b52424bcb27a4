// The shared collision, spawn, view and angle functions, on fixture levels
// loaded straight into Ctx (no window).

#include "frame_fixture.hpp"
#include "utils.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace frametest;

// NaN and Inf stand in the tests below for positions and aims that arrive from the network. Such
// values must touch nothing and snap to zero.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Builds a fixture level from the given rows and entities and loads it into Ctx. The default gives
// the level one Spawn at (0, 0), so the level has a spawn even when a test only cares about cells.
void loadCells(const std::vector<std::string>& rows, std::vector<LevelEntity> entities = {{"Spawn", 0, 0}})
{
    LevelFixture level;
    level.rows = rows;
    level.entities = std::move(entities);
    loadFixtureLevel(level);
}

// One isTouchingTile case: pos is the box's centre, and expected holds exists plus the reported
// cell's top-left corner in pixels. Cells are 16 px, so cell (1, 2) is reported as (16, 32).
struct TileCase {
    const char* what;
    std::vector<std::string> rows;
    Position pos;
    BoxCollider box;
    PotentialPosition expected;
};

// Solid cells (2, 1) and (1, 2).
const std::vector<std::string> TWO_CELLS = {
    "....",
    "..#.",
    ".#..",
    "....",
};

// Cells that tell which columns (and rows) a scan looked at: a wide or tall
// box overlaps more cells than the nine tested, so the cell reported (or the
// miss) names the columns scanned.
const std::vector<std::string> SCAN_CELLS = {
    ".....#..",
    "#..#....",
    "........",
    ".....#..",
    ".#......",
    "........",
};

// A 4 by 3 grid: (3, 1) answers for (-1, 2), (0, 1) for (4, 0); the indices
// of (-1, 0) and (4, 2) fall outside the grid, where a wrapping lookup would
// find (3, 2) and (0, 0).
const std::vector<std::string> EDGE_CELLS = {
    "#...",
    "#..#",
    "...#",
};

// Every cell is solid, so any box inside the grid touches. A miss can then only come from the
// position itself.
const std::vector<std::string> ALL_SOLID = {"####", "####", "####", "####"};

TEST(TileCollision, ReportsTheFirstTouchedCellInScanOrder)
{
    enterWorkdir(false);
    // The nine cells scanned are the centre's cell and its neighbours. For example, centre (32,
    // 24) lies in column 2 (32 / 16), so columns 1 to 3 are scanned, and row 1's solid cell at
    // column 3 is reported as (48, 16). At 31.9 the centre falls in column 1, so the scan finds
    // column 0 instead.
    const std::vector<TileCase> cases = {
        {"column 1 is scanned before column 2", TWO_CELLS, {30, 30}, {16, 16}, {true, 16, 32}},
        {"no solid cell among the nine", {"....", "....", "....", "...#"}, {30, 30}, {16, 16}, {false, 0, 0}},
        {"solid cells near but not touched", {"#...", "....", "..#.", "...."}, {24, 24}, {4, 4}, {false, 0, 0}},
        {"centre on a column boundary scans columns 1 to 3", SCAN_CELLS, {32, 24}, {80, 16}, {true, 48, 16}},
        {"centre just left of it scans columns 0 to 2", SCAN_CELLS, {31.9f, 24}, {80, 16}, {true, 0, 16}},
        {"centre on a row boundary scans rows 1 to 3", SCAN_CELLS, {88, 32}, {8, 80}, {true, 80, 48}},
        {"centre just above it scans rows 0 to 2", SCAN_CELLS, {88, 31.9f}, {8, 80}, {true, 80, 0}},
        {"negative x floors away from zero: columns -2 to 0", SCAN_CELLS, {-4, 72}, {80, 16}, {false, 0, 0}},
        {"left of the grid: the last cell of the row above", EDGE_CELLS, {-8, 40}, {8, 8}, {true, -16, 32}},
        {"right of the grid: the first cell of the row below", EDGE_CELLS, {72, 8}, {8, 8}, {true, 64, 0}},
        {"an index before the grid is empty", EDGE_CELLS, {-8, 8}, {8, 8}, {false, 0, 0}},
        {"an index past the grid is empty", EDGE_CELLS, {72, 40}, {8, 8}, {false, 0, 0}},
    };
    // Each case loads its own rows before the lookup, so no case depends on an earlier case's
    // grid.
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.what);
        loadCells(c.rows);
        const PotentialPosition touched = isTouchingTile(c.pos, c.box);
        EXPECT_EQ(touched.exists, c.expected.exists);
        EXPECT_EQ(touched.x, c.expected.x);
        EXPECT_EQ(touched.y, c.expected.y);
    }
}

// Positions reach the server from the network.
TEST(TileCollision, AbsurdPositionsTouchNothing)
{
    enterWorkdir(false);
    loadCells(ALL_SOLID);
    const std::vector<Position> positions = {
        {NaN, 8}, {8, NaN}, {Inf, 8}, {8, -Inf}, {1e30f, 1e30f}, {-3e38f, 8}, {8, 4e9f}, {-2e10f, -2e10f},
    };
    // Each absurd position must report no touch, with x and y left at 0, even though every real
    // cell is solid.
    for (const Position& pos : positions) {
        SCOPED_TRACE(testing::Message() << "at (" << pos.x << ", " << pos.y << ")");
        const PotentialPosition touched = isTouchingTile(pos, {16, 16});
        EXPECT_FALSE(touched.exists);
        EXPECT_EQ(touched.x, 0);
        EXPECT_EQ(touched.y, 0);
    }
    // Checks that the level really is solid, so the misses above come from the positions and not
    // from the level.
    EXPECT_TRUE(isTouchingTile({8, 8}, {16, 16}).exists);  // the level itself is solid
}

TEST(BoxTouch, OverlapOfTwoCentredBoxes)
{
    struct Case {
        Position small;
        bool expected;
    };
    // A 16 by 16 box at (0, 0) spans -8 to 8; the 3 by 3 box spans 1.5 either way.
    for (const Case& c : std::vector<Case>{{{9, 0}, true}, {{10, 0}, false}, {{0, -9}, true}, {{-10, 3}, false}}) {
        SCOPED_TRACE(testing::Message() << "small box at (" << c.small.x << ", " << c.small.y << ")");
        EXPECT_EQ(isTouching({0, 0}, {16, 16}, c.small, {3, 3}), c.expected);
        EXPECT_EQ(isTouching(c.small, {3, 3}, {0, 0}, {16, 16}), c.expected);
    }
}

// The quick pre-test may only rule out pairs that SDL also finds apart, and
// must leave every box with NaN or values near SDL's overflow bound to SDL.
TEST(BoxTouch, PreTestNeverOverrulesSDL)
{
    // 2^30, with its neighbours, NaN and the infinities, probes where the quick test must leave
    // the answer to SDL.
    const float bound = 1 << 30;
    const std::vector<float> values = {0, 1, -1, 1.5f, 7.5f, 8, 8.5f, -8, 16, -3, 1e-45f, 1e9f, -1e9f, bound,
                                       -bound, std::nextafter(bound, 0.f), NaN, Inf, -Inf};
    // The fixed seed makes the 200000 random rectangle pairs the same in every run.
    std::mt19937 random(1);
    const auto any = [&] { return values[random() % values.size()]; };
    for (int i = 0; i < 200000; i++) {
        const SDL_FRect a = {any(), any(), any(), any()};
        const SDL_FRect b = {any(), any(), any(), any()};
        const bool sdl = SDL_HasRectIntersectionFloat(&a, &b);
        // Only pairs that surelyApart rules out are checked. For those, SDL must agree that they
        // are apart, and both boxes must pass isOrdinaryBox. A pair that surelyApart does not rule
        // out may go either way.
        if (surelyApart(a, b)) {
            ASSERT_FALSE(sdl) << "{" << a.x << ", " << a.y << ", " << a.w << ", " << a.h << "} and {" << b.x << ", "
                              << b.y << ", " << b.w << ", " << b.h << "}";
            ASSERT_TRUE(isOrdinaryBox(a) && isOrdinaryBox(b));
        }
    }
    // Edges that meet touch; a box at SDL's bound or with NaN is SDL's to judge.
    EXPECT_FALSE(surelyApart({0, 0, 8, 8}, {8, 8, 3, 3}));
    // A centre of 9.5 with a width of 3 spans 8 to 11, so its edge meets the big box's edge at 8,
    // and edges that meet count as touching.
    EXPECT_TRUE(isTouching({0, 0}, {16, 16}, {9.5f, 0}, {3, 3}));
    EXPECT_FALSE(surelyApart({0, 0, 8, 8}, {bound, 0, 3, 3}));
    EXPECT_FALSE(surelyApart({0, 0, 8, 8}, {NaN, 100, 3, 3}));
    EXPECT_FALSE(surelyApart({0, 0, 8, 8}, {100, 0, NaN, 3}));
}

TEST(SpawnPoint, SingleSpawnGivesItsTileCentreAndDrawsOneRandomValuePerCall)
{
    enterWorkdir(false);
    // A spawn at (64, 128) yields its tile centre (72, 136), which is half a cell (8 px) further
    // along each axis.
    loadCells({"...."}, {{"Spawn", 64, 128}});
    for (unsigned seed : {1u, 2024u}) {
        std::srand(seed);
        const Position first = getSpawnPos();
        const Position second = getSpawnPos();
        // Reseeding the generator and drawing twice must bring it to the same state. This shows
        // that each getSpawnPos call draws exactly one std::rand value, even when there is only
        // one spawn to choose from.
        const int afterTwoCalls = std::rand();
        std::srand(seed);
        std::rand();
        std::rand();
        EXPECT_EQ(afterTwoCalls, std::rand()) << "seed " << seed;
        EXPECT_EQ(first.x, 72);
        EXPECT_EQ(first.y, 136);
        EXPECT_EQ(second.x, 72);
        EXPECT_EQ(second.y, 136);
    }
}

TEST(SpawnPoint, PicksTheSpawnOfTheDrawnValue)
{
    enterWorkdir(false);
    // The Ladder between the spawns is not counted, so the three spawns, in order, give the
    // centres below. Reseeding makes rand() % 3 predict which one is picked.
    loadCells({"...."}, {{"Spawn", 0, 0}, {"Ladder", 500, 500}, {"Spawn", 16, 32}, {"Spawn", 48, 80}});
    const float spawnX[] = {8, 24, 56};
    const float spawnY[] = {8, 40, 88};
    for (unsigned seed = 1; seed <= 12; seed++) {
        std::srand(seed);
        const int chosen = std::rand() % 3;
        std::srand(seed);
        const Position spawn = getSpawnPos();
        EXPECT_EQ(spawn.x, spawnX[chosen]) << "seed " << seed;
        EXPECT_EQ(spawn.y, spawnY[chosen]) << "seed " << seed;
    }
}

TEST(ViewMapping, LevelToScreenAndBack)
{
    struct Case {
        Camera camera;
        SDL_FPoint level;
        SDL_FPoint screen;
    };
    // The screen centre is (960, 540). For example, with the camera at (100, 50) and zoom 0.5,
    // level point (10, 20) maps to 960 + (10 - 100) * 0.5 = 915 and 540 + (20 - 50) * 0.5 = 525. A
    // point at the camera's own position lands on the centre.
    const std::vector<Case> cases = {
        {{0, 0, 2}, {10, 20}, {980, 580}},
        {{100, 50, 0.5f}, {10, 20}, {915, 525}},
        {{-30, 40, 3}, {-30, 40}, {960, 540}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera " << c.camera.x << ", " << c.camera.y << " zoom " << c.camera.zoom);
        Ctx::camera = c.camera;
        const SDL_FPoint screen = getRenderPoint(c.level);
        EXPECT_FLOAT_EQ(screen.x, c.screen.x);
        EXPECT_FLOAT_EQ(screen.y, c.screen.y);
        // The inverse mapping must give back the level point exactly (to float precision).
        const SDL_FPoint level = getInverseRenderPoint(c.screen);
        EXPECT_FLOAT_EQ(level.x, c.level.x);
        EXPECT_FLOAT_EQ(level.y, c.level.y);
    }
}

TEST(AngleSnap, EightStepsKeepTheSignAndFoldFullTurns)
{
    struct Case {
        float degrees;
        float snapped;
    };
    // Eight steps are 45° each. Halves round away from zero, so 22.5 becomes 45 and -22.5 becomes
    // -45. A full turn folds to zero, so 337.5 and -350 both become 0.
    const std::vector<Case> cases = {
        {350, 0},   {337.5f, 0}, {200, 180}, {180, 180},  {67.5f, 90}, {22.5f, 45},
        {10, 0},    {-10, 0},    {-22.5f, -45}, {-90, -90}, {-170, -180}, {-350, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snapDegress(c.degrees, 8), c.snapped) << c.degrees << " degrees";
}

// Aim reaches the server from the network.
TEST(AngleSnap, AbsurdAnglesSnapToZero)
{
    // Non-finite and huge angles must snap to 0 instead of producing an out-of-range step.
    for (float degrees : {NaN, Inf, -Inf, 1e30f, -3e38f, 1e20f})
        EXPECT_EQ(snapDegress(degrees, 8), 0) << degrees << " degrees";
}

}  // namespace
