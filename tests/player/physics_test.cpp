// Moving a box by its velocity, one axis after the other, and settling it
// against the ground tile that the collision test reports first.

#include "player_fixture.hpp"

#include "systems/physicsSystems.hpp"

using namespace playertest;

namespace {

// dt is the step length in seconds, applied through setStepTime. end and endVelocity are the
// position and speed expected after one call.
struct MoveCase {
    const char* name;
    Position start;
    Velocity velocity;
    float dt;
    Position end;
    Velocity endVelocity;
};

// Worked examples follow. Falling from 150 at 300 px/s gives 156, the box bottom at 164 passes the
// floor top at 160, and the box settles at 151.999 with y speed 0. In the diagonal case x moves
// first, 70 → 76. Then y moves 121 → 115, its top at 107 hits the wall in column 5 ending at 112,
// and y stops at 120.001.
const MoveCase moveCases[] = {
    {"falls onto the floor, 0.001 above it", {FLOOR_X, 150}, {0, 300}, STEP, {FLOOR_X, ON_FLOOR}, {0, 0}},
    {"runs freely along the floor it stands on",
     {FLOOR_X, ON_FLOOR},
     {100, 13},
     STEP,
     {FLOOR_X + 2, ON_FLOOR},
     {100, 0}},
    {"rises into the ceiling, 0.001 below it", {FLOOR_X, 26}, {0, -300}, STEP, {FLOOR_X, 24.001f}, {0, 0}},
    {"runs right into a cell whose left edge is 80", {70, 72}, {300, 0}, STEP, {71.999f, 72}, {0, 0}},
    {"runs left into a cell whose right edge is 64", {74, 128}, {-300, 0}, STEP, {72.001f, 128}, {0, 0}},
    {"without horizontal speed keeps its x in a tile", {FLOOR_X, 155}, {0, 50}, STEP, {FLOOR_X, ON_FLOOR}, {0, 0}},
    {"inside the floor and running right goes left of the first tile scanned",
     {FLOOR_X, 165},
     {100, 0},
     STEP,
     {192 - 8 - 0.001f, 165},
     {0, 0}},
    {"rises diagonally under a wall's end: x moves first, then y stops",
     {70, 121},
     {300, -300},
     STEP,
     {76, 96 + 16 + 8 + 0.001f},
     {300, 0}},
    {"free in the air moves by its whole velocity", {FLOOR_X, 100}, {-100, 50}, STEP, {FLOOR_X - 2, 101}, {-100, 50}},
    {"dt 0, overlapping the floor and falling: settles on top",
     {FLOOR_X, 155},
     {0, 10},
     0,
     {FLOOR_X, ON_FLOOR},
     {0, 0}},
    {"dt 0, overlapping the floor and rising: settles below it",
     {FLOOR_X, 155},
     {0, -10},
     0,
     {FLOOR_X, FLOOR_TOP + 16 + 8 + 0.001f},
     {0, 0}},
    {"dt 0, overlapping a wall and running right: settles left of it", {74, 72}, {10, 0}, 0, {71.999f, 72}, {0, 0}},
    {"dt 0, clear of every tile: stays", {FLOOR_X, 100}, {100, 100}, 0, {FLOOR_X, 100}, {100, 100}},
};

TEST(PlayerPhysics, MovesEachAxisAndSettlesAgainstTiles)
{
    enterWorkdir(false);
    loadTestRoom();
    BoxCollider box{16, 16};
    for (const MoveCase& c : moveCases) {
        SCOPED_TRACE(c.name);
        // The system reads the world's delta time. dt 0 is made with a time scale of 0, so the
        // overlap is resolved without moving.
        setStepTime(c.dt);
        Position position = c.start;
        Velocity velocity = c.velocity;
        // The system is called directly on local copies with a null entity, so no world query is
        // involved.
        moveAndCollideSystem(flecs::entity::null(), position, box, velocity);
        EXPECT_FLOAT_EQ(position.x, c.end.x);
        EXPECT_FLOAT_EQ(position.y, c.end.y);
        EXPECT_FLOAT_EQ(velocity.x, c.endVelocity.x);
        EXPECT_FLOAT_EQ(velocity.y, c.endVelocity.y);
        EXPECT_FLOAT_EQ(box.width, 16);
        EXPECT_FLOAT_EQ(box.height, 16);
    }
}

// The registered system moves every body of the client world in each step,
// players or not, and only those with all three components.
TEST(PlayerPhysics, WorldStepMovesEveryBodyWithPositionColliderAndVelocity)
{
    enterWorkdir(false);
    loadTestRoom();
    // physicsSystems registers the system that moves every body. still has no BoxCollider, so it
    // is not matched.
    physicsSystems();
    const BoxCollider box{16, 16};
    flecs::entity faller = Ctx::world.entity().set(Position{FLOOR_X, 150}).set(box).set(Velocity{0, 300});
    flecs::entity drifter = Ctx::world.entity().set(Position{FLOOR_X, 60}).set(box).set(Velocity{50, 0});
    flecs::entity still = Ctx::world.entity().set(Position{FLOOR_X, 60}).set(Velocity{50, 0});

    Ctx::world.progress(STEP);

    EXPECT_FLOAT_EQ(faller.get<Position>()->y, ON_FLOOR);
    EXPECT_FLOAT_EQ(faller.get<Velocity>()->y, 0);
    // 50 px/s over one 0.02 s step is 1 px.
    EXPECT_FLOAT_EQ(drifter.get<Position>()->x, FLOOR_X + 1);
    EXPECT_FLOAT_EQ(still.get<Position>()->x, FLOOR_X);
}

}  // namespace
