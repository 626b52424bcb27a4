// One copy hosting its own match: the S key, a gamepad, and the round trip
// through the server on 127.0.0.1, driven frame by frame.

#include "server_fixture.hpp"

namespace {

using namespace servertest;

// Runs frames until `reached` holds, for a few seconds at most.
template <class Condition>
bool runFramesUntil(Condition reached)
{
    const Uint64 giveUp = SDL_GetTicks() + 3000;
    while (SDL_GetTicks() < giveUp) {
        if (runFrames(1) != SDL_APP_CONTINUE)
            return false;
        if (reached())
            return true;
    }
    return false;
}

const PlayerPacket* ownSnapshotPacket()
{
    const ServerToClient& snapshot = Ctx::serverToClient;
    for (int i = 0; i < snapshot.playersSize && i < 8; i++)
        if (snapshot.players[i].isme)
            return &snapshot.players[i];
    return nullptr;
}

TEST(HostingCopy, PlaysAgainstItsOwnServer)
{
    enterWorkdir();
    LevelFixture level = arena();
    level.entities = {{"Spawn", 48, 128}};  // on the floor, the right wall 180 px away
    writeLevel(level);
    writeText("res/ip.txt", "127.0.0.1\n");
    writeText("res/guns.json",
              R"([{"timeBetweenFires": 100, "type": 1, "accuracy": 0, "bulletSpeed": 400, "srcx": 64,)"
              R"( "burst": 1, "fireSound": "shot", "ammo": 50, "damage": 10}])");
    useHeadlessDrivers();
    ASSERT_EQ(startGame(), SDL_APP_CONTINUE);

    testing::internal::CaptureStdout();
    pressKey(SDLK_S);
    const VirtualGamepad pad = attachGamepad();
    const bool joined = runFramesUntil([] { return ownSnapshotPacket() != nullptr; });
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(joined) << "no snapshot with the local player came back";
    EXPECT_NE(printed.find("Server started"), std::string::npos);
    EXPECT_NE(printed.find("Adding Player"), std::string::npos);
    EXPECT_EQ(serverPlayers().size(), 1u);
    EXPECT_EQ(ownSnapshotPacket()->weaponSrcX, 32);

    // Aim right and pull: bullets leave the player, fly, and go at the wall.
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, true);
    ASSERT_TRUE(runFramesUntil([] { return !shots().empty(); })) << "no bullet was fired";
    pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, false);
    const float firedAt = shots().front().position.x;
    EXPECT_TRUE(runFramesUntil([&] { return !shots().empty() && shots().front().position.x > firedAt + 32; }));
    EXPECT_TRUE(runFramesUntil([] { return shots().empty(); })) << "the bullets never reached the wall";

    // The pickup button swaps in the table's weapon.
    pad.button(SDL_GAMEPAD_BUTTON_WEST, true);
    EXPECT_TRUE(runFramesUntil([] { return ownSnapshotPacket() && ownSnapshotPacket()->weaponSrcX == 64; }));
    EXPECT_EQ(serverPlayers().size(), 1u);
}

}  // namespace
