// A local player's gamepad: the running speed it gives, and the input
// datagram that every local player sends to the server port in every step.

#include "player_fixture.hpp"

#include <cmath>

using namespace playertest;

namespace {

// Values of the virtual right trigger that SDL reads back as exactly 8000 and
// 8001: a virtual trigger is set over the full axis range and read as 0..32767.
constexpr Sint16 TRIGGER_READS_8000 = -16767;
constexpr Sint16 TRIGGER_READS_8001 = -16765;

// Each test gets a headless client with one player standing on the floor at FLOOR_X. The catcher
// opens before the gamepad and the player exist, so the datagram from the first step is caught.
// The HasFailure check stops SetUp there, because catchInputs reports its problems with non-fatal
// EXPECTs.
class PlayerControls : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startWithoutWindow());
        catcher = catchInputs();
        ASSERT_FALSE(HasFailure());
        pad = attachGamepad();
        player = makePlayer(pad, {FLOOR_X, ON_FLOOR});
    }

    InputCatcher catcher;
    VirtualGamepad pad;
    flecs::entity player;
};

// Each case sets at most one axis or one button. An INVALID axis or button means untouched and is
// skipped in the loop. The expected fields default to 0 or false, so later cases can leave off
// trailing initializers.
struct ControlCase {
    const char* name;
    SDL_GamepadAxis axis = SDL_GAMEPAD_AXIS_INVALID;
    Sint16 value = 0;
    SDL_GamepadButton button = SDL_GAMEPAD_BUTTON_INVALID;
    float runSpeed = 0;
    bool facingRight = false;
    bool fire = false;
    bool pickup = false;
};

// The table pins the thresholds. A stick x beyond ±8000 runs at ±100, and exactly ±8000 stands
// still. facingRight follows the sign alone: x 1 faces right without running, while 0 and
// negatives face left. The right trigger fires only above 8000, the west button picks up, and the
// left trigger and east button change nothing here.
const ControlCase controlCases[] = {
    {"nothing touched", SDL_GAMEPAD_AXIS_INVALID, 0, SDL_GAMEPAD_BUTTON_INVALID, 0, false, false, false},
    {"left stick x -8000", SDL_GAMEPAD_AXIS_LEFTX, -8000, SDL_GAMEPAD_BUTTON_INVALID, 0, false},
    {"left stick x 8000", SDL_GAMEPAD_AXIS_LEFTX, 8000, SDL_GAMEPAD_BUTTON_INVALID, 0, true},
    {"left stick x -8001", SDL_GAMEPAD_AXIS_LEFTX, -8001, SDL_GAMEPAD_BUTTON_INVALID, -100, false},
    {"left stick x 8001", SDL_GAMEPAD_AXIS_LEFTX, 8001, SDL_GAMEPAD_BUTTON_INVALID, 100, true},
    {"left stick x -32768", SDL_GAMEPAD_AXIS_LEFTX, -32768, SDL_GAMEPAD_BUTTON_INVALID, -100, false},
    {"left stick x 0", SDL_GAMEPAD_AXIS_LEFTX, 0, SDL_GAMEPAD_BUTTON_INVALID, 0, false},
    {"left stick x 1", SDL_GAMEPAD_AXIS_LEFTX, 1, SDL_GAMEPAD_BUTTON_INVALID, 0, true},
    {"right trigger at 8000", SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, TRIGGER_READS_8000, SDL_GAMEPAD_BUTTON_INVALID, 0, false,
     false},
    {"right trigger at 8001", SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, TRIGGER_READS_8001, SDL_GAMEPAD_BUTTON_INVALID, 0, false,
     true},
    {"left trigger pulled all the way", SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767, SDL_GAMEPAD_BUTTON_INVALID, 0, false,
     false},
    {"west button", SDL_GAMEPAD_AXIS_INVALID, 0, SDL_GAMEPAD_BUTTON_WEST, 0, false, false, true},
    {"east button", SDL_GAMEPAD_AXIS_INVALID, 0, SDL_GAMEPAD_BUTTON_EAST, 0, false, false, false},
};

TEST_F(PlayerControls, StickTriggerAndButtonsGiveRunSpeedAndInput)
{
    // All cases share one player and one pad. releaseAll puts every control back at rest, so the
    // stick or button from one case does not carry into the next.
    for (const ControlCase& c : controlCases) {
        SCOPED_TRACE(c.name);
        releaseAll(pad);
        if (c.axis != SDL_GAMEPAD_AXIS_INVALID)
            pad.axis(c.axis, c.value);
        if (c.button != SDL_GAMEPAD_BUTTON_INVALID)
            pad.button(c.button, true);
        // One local player means exactly one datagram per step. receiveInputs also fails if a
        // second one is waiting.
        step();

        const PlayerController& controller = *player.get<PlayerController>();
        if (c.axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) {
            // This checks that the trigger constants really read back as 8000 and 8001, so a wrong
            // constant is told apart from a wrong fire threshold. Being an ASSERT, it ends the
            // whole loop.
            ASSERT_EQ(SDL_GetGamepadAxis(controller.gamepad, c.axis), c.value == TRIGGER_READS_8000 ? 8000 : 8001);
        }
        EXPECT_FLOAT_EQ(player.get<Velocity>()->x, c.runSpeed);
        const auto inputs = receiveInputs(catcher, 1);
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].facingRight, c.facingRight);
        EXPECT_EQ(inputs[0].fire, c.fire);
        EXPECT_EQ(inputs[0].pickup, c.pickup);
    }
}

// hor and var carry the raw axis values converted to float, with no scaling or dead zone. angle is
// atan2(y, x) in radians. For example, {-1, 1} gives atan2(1, -1) ≈ 2.356, and {0, 0} gives 0.
TEST_F(PlayerControls, RightStickGoesOutRawAsAimAndAngle)
{
    const struct {
        Sint16 x;
        Sint16 y;
    } aims[] = {{0, 0}, {1234, -5678}, {-32768, 32767}, {32767, -32768}, {-1, 1}};
    for (const auto& aim : aims) {
        SCOPED_TRACE(testing::Message() << "right stick " << aim.x << ", " << aim.y);
        // Both right-stick axes are set in every pass, so no value from the previous aim remains.
        pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, aim.x);
        pad.axis(SDL_GAMEPAD_AXIS_RIGHTY, aim.y);
        step();
        const auto inputs = receiveInputs(catcher, 1);
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].hor, static_cast<float>(aim.x));
        EXPECT_EQ(inputs[0].var, static_cast<float>(aim.y));
        EXPECT_FLOAT_EQ(player.get<PlayerController>()->angle, static_cast<float>(std::atan2(aim.y, aim.x)));
    }
}

// The position sent is the one the step starts from, before the physics
// moves the player; the identifier is the copy's own.
TEST_F(PlayerControls, InputCarriesPositionBeforeTheMoveAndTheClientId)
{
    Ctx::clientID = 417;
    // The player is in mid-air at y 100 with a falling speed of 50 and the stick fully right.
    placePlayer(player, {FLOOR_X, 100}, {0, 50});
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    step();

    const auto inputs = receiveInputs(catcher, 1);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_FLOAT_EQ(inputs[0].x, FLOOR_X);
    EXPECT_FLOAT_EQ(inputs[0].y, 100);
    EXPECT_EQ(inputs[0].id, 417);
    // 100 px/s for one 0.02 s step is 2 px, while the datagram still holds the x from before that
    // move.
    EXPECT_FLOAT_EQ(player.get<Position>()->x, FLOOR_X + 2);
    EXPECT_GT(player.get<Position>()->y, 100);
}

TEST_F(PlayerControls, EveryLocalPlayerSendsOneInputEachStepWithTheSameId)
{
    Ctx::clientID = 23;
    placePlayer(player, {FLOOR_X, ON_FLOOR});
    // The second pad is attached after SetUp, and makePlayer opens it by its id, which gives a
    // second local player at x 40.
    const VirtualGamepad secondPad = attachGamepad();
    makePlayer(secondPad, {40, ON_FLOOR});

    // Three steps show that the datagrams are sent again in every step, not just once.
    for (int frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(testing::Message() << "step " << frame);
        step();
        const auto inputs = receiveInputs(catcher, 2);
        ASSERT_EQ(inputs.size(), 2u);
        EXPECT_EQ(inputs[0].id, 23);
        EXPECT_EQ(inputs[1].id, 23);
        // The test does not fix which player's datagram arrives first, so the x values are sorted
        // before they are compared.
        std::vector<float> xs = {inputs[0].x, inputs[1].x};
        std::sort(xs.begin(), xs.end());
        EXPECT_FLOAT_EQ(xs[0], 40);
        EXPECT_FLOAT_EQ(xs[1], FLOOR_X);
    }
}

}  // namespace
