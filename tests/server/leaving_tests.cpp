// Players whose copies fall silent leave the match. The server's clock is
// the time its steps measured, so these frames set it: a quarter of a
// second each.

#include "server_fixture.hpp"

namespace {

using namespace servertest;

class LeavingPlayers : public testing::Test {
protected:
    // The clients are opened once the network layer has started.
    void SetUp() override
    {
        hostMatch();
        quiet = openClient(2);
        playing = openClient(3);
        joinMatch({quiet, playing});
        quietPlayer = playerOf(quiet);
    }

    // Frames in which only the playing client sends.
    void playOnWithoutQuiet(int frames) { playWithout({quiet, playing}, quiet, frames); }

    Client quiet;
    Client playing;
    flecs::entity quietPlayer;
};

TEST_F(LeavingPlayers, SilentForTenSecondsLeavesAndComesBackAsANewPlayer)
{
    playOnWithoutQuiet(FRAMES_UNDER_TEN_SECONDS);
    EXPECT_TRUE(quietPlayer.is_alive()) << "silent for less than ten seconds";
    EXPECT_EQ(hostedServer().clients.size(), 2u);

    playOnWithoutQuiet(FRAMES_OVER_TEN_SECONDS - FRAMES_UNDER_TEN_SECONDS);
    EXPECT_FALSE(quietPlayer.is_alive()) << "silent for over ten seconds";
    EXPECT_EQ(hostedServer().clients.size(), 1u);
    EXPECT_EQ(playerOf(quiet), flecs::entity::null());
    EXPECT_EQ(serverPlayers(), std::vector<flecs::entity>{playerOf(playing)}) << "the one that sends every frame stays";

    // Its address speaks again: a new player.
    testing::internal::CaptureStdout();
    send(quiet, inputOfClient(0));
    serveFrame(QUARTER);
    EXPECT_EQ(occurrences(testing::internal::GetCapturedStdout(), "Adding Player"), 1);
    const flecs::entity back = playerOf(quiet);
    ASSERT_TRUE(back.is_alive());
    EXPECT_NE(back, quietPlayer);
    EXPECT_EQ(healthOf(back), 100);
    EXPECT_TRUE(sameWeapon(*back.get<Weapon>(), Weapon{}));
    EXPECT_EQ(serverPlayers().size(), 2u);
}

// A leaver's bullet flies on. The next player to be made takes the leaver's
// slot in the world, under a new id: the bullet must not count it as its
// own firer.
TEST_F(LeavingPlayers, BulletsOfALeaverFlyOnAndHitTheNewcomerInItsPlace)
{
    const float start = 150;
    const flecs::entity bullet = addBullet({start, 100}, Bullet{0, 2, quietPlayer, 30});
    playOnWithoutQuiet(FRAMES_OVER_TEN_SECONDS);
    ASSERT_FALSE(quietPlayer.is_alive());
    ASSERT_TRUE(bullet.is_alive());
    EXPECT_GT(bullet.get<Position>()->x, start) << "still flying";

    const Client newcomer = openClient(4);
    send(newcomer, ClientToServer{.x = 180, .y = 100, .hor = 0, .var = 0, .facingRight = true, .fire = false,
                                  .pickup = false, .id = 2});
    testing::internal::CaptureStdout();
    serveFrame(QUARTER);
    testing::internal::GetCapturedStdout();
    const flecs::entity taken = playerOf(newcomer);
    ASSERT_TRUE(taken.is_alive());
    EXPECT_EQ(taken.id() & 0xffffffffu, quietPlayer.id() & 0xffffffffu) << "not the leaver's slot: nothing tested";
    for (int i = 0; i < 20 && bullet.is_alive(); i++)
        frame(QUARTER);
    EXPECT_FALSE(bullet.is_alive());
    EXPECT_EQ(healthOf(taken), 70);
}

}  // namespace
