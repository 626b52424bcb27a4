// Jumping: a fresh press of the south button on the ground starts a jump with
// its sound, the boost lasts while the button is held until the player has
// risen 12 px, and nothing else starts one.

#include "player_fixture.hpp"

#include <stdexcept>

using namespace playertest;

namespace {

constexpr float GRAVITY_STEP = Ctx::GRAVITY * STEP;                        // 13 px/s
constexpr float BOOSTED_STEP = (Ctx::GRAVITY - Ctx::JUMP_INCREASE) * STEP;  // -33 px/s
constexpr int STEPS_TO_SETTLE = 200;

class PlayerJump : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startWithoutWindow());
        ASSERT_NO_FATAL_FAILURE(loadJumpSound());
        pad = attachGamepad();
        player = makePlayer(pad, {FLOOR_X, ON_FLOOR});
    }

    const PlayerController& controller() const { return *player.get<PlayerController>(); }
    float y() const { return player.get<Position>()->y; }
    float vy() const { return player.get<Velocity>()->y; }
    void holdJump(bool down) const { pad.button(SDL_GAMEPAD_BUTTON_SOUTH, down); }

    // Steps until the player stands on the floor again; false if it never does.
    bool stepUntilLanded()
    {
        for (int i = 0; i < STEPS_TO_SETTLE; i++) {
            step();
            if (y() == ON_FLOOR && vy() == 0 && !controller().jumping)
                return true;
        }
        return false;
    }

    VirtualGamepad pad;
    flecs::entity player;
};

TEST_F(PlayerJump, PressOnTheGroundStartsJumpWithSoundAndNoSpeed)
{
    step();
    ASSERT_FLOAT_EQ(y(), ON_FLOOR);
    ASSERT_EQ(soundsPlaying(), 0);

    holdJump(true);
    step();

    EXPECT_TRUE(controller().jumping);
    EXPECT_EQ(vy(), 0);
    EXPECT_FLOAT_EQ(controller().startY, ON_FLOOR);
    EXPECT_FLOAT_EQ(y(), ON_FLOOR);
    EXPECT_EQ(soundsPlaying(), 1);

    step();
    EXPECT_FLOAT_EQ(vy(), BOOSTED_STEP);
    EXPECT_LT(y(), ON_FLOOR);
}

// The start replaces whatever gravity and the fall gave the step: a player
// falling fast with its feet 7.9 px above the floor stops in the air.
TEST_F(PlayerJump, StartDiscardsTheFallSpeed)
{
    const float nearFloor = FLOOR_TOP - 8 - 7.9f;
    placePlayer(player, {FLOOR_X, nearFloor}, {0, 200});
    holdJump(true);
    step();
    EXPECT_TRUE(controller().jumping);
    EXPECT_EQ(vy(), 0);
    EXPECT_FLOAT_EQ(y(), nearFloor);
}

// A "jump" sound that failed to load leaves the table entry null: the jump
// still happens, silently.
TEST_F(PlayerJump, SoundThatFailedToLoadStillJumps)
{
    Ctx::audioTable["jump"] = nullptr;
    holdJump(true);
    step();
    EXPECT_TRUE(controller().jumping);
    EXPECT_EQ(soundsPlaying(), 0);
}

// Only a start looks the sound up: a press in the air and a landing with the
// button held need no "jump" entry; the next jump does, and its error names
// the sound table.
TEST_F(PlayerJump, MissingJumpSoundIsAnErrorOnlyWhenAJumpStarts)
{
    Ctx::audioTable.clear();
    placePlayer(player, {FLOOR_X, 100});
    holdJump(true);
    bool landed = false;
    ASSERT_NO_THROW(landed = stepUntilLanded());
    ASSERT_TRUE(landed);
    ASSERT_NO_THROW(step());
    holdJump(false);
    ASSERT_NO_THROW(step());

    holdJump(true);
    try {
        step();
        ADD_FAILURE() << "a jump without a \"jump\" sound went ahead";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("jump"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(AUDIO_TABLE_FILE), std::string::npos) << error.what();
    }
}

TEST_F(PlayerJump, HeldButtonDoesNotJumpAgainOnLanding)
{
    holdJump(true);
    step();
    ASSERT_TRUE(controller().jumping);
    ASSERT_TRUE(stepUntilLanded());
    for (int i = 0; i < 20; i++) {
        step();
        EXPECT_FALSE(controller().jumping);
        EXPECT_FLOAT_EQ(y(), ON_FLOOR);
    }
    EXPECT_EQ(soundsPlaying(), 1);

    holdJump(false);
    step();
    holdJump(true);
    step();
    EXPECT_TRUE(controller().jumping);
    EXPECT_EQ(soundsPlaying(), 2);
}

TEST_F(PlayerJump, PressInMidAirIsForgotten)
{
    placePlayer(player, {FLOOR_X, 100});
    holdJump(true);
    step();
    EXPECT_FALSE(controller().jumping);
    ASSERT_TRUE(stepUntilLanded());
    for (int i = 0; i < 20; i++) {
        step();
        EXPECT_FALSE(controller().jumping);
        EXPECT_FLOAT_EQ(y(), ON_FLOOR);
    }
    EXPECT_EQ(soundsPlaying(), 0);
}

// What happens to the vertical speed in each step of a jump.
struct JumpStep {
    float riseAtStart;  // above the jump's start, when the step begins
    float speedChange;
    bool jumpingAfter;
};

// Runs a jump from the floor, holding the button for `heldSteps` steps after
// the one that starts it, until the player is back on the floor.
std::vector<JumpStep> recordJump(flecs::entity player, const VirtualGamepad& pad, int heldSteps)
{
    std::vector<JumpStep> steps;
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    step();
    const float startY = player.get<PlayerController>()->startY;
    for (int i = 0; i < STEPS_TO_SETTLE; i++) {
        pad.button(SDL_GAMEPAD_BUTTON_SOUTH, i < heldSteps);
        const float riseAtStart = startY - player.get<Position>()->y;
        const float speedBefore = player.get<Velocity>()->y;
        step();
        const float speedChange = player.get<Velocity>()->y - speedBefore;
        steps.push_back({riseAtStart, speedChange, player.get<PlayerController>()->jumping});
        if (player.get<Position>()->y == ON_FLOOR)
            break;
    }
    return steps;
}

float highestRise(const std::vector<JumpStep>& steps)
{
    float highest = 0;
    for (const JumpStep& s : steps)
        highest = std::max(highest, s.riseAtStart);
    return highest;
}

// The boost lasts until a step begins 12 px or more above the start, and
// that step still gets it.
TEST_F(PlayerJump, HeldJumpIsBoostedUntilTwelvePixelsUpIncludingTheStepThatFindsIt)
{
    const auto steps = recordJump(player, pad, STEPS_TO_SETTLE);
    size_t last = 0;
    while (last < steps.size() && steps[last].jumpingAfter)
        last++;
    ASSERT_GT(last, 0u);
    ASSERT_LT(last + 1, steps.size());

    for (size_t i = 0; i < last; i++) {
        EXPECT_LT(steps[i].riseAtStart, Ctx::JUMP_HEIGHT) << "step " << i;
        EXPECT_NEAR(steps[i].speedChange, BOOSTED_STEP, 1e-3) << "step " << i;
    }
    EXPECT_GE(steps[last].riseAtStart, Ctx::JUMP_HEIGHT);
    EXPECT_NEAR(steps[last].speedChange, BOOSTED_STEP, 1e-3);
    EXPECT_NEAR(steps[last + 1].speedChange, GRAVITY_STEP, 1e-3);
    EXPECT_FLOAT_EQ(player.get<Position>()->y, ON_FLOOR);
}

// Released after one boosted step: the release step keeps its boost, the
// next has only gravity, and the hop stays lower than a held jump.
TEST_F(PlayerJump, EarlyReleaseGivesShortHop)
{
    const auto hop = recordJump(player, pad, 1);
    ASSERT_GE(hop.size(), 3u);
    EXPECT_TRUE(hop[0].jumpingAfter);
    EXPECT_NEAR(hop[0].speedChange, BOOSTED_STEP, 1e-3);
    EXPECT_FALSE(hop[1].jumpingAfter);
    EXPECT_NEAR(hop[1].speedChange, BOOSTED_STEP, 1e-3);
    EXPECT_NEAR(hop[2].speedChange, GRAVITY_STEP, 1e-3);
    EXPECT_FLOAT_EQ(player.get<Position>()->y, ON_FLOOR);

    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    step();
    const auto held = recordJump(player, pad, STEPS_TO_SETTLE);
    EXPECT_LT(highestRise(hop), Ctx::JUMP_HEIGHT);
    EXPECT_GT(highestRise(held), highestRise(hop));
}

// The ground probe reaches 8 px below the feet and is a pixel narrower than
// the player, so a wall beside it is no ground.
TEST_F(PlayerJump, JumpsOnlyFromGroundBelowTheFeet)
{
    const struct {
        const char* name;
        Position at;
        bool jumps;
    } cases[] = {
        {"standing on the floor", {FLOOR_X, ON_FLOOR}, true},
        {"feet 7.9 px above the floor", {FLOOR_X, FLOOR_TOP - 8 - 7.9f}, true},
        {"feet 8.5 px above the floor", {FLOOR_X, FLOOR_TOP - 8 - 8.5f}, false},
        {"in the air", {FLOOR_X, 100}, false},
        {"0.001 px left of a wall", {71.999f, 56}, false},
        {"0.001 px right of a wall", {104.001f, 56}, false},
        {"flush against a wall", {72, 56}, false},
    };
    holdJump(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        placePlayer(player, c.at);
        step();
        EXPECT_EQ(controller().jumping, c.jumps);
    }
}

}  // namespace
