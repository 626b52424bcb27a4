// The debug revision ("main-debug"): a faster, wilder default weapon, a
// server that revives every sender after its answer and respawns a killed
// player in the hit test, and a client that takes one snapshot a frame and
// lets its own packet act only on living local players.

#include "iterate.hpp"
#include "server/ServerSystems.hpp"
#include "support/game.hpp"
#include "support/net.hpp"
#include "utils.hpp"

using namespace testsupport;

namespace {

// Pins every default member of a fresh Weapon, one expectation each.
TEST(DebugRevision, DefaultWeaponFiresFasterWithMoreSpreadSlowerAndWeaker)
{
    const Weapon weapon;
    EXPECT_FLOAT_EQ(weapon.timeBetweenFires, 60);
    EXPECT_FLOAT_EQ(weapon.accuracy, 0.2f);
    EXPECT_FLOAT_EQ(weapon.bulletSpeed, 200);
    EXPECT_FLOAT_EQ(weapon.damage, 10);
    EXPECT_EQ(weapon.type, WeaponType::Fire);
    EXPECT_FLOAT_EQ(weapon.srcx, 32);
    EXPECT_EQ(weapon.burst, 1);
    EXPECT_EQ(weapon.ammo, 1000);
    EXPECT_TRUE(weapon.fireSound.empty());
}

// The health put on the sender between its first and second inputs.
struct ServerCase {
    float healthBefore;
};

class DebugAnswerRevives : public testing::TestWithParam<ServerCase> {};

// Whatever the sender's health, its answer shows it where it reported itself
// with that health, and it has 100 afterwards.
TEST_P(DebugAnswerRevives, EverySenderAfterItsAnswerWithoutMovingTheDead)
{
    enterWorkdir(false);
    loadFixtureLevel(smallRoom());
    LoopbackServer server = startLoopbackServer();
    LoopbackClient client = openClient("127.0.0.1");

    client.send(input(40, 50));
    ASSERT_TRUE(stepUntilAnswer(client).has_value());
    flecs::entity player = server.playerOf("127.0.0.1");
    ASSERT_TRUE(player.is_alive());
    player.set(PlayerHealth{GetParam().healthBefore});

    client.send(input(41, 52));
    const auto answer = stepUntilAnswer(client);
    ASSERT_TRUE(answer.has_value());
    const PlayerPacket* own = ownPacket(*answer);
    ASSERT_NE(own, nullptr);
    EXPECT_FLOAT_EQ(own->x, 41);
    EXPECT_FLOAT_EQ(own->y, 52);
    // The answer carries the second input's position and the health from before the revive, while
    // the server's entity already holds 100. -20 and 0 cover dead senders, 40 a living one.
    EXPECT_FLOAT_EQ(own->health, GetParam().healthBefore);
    EXPECT_FLOAT_EQ(player.get<PlayerHealth>()->health, 100);
}

INSTANTIATE_TEST_SUITE_P(DebugRevision, DebugAnswerRevives, testing::Values(ServerCase{-20}, ServerCase{0}, ServerCase{40}));

TEST(DebugRevision, KillingHitRespawnsTheVictimAndHealsTheFirer)
{
    enterWorkdir(false);
    LevelFixture room = smallRoom();
    // A single spawn makes the random pick certain; 136, 104 is that spawn moved half a tile, 8
    // pixels here, on each axis.
    room.entities = {{"Spawn", 128, 96}};
    loadFixtureLevel(room);
    serverSystems();
    flecs::entity firer = SERVER.entity();
    firer.set(Position{40, 100}).set(BoxCollider{16, 16}).set(PlayerHealth{35});
    flecs::entity victim = SERVER.entity();
    victim.set(Position{80, 100}).set(BoxCollider{16, 16}).set(PlayerHealth{10});
    // A bullet from the firer placed on the victim's centre, so the server's first step finds the
    // overlap.
    SERVER.entity()
        .set(Bullet{0, 0, firer, 10})
        .set(Position{80, 100})
        .set(BoxCollider{3, 3})
        .add<Wallhater>();

    // Each world steps once by 0.01 s, the client world first.
    Ctx::world.progress(0.01f);
    SERVER.progress(0.01f);

    // The victim at 10 drops to 0 and is moved to the spawn, and the firer at 35 is healed to 100.
    EXPECT_FLOAT_EQ(victim.get<PlayerHealth>()->health, 0);
    EXPECT_FLOAT_EQ(victim.get<Position>()->x, 136);
    EXPECT_FLOAT_EQ(victim.get<Position>()->y, 104);
    EXPECT_FLOAT_EQ(firer.get<PlayerHealth>()->health, 100);
}

TEST(DebugRevision, HitThatLeavesHealthLeavesEveryoneWhereTheyAre)
{
    enterWorkdir(false);
    loadFixtureLevel(smallRoom());
    serverSystems();
    flecs::entity firer = SERVER.entity();
    firer.set(Position{40, 100}).set(BoxCollider{16, 16}).set(PlayerHealth{35});
    flecs::entity victim = SERVER.entity();
    victim.set(Position{80, 100}).set(BoxCollider{16, 16}).set(PlayerHealth{50});
    SERVER.entity().set(Bullet{0, 0, firer, 10}).set(Position{80, 100}).set(BoxCollider{3, 3});

    Ctx::world.progress(0.01f);
    SERVER.progress(0.01f);

    // 50 minus the same hit leaves 40: no respawn, the victim stays at x 80 and the firer keeps
    // 35.
    EXPECT_FLOAT_EQ(victim.get<PlayerHealth>()->health, 40);
    EXPECT_FLOAT_EQ(victim.get<Position>()->x, 80);
    EXPECT_FLOAT_EQ(firer.get<PlayerHealth>()->health, 35);
}

TEST(DebugRevision, FrameTakesOneSnapshotAFrame)
{
    enterWorkdir(false);
    writeMinimalResources(smallRoom());
    useHeadlessDrivers();
    ASSERT_EQ(startGame(), SDL_APP_CONTINUE);
    // Snapshots come from the server's port at the address the game sends to.
    NET_WaitUntilResolved(Ctx::address, 2000);
    LoopbackClient sender = openClient("127.0.0.1", Ctx::SERVER_PORT);
    ServerToClient first{};
    first.playersSize = 1;
    first.players[0] = {10, 20, 0, 0, true, false, 32, 100};
    ServerToClient second = first;
    second.players[0].x = 30;
    // Both snapshots are sent to the client's port before any frame runs.
    sender.sendSnapshot(first, Ctx::PORT);
    sender.sendSnapshot(second, Ctx::PORT);
    waitForInput(Ctx::socket);

    // A frame that drained every queued snapshot would already show x 30; one snapshot per frame
    // shows 10, then 30.
    ASSERT_EQ(runFrames(1), SDL_APP_CONTINUE);
    EXPECT_FLOAT_EQ(Ctx::serverToClient.players[0].x, 10);
    ASSERT_EQ(runFrames(1), SDL_APP_CONTINUE);
    EXPECT_FLOAT_EQ(Ctx::serverToClient.players[0].x, 30);
    SDL_AppQuit(nullptr, SDL_APP_SUCCESS);
}

// The local health, the packet health, and the expected local x, packet x and local health after
// reconciling.
struct ReconcileCase {
    float localHealth;
    float packetHealth;
    float localXAfter;
    float packetXAfter;
    float localHealthAfter;
};

class DebugOwnPacket : public testing::TestWithParam<ReconcileCase> {};

TEST_P(DebugOwnPacket, ActsOnlyOnLivingLocalPlayers)
{
    const ReconcileCase c = GetParam();
    // The packet starts at 200, 300 and the local player at 5, 6, so the x values show which way a
    // position was copied.
    PlayerPacket own{};
    own.x = 200;
    own.y = 300;
    own.health = c.packetHealth;
    Position position{5, 6};
    PlayerHealth health{c.localHealth};
    // For a living local player, the packet takes the local x and the local health takes the
    // packet's. For one at 0 or below, neither changes.
    reconcileLocalPlayer(own, position, health);
    EXPECT_FLOAT_EQ(position.x, c.localXAfter);
    EXPECT_FLOAT_EQ(own.x, c.packetXAfter);
    EXPECT_FLOAT_EQ(health.health, c.localHealthAfter);
}

INSTANTIATE_TEST_SUITE_P(DebugRevision, DebugOwnPacket,
                         testing::Values(
                             // alive locally: the packet is drawn here and the health comes over
                             ReconcileCase{50, 80, 5, 5, 80}, ReconcileCase{50, 0, 5, 5, 0},
                             // dead locally: nothing changes, even for a dead packet
                             ReconcileCase{0, 0, 5, 200, 0}, ReconcileCase{-5, 70, 5, 200, -5}));

}  // namespace
