// The frame driven through SDL_AppIterate: the camera, the two worlds'
// steps, the snapshots that arrive on the client port and the settling of
// the local players against their own packet.

#include "frame_fixture.hpp"

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace frametest;

// Reads the entity's Position by dereferencing what get returns, so the entity must already have
// one; every caller here passes a player made by localPlayer or by a gamepad.
Position positionOf(flecs::entity entity)
{
    return *entity.get<Position>();
}

// Like positionOf, this needs the entity to carry PlayerHealth, which localPlayer sets.
float healthOf(flecs::entity entity)
{
    return entity.get<PlayerHealth>()->health;
}

TEST(FrameCamera, AimsAtTheMiddleOfTheLocalPlayersAndZoomsOutWithTheirSpread)
{
    startFrameGame(openLevel());
    struct Case {
        const char* what;
        std::vector<Position> players;
        Camera target;
    };
    const std::vector<Case> cases = {
        {"no local player", {}, {0, 0, 2.7f}},
        {"one local player", {{120, 40}}, {120, 40, 2.7f}},
        {"700 apart in x and 100 in y", {{100, 200}, {800, 300}}, {450, 250, 1.7f}},
        {"a spread of 1890", {{0, 50}, {1890, 50}}, {945, 50, 0}},
        {"a larger spread", {{-100, 0}, {2490, 0}}, {1195, 0, -1}},
        {"the spread in y when it is larger", {{10, 0}, {110, 1400}}, {60, 700, 0.7f}},
        {"bounds taken from different players", {{500, 0}, {100, 20}, {300, -40}}, {300, -10, 2.1285714f}},
    };
    // Each case makes its own players and destroys them before the next case, so the bounds only
    // ever come from that case's positions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<flecs::entity> players;
        for (const Position& at : c.players)
            players.push_back(localPlayer(at.x, at.y));
        ASSERT_EQ(frame(), SDL_APP_CONTINUE);
        // This checks the target, not the eased camera, so the check does not depend on the
        // frame's time step.
        EXPECT_FLOAT_EQ(Ctx::targetCamera.x, c.target.x);
        EXPECT_FLOAT_EQ(Ctx::targetCamera.y, c.target.y);
        EXPECT_FLOAT_EQ(Ctx::targetCamera.zoom, c.target.zoom);
        for (flecs::entity player : players)
            player.destruct();
    }
    // Frames drawn with a camera that has eased to a negative zoom go on.
    Ctx::camera = {0, 0, -1};
    // A negative zoom is set on the drawn camera directly, to show that drawing with it still
    // returns SDL_APP_CONTINUE.
    EXPECT_EQ(runFrames(2), SDL_APP_CONTINUE);
}

// A gamepad's player is the one framed: the target is where it stood when the frame began, even
// though the same frame's step then moves it.
TEST(FrameCamera, FramesAGamepadsPlayerWhereItWasBeforeTheStep)
{
    startFrameGame(openLevel());
    [[maybe_unused]] const VirtualGamepad pad = attachGamepad();
    // Delivering the attach event is what creates the local player; the query then finds that
    // single PlayerController entity.
    ASSERT_EQ(deliverEvents(), SDL_APP_CONTINUE);
    ASSERT_EQ(countLocalPlayers(), 1);
    flecs::entity player;
    Ctx::world.query<PlayerController>().each([&](flecs::entity e, PlayerController&) { player = e; });

    const Position before = positionOf(player);
    Ctx::camera = {before.x, before.y, 2};
    ASSERT_EQ(frame(), SDL_APP_CONTINUE);
    // Exact equality holds because the target comes from the position before the step, not after
    // it.
    EXPECT_EQ(Ctx::targetCamera.x, before.x);
    EXPECT_EQ(Ctx::targetCamera.y, before.y);
    EXPECT_FLOAT_EQ(Ctx::targetCamera.zoom, 2.7f);
    EXPECT_GT(positionOf(player).y, before.y) << "the player falls in the frame's step";
    // Only snapshots draw players, and none has come.
    EXPECT_EQ(pixelAt(960, 540), BACKGROUND);

    // A time step of 0.1 s brings the camera onto the player in one frame.
    Ctx::world.progress(0.1f);
    const Position now = positionOf(player);
    ASSERT_EQ(frame(), SDL_APP_CONTINUE);
    EXPECT_NEAR(Ctx::camera.x, now.x, 1e-3);
    EXPECT_NEAR(Ctx::camera.y, now.y, 1e-3);
    EXPECT_NEAR(Ctx::camera.zoom, 2.7, 1e-5);
}

// The cases show camera += 10 * dt * (target - camera). With dt 0.05 the factor is 0.5, so x goes
// 100 -> 50 and zoom goes 1 -> 1.85. With dt 0.3 the factor is 3, so x goes 100 -> -200 and zoom
// goes 1 + 3 * 1.7 = 6.1.
TEST(FrameCamera, EasesByTenTimesThePreviousStepsTimeStep)
{
    startFrameGame(openLevel());
    // Before the first step the time step is 0: the first frame keeps the camera.
    ASSERT_EQ(frame(), SDL_APP_CONTINUE);
    EXPECT_EQ(Ctx::camera.x, 0);
    EXPECT_EQ(Ctx::camera.y, 0);
    EXPECT_EQ(Ctx::camera.zoom, 2);

    struct Case {
        float dt;
        Camera eased;  // from {100, -50, 1} towards the empty level's target {0, 0, 2.7}
    };
    const std::vector<Case> cases = {
        {0.1f, {0, 0, 2.7f}},       // all the way
        {0.05f, {50, -25, 1.85f}},  // half way
        {0.3f, {-200, 100, 6.1f}},  // past the target, farther from it than before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dt " << c.dt);
        Ctx::camera = {100, -50, 1};
        // The frame eases by the time step of the step before it, so progressing here sets the
        // time step that the next frame uses.
        Ctx::world.progress(c.dt);
        ASSERT_EQ(frame(), SDL_APP_CONTINUE);
        EXPECT_NEAR(Ctx::camera.x, c.eased.x, 1e-3);
        EXPECT_NEAR(Ctx::camera.y, c.eased.y, 1e-3);
        EXPECT_NEAR(Ctx::camera.zoom, c.eased.zoom, 1e-5);
    }
}

// A component that each world's system below increments once per step of that world, so its count
// is the number of steps taken.
struct StepCount {
    int steps = 0;
};

// Two frames without hosting step only the client world. After IamServer is set, three more frames
// step both worlds, so the client count reaches 2 + 3 = 5 and the server count reaches 3.
TEST(FrameWorlds, StepsTheClientWorldEveryFrameAndTheServerWorldOnlyWhenHosting)
{
    startFrameGame(openLevel());
    flecs::entity client = Ctx::world.entity().set(StepCount{});
    flecs::entity server = SERVER.entity().set(StepCount{});
    Ctx::world.system<StepCount>().each([](flecs::entity, StepCount& count) { count.steps++; });
    SERVER.system<StepCount>().each([](flecs::entity, StepCount& count) { count.steps++; });

    ASSERT_EQ(runFrames(2), SDL_APP_CONTINUE);
    EXPECT_EQ(client.get<StepCount>()->steps, 2);
    EXPECT_EQ(server.get<StepCount>()->steps, 0);

    IamServer = true;
    ASSERT_EQ(runFrames(3), SDL_APP_CONTINUE);
    EXPECT_EQ(client.get<StepCount>()->steps, 5);
    EXPECT_EQ(server.get<StepCount>()->steps, 3);
}

// Built from emptySnapshot so that sameSnapshot, a byte comparison, also matches the padding and
// the unused entries.
ServerToClient snapshotWithBulletAt(float x, float y)
{
    ServerToClient snapshot = emptySnapshot();
    snapshot.bulletsSize = 1;
    snapshot.bullets[0] = {x, y};
    return snapshot;
}

// Both datagrams are queued before the frame, and the frame keeps only the last one received. At
// camera (0, 0) zoom 2, the bullet at x 100 appears around screen x 960 + 2 * 100 = 1160, and the
// earlier one at x -100 appears around 760.
TEST(FrameSnapshots, TheLaterOfTwoSnapshotsInAFrameWinsAndIsDrawnFromTheNextFrame)
{
    startFrameGame(openLevel());
    const ServerToClient earlier = snapshotWithBulletAt(-100, 0);
    const ServerToClient later = snapshotWithBulletAt(100, 0);
    sendSnapshot(earlier);
    sendSnapshot(later);

    Ctx::camera = {0, 0, 2};
    ASSERT_EQ(frame(), SDL_APP_CONTINUE);
    EXPECT_TRUE(sameSnapshot(Ctx::serverToClient, later));
    // The frame draws before it receives, so the snapshot it has just taken is not yet on screen.
    EXPECT_EQ(pixelAt(1160, 540), BACKGROUND) << "drawn before it was received";

    // The camera is set again so that the bullet's screen position is the same as in the first
    // frame.
    Ctx::camera = {0, 0, 2};
    ASSERT_EQ(frame(), SDL_APP_CONTINUE);
    EXPECT_EQ(pixelAt(1160, 540), BULLET);
    EXPECT_EQ(pixelAt(760, 540), BACKGROUND);
}

// These are the snapshot's raw bytes at exactly sizeof ServerToClient, the whole-snapshot length
// that the length cases below cut short or extend.
std::string bytesOf(const ServerToClient& snapshot)
{
    return std::string(reinterpret_cast<const char*>(&snapshot), sizeof snapshot);
}

// Every case sends a valid snapshot first and confirms it was taken, then sends the bad datagram
// and runs two frames. The stored snapshot must stay unchanged, which shows the bad datagram was
// dropped and not taken.
TEST(FrameSnapshots, DropsEveryDatagramThatIsNotAWholeSnapshot)
{
    startFrameGame(openLevel());
    const std::string whole = bytesOf(snapshotWithBulletAt(7, 7));
    ServerToClient nine = snapshotWithBulletAt(7, 7);
    // A count of 9 players or 257 bullets is one above the maxima of 8 and 256 that the full
    // snapshot in a later test uses.
    nine.playersSize = 9;
    ServerToClient tooManyBullets = snapshotWithBulletAt(7, 7);
    tooManyBullets.bulletsSize = 257;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"one byte short", whole.substr(0, whole.size() - 1)},
        {"one byte over", whole + '\x01'},
        {"empty", ""},
        {"9 players", bytesOf(nine)},
        {"257 bullets", bytesOf(tooManyBullets)},
        {"a huge player count", [] {
             // This lambda builds the case where the player count is the largest int, so any count
             // check must cope with extreme values.
             ServerToClient s = snapshotWithBulletAt(7, 7);
             s.playersSize = std::numeric_limits<int>::max();
             return bytesOf(s);
         }()},
    };
    float mark = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Incrementing mark gives each current snapshot a different bullet x, so a snapshot left
        // over from the previous case cannot pass the comparison.
        const ServerToClient current = snapshotWithBulletAt(++mark, 0);
        sendSnapshot(current);
        ASSERT_EQ(frame(), SDL_APP_CONTINUE);
        ASSERT_TRUE(sameSnapshot(Ctx::serverToClient, current));

        sendToClientPort(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(runFrames(2), SDL_APP_CONTINUE);
        EXPECT_TRUE(sameSnapshot(Ctx::serverToClient, current));
    }

    // A dropped datagram does not end the frame's receiving.
    const ServerToClient after = snapshotWithBulletAt(-7, -7);
    // A rejected datagram ahead of a valid one in the same frame must not stop the valid one from
    // being taken.
    sendSnapshot(nine);
    sendSnapshot(after);
    ASSERT_EQ(frame(), SDL_APP_CONTINUE);
    EXPECT_TRUE(sameSnapshot(Ctx::serverToClient, after));
}

// A host relays its players' inputs unchecked, so one bad packet must not
// hide the match: it is skipped on its own, and the rest is drawn and
// settled as usual. A forged own packet at NaN would otherwise put the local
// players there for good.
TEST(FrameSnapshots, SkipsAPacketWithABadNumberOrFlagAndUsesTheRest)
{
    startFrameGame(openLevel());
    const flecs::entity player = localPlayer(100, 100);
    ServerToClient good = emptySnapshot();
    good.playersSize = 3;
    good.players[0] = playerPacket(0, 0, true, true, 55);  // the receiver's own, drawn where its player is
    good.players[1] = playerPacket(-200, -100);
    good.players[2] = playerPacket(200, -100);
    good.bulletsSize = 2;
    good.bullets[0] = {-100, 50};
    good.bullets[1] = {100, 50};
    // Where each packet shows at camera (0, 0) and zoom 2: a point of its
    // body's left half, or of its bullet's square.
    const SDL_Point ownAt = {1152, 740}, otherAt = {552, 340}, badPlayerAt = {1352, 340};
    const SDL_Point goodBulletAt = {759, 639}, badBulletAt = {1159, 639};

    struct Case {
        std::string what;
        size_t offset;  // of the bad bytes within the snapshot
        float number;   // written there, unless it is a flag
        bool flag;      // a flag byte of 2 instead
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::pair<const char*, size_t> playerFloats[] = {
        {"x", offsetof(PlayerPacket, x)},     {"y", offsetof(PlayerPacket, y)},
        {"hor", offsetof(PlayerPacket, hor)}, {"ver", offsetof(PlayerPacket, ver)},
        {"weaponSrcX", offsetof(PlayerPacket, weaponSrcX)}, {"health", offsetof(PlayerPacket, health)},
    };
    const std::pair<const char*, size_t> playerFlags[] = {{"facingRight", offsetof(PlayerPacket, facingRight)},
                                                          {"isme", offsetof(PlayerPacket, isme)}};
    std::vector<Case> cases;
    // The own packet at index 0 and another player's packet at index 2 each get NaN, +inf and -inf
    // in every float field, and a byte of 2 in each flag. The bullet cases corrupt the second
    // bullet, which is where sizeof(BulletPacket) is added.
    for (const auto& [packet, index] : {std::pair{"own", 0}, std::pair{"other", 2}}) {
        const size_t at = offsetof(ServerToClient, players) + static_cast<size_t>(index) * sizeof(PlayerPacket);
        for (const auto& [field, offset] : playerFloats)
            for (const float bad : {nan, inf, -inf})
                cases.push_back({std::string(packet) + " " + field + " " + std::to_string(bad), at + offset, bad, false});
        for (const auto& [field, offset] : playerFlags)
            cases.push_back({std::string(packet) + " " + field + " 2", at + offset, 0, true});
    }
    for (const size_t offset : {offsetof(BulletPacket, x), offsetof(BulletPacket, y)})
        for (const float bad : {nan, inf, -inf})
            cases.push_back({"bullet " + std::to_string(offset) + " " + std::to_string(bad),
                             offsetof(ServerToClient, bullets) + sizeof(BulletPacket) + offset, bad, false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = bytesOf(good);
        if (c.flag)
            bytes[c.offset] = 2;
        else
            std::memcpy(bytes.data() + c.offset, &c.number, sizeof c.number);
        sendToClientPort(bytes.data(), bytes.size());
        ASSERT_EQ(frame(), SDL_APP_CONTINUE);  // takes the snapshot in
        // The snapshot is stored exactly as received; the bad packet is only skipped when it is
        // settled and drawn.
        ASSERT_EQ(std::memcmp(&Ctx::serverToClient, bytes.data(), bytes.size()), 0) << "kept as it came";
        // Position and health are reset before the drawing frame, so any change to them comes from
        // that frame's settling.
        player.set(Position{100, 100}).set(PlayerHealth{100});
        Ctx::camera = {0, 0, 2};
        ASSERT_EQ(frame(), SDL_APP_CONTINUE);  // draws it

        // The case is classified by offset, assuming the layout runs players, then bulletsSize,
        // then bullets. Offsets inside the first packet are the own packet, offsets before
        // bulletsSize are the other player's, and the rest are the bullet's.
        const bool ownBad = c.offset < offsetof(ServerToClient, players) + sizeof(PlayerPacket);
        const bool otherBad = !ownBad && c.offset < offsetof(ServerToClient, bulletsSize);
        const bool bulletBad = !ownBad && !otherBad;
        EXPECT_EQ(positionOf(player).x, 100);
        EXPECT_EQ(positionOf(player).y, 100);
        // A good own packet that is alive sets the local player's health to 55 and leaves its
        // position alone; a bad own packet leaves the health at 100.
        EXPECT_EQ(healthOf(player), ownBad ? 100 : 55) << "settled by its own packet only when that is good";
        EXPECT_EQ(pixelAt(ownAt.x, ownAt.y), ownBad ? BACKGROUND : BODY_LEFT);
        // The untouched player and bullet are always drawn, so skipping one bad packet never hides
        // the rest of the snapshot.
        EXPECT_EQ(pixelAt(otherAt.x, otherAt.y), BODY_LEFT);
        EXPECT_EQ(pixelAt(badPlayerAt.x, badPlayerAt.y), otherBad ? BACKGROUND : BODY_LEFT);
        EXPECT_EQ(pixelAt(goodBulletAt.x, goodBulletAt.y), BULLET);
        EXPECT_EQ(pixelAt(badBulletAt.x, badBulletAt.y), bulletBad ? BACKGROUND : BULLET);
    }
}

// Any whole snapshot counts, whoever sent it: a host with several addresses
// answers from the one its system picks, not always the one a copy sends to.
TEST(FrameSnapshots, TakesASnapshotFromAnyAddressAndPort)
{
    startFrameGame(openLevel());
    struct Case {
        const char* what;
        uint16_t fromPort;
        const char* fromHost;
    };
    // Each sender is either not the server's address or not its port, except the first, and all
    // four must be taken.
    const std::vector<Case> cases = {
        {"the server's address and port", static_cast<uint16_t>(Ctx::SERVER_PORT), "127.0.0.1"},
        {"another port", 6971, "127.0.0.1"},
        {"another address", static_cast<uint16_t>(Ctx::SERVER_PORT), "127.0.0.2"},
        {"another address and port", 40000, "127.0.1.1"},
    };
    float mark = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ServerToClient snapshot = snapshotWithBulletAt(++mark, 0);
        sendToClientPort(&snapshot, sizeof snapshot, c.fromPort, c.fromHost);
        ASSERT_EQ(frame(), SDL_APP_CONTINUE);
        EXPECT_TRUE(sameSnapshot(Ctx::serverToClient, snapshot));
    }
}

// Each snapshot must be stored byte for byte, and the second frame, the first one that draws it,
// must still continue. This holds with the counts at their maxima, with negative counts, and with
// huge finite values.
TEST(FrameSnapshots, TakesWholeSnapshotsWhateverTheyHold)
{
    startFrameGame(openLevel());
    ServerToClient full = emptySnapshot();
    full.playersSize = 8;
    full.bulletsSize = 256;
    for (int i = 0; i < 8; i++)
        full.players[i] = playerPacket(static_cast<float>(i * 20), 40, i % 2 == 0);
    for (int i = 0; i < 256; i++)
        full.bullets[i] = {static_cast<float>(i), static_cast<float>(-i)};
    ServerToClient negative = emptySnapshot();
    negative.playersSize = -3;
    negative.bulletsSize = -1;
    // Values no server sends but numbers all; the peer draws them without
    // harm. Past the counts, nothing is looked at.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    ServerToClient absurd = emptySnapshot();
    absurd.playersSize = 2;
    absurd.players[0] = playerPacket(1e30f, -1e30f);
    absurd.players[0].ver = -std::numeric_limits<float>::max();
    absurd.players[0].weaponSrcX = 1e30f;
    absurd.players[1] = playerPacket(-1e38f, 1);
    absurd.players[1].weaponSrcX = -1e9f;
    // The NaN and infinity sit at index 2, past the counts of 2, so only entries that are never
    // read hold them.
    absurd.players[2] = playerPacket(nan, inf);
    absurd.bulletsSize = 2;
    absurd.bullets[0] = {1e30f, -1e30f};
    absurd.bullets[1] = {-1e38f, 5};
    absurd.bullets[2] = {nan, inf};

    for (const ServerToClient& snapshot : {full, negative, absurd, emptySnapshot()}) {
        SCOPED_TRACE(testing::Message() << snapshot.playersSize << " players, " << snapshot.bulletsSize << " bullets");
        sendSnapshot(snapshot);
        ASSERT_EQ(frame(), SDL_APP_CONTINUE);
        EXPECT_TRUE(sameSnapshot(Ctx::serverToClient, snapshot));
        EXPECT_EQ(frame(), SDL_APP_CONTINUE);
    }
}

// The own packet is the one with isme set and health 50, and it is alive. Every local player takes
// its health, no player moves, and the packet's x and y are rewritten to the last local player's
// (200, 120). With the camera there, the body's left half shows at 952.
TEST(FrameReconcile, OwnLivePacketGivesEveryLocalPlayerItsHealthAndIsDrawnAtTheLastOne)
{
    startFrameGame(openLevel());
    const flecs::entity first = localPlayer(100, 100);
    const flecs::entity second = localPlayer(200, 120);
    ServerToClient snapshot = emptySnapshot();
    snapshot.playersSize = 2;
    snapshot.players[0] = playerPacket(500, 400, true, false, 10);
    snapshot.players[1] = playerPacket(600, 300, true, true, 50);
    Ctx::serverToClient = snapshot;

    Ctx::camera = {200, 120, 2};
    ASSERT_EQ(frame(), SDL_APP_CONTINUE);
    EXPECT_EQ(healthOf(first), 50);
    EXPECT_EQ(healthOf(second), 50);
    EXPECT_EQ(positionOf(first).x, 100);
    EXPECT_EQ(positionOf(first).y, 100);
    EXPECT_EQ(positionOf(second).x, 200);
    EXPECT_EQ(positionOf(second).y, 120);
    const PlayerPacket& own = Ctx::serverToClient.players[1];
    EXPECT_EQ(own.x, 200);
    EXPECT_EQ(own.y, 120);
    EXPECT_EQ(Ctx::serverToClient.players[0].x, 500) << "only the own packet is settled";
    EXPECT_EQ(pixelAt(952, 540), BODY_LEFT) << "the own packet is drawn where the last local player is";
    EXPECT_EQ(pixelAt(968, 540), BODY_RIGHT);
}

// A dead own packet, with health 0, moves every local player onto its position (300, 200), and
// their health stays at 100.
TEST(FrameReconcile, OwnDeadPacketPutsEveryLocalPlayerOnItInEveryFrame)
{
    startFrameGame(openLevel());
    const flecs::entity first = localPlayer(100, 100);
    const flecs::entity second = localPlayer(200, 120);
    ServerToClient snapshot = emptySnapshot();
    snapshot.playersSize = 1;
    snapshot.players[0] = playerPacket(300, 200, true, true, 0);
    Ctx::serverToClient = snapshot;

    for (int frameNumber = 1; frameNumber <= 3; frameNumber++) {
        SCOPED_TRACE(testing::Message() << "frame " << frameNumber);
        ASSERT_EQ(frame(), SDL_APP_CONTINUE);
        for (flecs::entity player : {first, second}) {
            EXPECT_EQ(positionOf(player).x, 300);
            EXPECT_EQ(positionOf(player).y, 200);
            EXPECT_EQ(healthOf(player), 100);
        }
        // The players are moved away after each frame, so each next frame has to put them back on
        // the packet again.
        first.set(Position{10, 10});
        second.set(Position{20, 20});
    }
}

}  // namespace
