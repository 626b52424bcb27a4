// A frame that took long (a stalled process, a suspended laptop, a busy
// host) is simulated as at most a tenth of a second: players stay on their
// floors, bullets stop at walls and the camera never overshoots, whatever
// the real time step was.

#include "server/ServerStructs.hpp"
#include "support/game.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace testsupport;

namespace {

// 24 by 12 cells: the floor's top at y 176, a spawn on it at the left and a
// wall three cells thick (x 192..240) from row 2 down to the floor.
LevelFixture roomWithThickWall()
{
    LevelFixture level;
    level.rows = {
        "########################",  //
        "#......................#",  //
        "#...........###........#",  //
        "#...........###........#",  //
        "#...........###........#",  //
        "#...........###........#",  //
        "#...........###........#",  //
        "#...........###........#",  //
        "#...........###........#",  //
        "#...........###........#",  //
        "#...........###........#",  //
        "########################",  //
    };
    level.entities = {{"Spawn", 32, 160}};
    return level;
}

constexpr float FLOOR_TOP = 176;
constexpr float STANDING_Y = FLOOR_TOP - 8 - 0.001f;  // a 16 by 16 player on the floor
constexpr float WALL_LEFT = 192;
constexpr float WALL_RIGHT = 240;

// Runs frames as if each had lasted `seconds` of real time: the previous
// step is made to have begun that long ago (unsigned arithmetic, so this
// holds even this early in the run).
void runFramesLasting(float seconds, int count)
{
    for (int i = 0; i < count; i++) {
        if (Ctx::lastStepTicksNS != 0)
            Ctx::lastStepTicksNS = SDL_GetTicksNS() - static_cast<Uint64>(seconds * SDL_NS_PER_SECOND);
        ASSERT_EQ(runFrames(1), SDL_APP_CONTINUE);
    }
}

flecs::entity onlyLocalPlayer()
{
    flecs::entity found;
    Ctx::world.query<PlayerController>().each([&](flecs::entity e, PlayerController&) { found = e; });
    return found;
}

std::optional<Position> onlyBulletPosition()
{
    std::optional<Position> found;
    SERVER.query<Bullet, Position>().each([&](flecs::entity, Bullet&, Position& p) { found = p; });
    return found;
}

class LongFrame : public testing::TestWithParam<float> {
protected:
    void SetUp() override
    {
        enterWorkdir();
        writeLevel(roomWithThickWall());
        useHeadlessDrivers();
        ASSERT_EQ(startGame(), SDL_APP_CONTINUE);
    }
    void TearDown() override { SDL_AppQuit(nullptr, SDL_APP_SUCCESS); }

    // A local player standing on the floor, the frames so far at 60 a second.
    flecs::entity standingPlayer()
    {
        attachGamepad();
        runFramesLasting(1.0f / 60, 60);
        flecs::entity player = onlyLocalPlayer();
        EXPECT_TRUE(player.is_alive());
        EXPECT_EQ(player.get<Position>()->y, STANDING_Y);
        return player;
    }
};

TEST_P(LongFrame, APlayerStandingOnTheFloorStaysOnIt)
{
    flecs::entity player = standingPlayer();
    const Position before = *player.get<Position>();
    runFramesLasting(GetParam(), 20);
    EXPECT_EQ(player.get<Position>()->x, before.x);
    EXPECT_EQ(player.get<Position>()->y, before.y);
}

TEST_P(LongFrame, AFallingPlayerStopsAtTheFloorBelow)
{
    flecs::entity player = standingPlayer();
    player.set(Position{40, 40}).set(Velocity{0, 0});
    runFramesLasting(GetParam(), 200);
    EXPECT_EQ(player.get<Position>()->y, STANDING_Y);
}

TEST_P(LongFrame, ABulletFlyingAtAWallIsRemovedAtTheWall)
{
    ASSERT_EQ(pressKey(SDLK_S), SDL_APP_CONTINUE);
    runFramesLasting(1.0f / 60, 2);
    SERVER.entity()
        .set(Bullet{0, 400, flecs::entity::null(), 30})
        .set(Position{40, 88})
        .set(BoxCollider{3, 3})
        .add<Wallhater>();
    float farthest = 0;
    for (int frame = 0; frame < 300 && onlyBulletPosition(); frame++) {
        farthest = onlyBulletPosition()->x;
        runFramesLasting(GetParam(), 1);
    }
    EXPECT_FALSE(onlyBulletPosition().has_value()) << "the bullet is still flying";
    EXPECT_LT(farthest, WALL_RIGHT) << "the bullet went through the wall";
    EXPECT_GT(farthest + 1.5f + 400 * Ctx::MAX_TIME_STEP, WALL_LEFT) << "the bullet stopped short of the wall";
}

// The camera heads for the player from (0, 0): along each axis it must
// never end a frame beyond its target (up to rounding) nor farther from it
// than it began, and it comes to rest on it.
TEST_P(LongFrame, TheCameraNeverPassesItsTargetAndSettlesOnIt)
{
    attachGamepad();
    runFramesLasting(1.0f / 60, 2);
    auto gaps = [] {
        return std::array<float, 3>{Ctx::targetCamera.x - Ctx::camera.x, Ctx::targetCamera.y - Ctx::camera.y,
                                    Ctx::targetCamera.zoom - Ctx::camera.zoom};
    };
    for (int frame = 0; frame < 120; frame++) {
        const auto before = gaps();
        runFramesLasting(GetParam(), 1);
        const auto after = gaps();
        for (size_t axis = 0; axis < after.size(); axis++) {
            const float rounding = 1e-4f * std::max(1.0f, std::fabs(before[axis]));
            EXPECT_LE(std::fabs(after[axis]), std::fabs(before[axis]) + rounding) << "axis " << axis;
            EXPECT_GE(after[axis] * std::copysign(1.0f, before[axis]), -rounding) << "axis " << axis << " passed";
        }
    }
    for (float gap : gaps())
        EXPECT_NEAR(gap, 0, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(TimeSteps, LongFrame, testing::Values(1.0f / 60, 0.1f, 0.5f, 5.0f),
                         [](const testing::TestParamInfo<float>& info) {
                             return std::to_string(static_cast<int>(std::lround(info.param * 1000))) + "ms";
                         });

}  // namespace
