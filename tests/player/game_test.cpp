// The whole game with a virtual gamepad: the player it brings climbs the
// ladder it spawns on, stops at the ground, runs off, jumps with the jump
// sound, and one input datagram leaves in every frame.

#include "player_fixture.hpp"

using namespace playertest;

namespace {

// Frames of the real game loop, each followed by its one input datagram.
struct GameRun {
    InputCatcher catcher;
    int frames = 0;
    int inputs = 0;
    ClientToServer lastInput{};

    // Runs frames until `done` holds, or gives up after a few seconds.
    template <class Done>
    bool runUntil(Done done)
    {
        const Uint64 giveUp = SDL_GetTicks() + 3000;
        while (SDL_GetTicks() < giveUp) {
            if (runFrames(1) != SDL_APP_CONTINUE)
                return false;
            frames++;
            const auto sent = receiveInputs(catcher, 1);
            inputs += static_cast<int>(sent.size());
            if (!sent.empty())
                lastInput = sent.back();
            if (done())
                return true;
        }
        return false;
    }
};

void writeResources()
{
    writeLevel(testRoom());
    writeSilentWav("res/jump.wav");
    writeText("res/audio.json", R"({"jump": "res/jump.wav"})");
    writeText("res/guns.json", "[]");
    writeText("res/ip.txt", "127.0.0.1\n");
}

TEST(PlayerGame, GamepadPlayerClimbsRunsJumpsAndSendsEveryFrame)
{
    useHeadlessDrivers();
    enterWorkdir(false);
    writeResources();
    ASSERT_EQ(startGame(), SDL_APP_CONTINUE) << SDL_GetError();
    ASSERT_EQ(NET_WaitUntilResolved(Ctx::address, 1000), NET_SUCCESS);
    GameRun run{catchInputs()};
    ASSERT_FALSE(HasFailure());

    const VirtualGamepad pad = attachGamepad();
    ASSERT_EQ(deliverEvents(), SDL_APP_CONTINUE);
    ASSERT_EQ(countLocalPlayers(), 1);
    flecs::entity player;
    Ctx::world.query<PlayerController>().each([&](flecs::entity e, PlayerController&) { player = e; });
    auto x = [&] { return player.get<Position>()->x; };
    auto y = [&] { return player.get<Position>()->y; };

    // The spawn is on the ladder's foot: the player hangs there.
    ASSERT_TRUE(run.runUntil([] { return true; }));
    EXPECT_FLOAT_EQ(x(), FLOOR_X);
    EXPECT_FLOAT_EQ(y(), 152);
    EXPECT_EQ(run.lastInput.id, Ctx::clientID);

    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -32768);
    ASSERT_TRUE(run.runUntil([&] { return y() < 120; })) << "did not climb up";
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 32767);
    ASSERT_TRUE(run.runUntil([&] { return y() == ON_FLOOR; })) << "did not climb down to the ground";
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(run.runUntil([] { return true; }));
        EXPECT_FLOAT_EQ(y(), ON_FLOOR);
    }

    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 0);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    ASSERT_TRUE(run.runUntil([&] { return x() > 216; })) << "did not run off the ladder";
    EXPECT_TRUE(run.lastInput.facingRight);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
    ASSERT_TRUE(run.runUntil([] { return true; }));
    EXPECT_FLOAT_EQ(y(), ON_FLOOR);
    ASSERT_EQ(soundsPlaying(), 0);

    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    ASSERT_TRUE(run.runUntil([] { return true; }));
    EXPECT_TRUE(player.get<PlayerController>()->jumping);
    EXPECT_EQ(soundsPlaying(), 1);
    ASSERT_TRUE(run.runUntil([&] { return y() < ON_FLOOR - 4; })) << "did not rise";
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    ASSERT_TRUE(run.runUntil([&] { return y() == ON_FLOOR; })) << "did not land";

    EXPECT_EQ(run.inputs, run.frames);
}

}  // namespace
