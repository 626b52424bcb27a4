// Ladders, the fall limit and the hat chosen with the d-pad.

#include "player_fixture.hpp"

using namespace playertest;

namespace {

// Every test starts headless with one player standing on the floor and no input catcher.
class PlayerRules : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startWithoutWindow());
        pad = attachGamepad();
        player = makePlayer(pad, {FLOOR_X, ON_FLOOR});
    }

    VirtualGamepad pad;
    flecs::entity player;
};

// A ladder in column 13, from y 32 to 128, clear of every tile.
constexpr SDL_FRect LADDER = {208, 32, 16, 96};
// This is the horizontal middle of LADDER (208 + 8) and halfway up it.
constexpr Position ON_LADDER = {216, 80};

TEST_F(PlayerRules, LadderHoldsOrClimbsAndLeavesRunningAlone)
{
    // A ladder is an entity with an SDL_FRect and the Ladder tag.
    Ctx::world.entity().set(LADDER).add<Ladder>();
    const struct {
        const char* name;
        Position at;
        Sint16 stickX;
        Sint16 stickY;
        bool jumping;
        Velocity after;
    } cases[] = {
        {"stick y 0 hangs still", ON_LADDER, 0, 0, false, {0, 0}},
        {"stick y -8000 hangs still", ON_LADDER, 0, -8000, false, {0, 0}},
        {"stick y 8000 hangs still", ON_LADDER, 0, 8000, false, {0, 0}},
        {"stick y 8001 climbs down", ON_LADDER, 0, 8001, false, {0, Ctx::LADDER_SPEED}},
        {"stick y -8001 climbs up", ON_LADDER, 0, -8001, false, {0, -Ctx::LADDER_SPEED}},
        {"a jump boost is overridden", ON_LADDER, 0, 0, true, {0, 0}},
        {"running right while climbing up", ON_LADDER, 8001, -8001, false, {100, -Ctx::LADDER_SPEED}},
        {"running left while hanging", ON_LADDER, -8001, 0, false, {-100, 0}},
        {"only the box's edge on the ladder", {LADDER.x + LADDER.w + 7.5f, 80}, 0, 0, false, {0, 0}},
        {"beside the ladder: gravity alone", {150, 80}, 0, 8001, false, {0, 40 + Ctx::GRAVITY * STEP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts falling at 40 px/s. On a ladder, that vertical speed is replaced by the
        // hang or the climb, while beside it gravity is added on top. In the edge case the box
        // spans 223.5..239.5, overlapping the ladder's right edge at 224 by only 0.5 px, and it
        // still hangs.
        placePlayer(player, c.at, {0, 40});
        // jumping is set with startY at the current y, so the boost would apply if the ladder did
        // not override it.
        if (c.jumping) {
            PlayerController controller = *player.get<PlayerController>();
            controller.jumping = true;
            controller.startY = c.at.y;
            player.set(controller);
        }
        pad.axis(SDL_GAMEPAD_AXIS_LEFTX, c.stickX);
        pad.axis(SDL_GAMEPAD_AXIS_LEFTY, c.stickY);
        step();
        const Velocity& velocity = *player.get<Velocity>();
        EXPECT_FLOAT_EQ(velocity.x, c.after.x);
        EXPECT_FLOAT_EQ(velocity.y, c.after.y);
        // The expected positions are start + velocity × STEP, which works because the ladder and
        // the spot beside it touch no tile. For example, running right at 100 gives +2 px.
        EXPECT_FLOAT_EQ(player.get<Position>()->x, c.at.x + c.after.x * STEP);
        EXPECT_FLOAT_EQ(player.get<Position>()->y, c.at.y + c.after.y * STEP);
    }
}

// A ladder that reaches the floor: climbing down stops on the ground.
TEST_F(PlayerRules, ClimbingDownStopsOnTheGround)
{
    // This ladder covers x 192..208 and y 64..160, down to the floor top. Twenty full-down steps
    // from y 140 are enough to reach ON_FLOOR, where the vertical speed is 0.
    Ctx::world.entity().set(SDL_FRect{192, 64, 16, 96}).add<Ladder>();
    placePlayer(player, {FLOOR_X, 140});
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 32767);
    for (int i = 0; i < 20; i++)
        step();
    EXPECT_FLOAT_EQ(player.get<Position>()->y, ON_FLOOR);
    EXPECT_FLOAT_EQ(player.get<Velocity>()->y, 0);
}

TEST_F(PlayerRules, FallingPastY700EmptiesTheHealth)
{
    const struct {
        float y;
        float health;
    } cases[] = {{700, 100}, {700.5f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y);
        // The health is reset in every case, because the previous case may have emptied it.
        player.set(PlayerHealth{100});
        placePlayer(player, {FLOOR_X, c.y});
        step();
        EXPECT_FLOAT_EQ(player.get<PlayerHealth>()->health, c.health);
    }
}

// The hat frames run from column 0 to 112 in steps of 16, one change per
// 300 ms at most; left wins over right.
TEST_F(PlayerRules, HatStepsWithinItsBoundsLeftFirst)
{
    const struct {
        const char* name;
        float srcx;
        bool left;
        bool right;
        float after;
    } cases[] = {
        {"right", 48, false, true, 64},
        {"left", 48, true, false, 32},
        {"both: left wins", 48, true, true, 32},
        {"neither", 48, false, false, 48},
        {"right onto the last column", 96, false, true, 112},
        {"right at the last column", 112, false, true, 112},
        {"left onto the first column", 16, true, false, 0},
        {"left at the first column", 0, true, false, 0},
        {"left from between columns past 0", 8, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the last change 300 ms back means the wait has already passed, so a press may
        // change the hat. The case from 8 going left clamps -8 to 0.
        const float lastChange = static_cast<float>(SDL_GetTicks()) - 300;
        player.set(Hat{c.srcx, 80, lastChange});
        pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, c.left);
        pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, c.right);
        step();
        const Hat& hat = *player.get<Hat>();
        EXPECT_FLOAT_EQ(hat.srcx, c.after);
        EXPECT_FLOAT_EQ(hat.srcy, 80);
        // timecheck moves whenever a direction is held, even when srcx is already at a bound and
        // stays put.
        if (c.left || c.right)
            EXPECT_GT(hat.timecheck, lastChange);
        else
            EXPECT_FLOAT_EQ(hat.timecheck, lastChange);
    }
}

// Within 300 ms of a change a press does nothing, and is not kept for later.
TEST_F(PlayerRules, HatChangesAtMostOncePer300Ms)
{
    player.set(Hat{48, 80, static_cast<float>(SDL_GetTicks()) - 300});
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
    step();
    ASSERT_FLOAT_EQ(player.get<Hat>()->srcx, 64);

    // The press is still held, but less than 300 ms has passed since the change, so nothing
    // happens.
    step();
    EXPECT_FLOAT_EQ(player.get<Hat>()->srcx, 64);

    pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
    step();
    Hat hat = *player.get<Hat>();
    // With the wait over and the button released, srcx staying at 64 shows that the earlier press
    // was not kept for later.
    hat.timecheck = static_cast<float>(SDL_GetTicks()) - 300;
    player.set(hat);
    step();
    EXPECT_FLOAT_EQ(player.get<Hat>()->srcx, 64);

    pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
    step();
    EXPECT_FLOAT_EQ(player.get<Hat>()->srcx, 80);
}

}  // namespace
