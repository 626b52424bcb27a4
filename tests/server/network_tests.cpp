// The hosted match as its clients see it: which player each input drives and
// what each answer holds, over real datagram sockets on loopback.

#include "server_fixture.hpp"

#include <limits>
#include <set>
#include <utility>

namespace {

using namespace servertest;

ClientToServer at(float x, float y)
{
    return ClientToServer{.x = x, .y = y, .hor = 0, .var = 0, .facingRight = true, .fire = false, .pickup = false, .id = 1};
}

// Holds only when every one of the `length` bytes is zero, so a length of 0 always passes.
bool allZero(const void* bytes, size_t length)
{
    const auto* byte = static_cast<const unsigned char*>(bytes);
    return std::all_of(byte, byte + length, [](unsigned char b) { return b == 0; });
}

// Each test begins from `hostMatch()`, then opens its clients and serves frames by hand.
class MatchServer : public testing::Test {
protected:
    void SetUp() override { hostMatch(); }
};

// A client socket that never sends must leave no trace on the server: no answer, no client entry
// and no player, even after two frames.
TEST_F(MatchServer, NoPendingDatagramSendsNothing)
{
    const Client client = openClient(2);
    frame();
    frame();
    EXPECT_TRUE(answersTo(client, 0).empty());
    EXPECT_TRUE(hostedServer().clients.empty());
    EXPECT_TRUE(serverPlayers().empty());
}

// A first datagram from an unknown address makes exactly one player, and every field of that
// datagram lands on it: x and y become its position, and the rest go to its controller unchanged.
TEST_F(MatchServer, NewSenderGetsAFreshPlayerHoldingItsInput)
{
    const Client client = openClient(2);
    send(client, ClientToServer{.x = 60, .y = 100, .hor = 5, .var = -6, .facingRight = true, .fire = true, .pickup = true, .id = 42});
    testing::internal::CaptureStdout();
    serveFrame();
    // This is an exact match, so any other text printed during the frame, even a newline, fails
    // the test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Adding Player");
    EXPECT_EQ(answersTo(client, 1).size(), 1u);

    const flecs::entity player = playerOf(client);
    ASSERT_TRUE(player.is_alive());
    EXPECT_EQ(player.get<Position>()->x, 60);
    EXPECT_EQ(player.get<Position>()->y, 100);
    EXPECT_EQ(player.get<BoxCollider>()->width, 16);
    EXPECT_EQ(player.get<BoxCollider>()->height, 16);
    EXPECT_EQ(healthOf(player), 100);
    EXPECT_EQ(player.get<ServerWeaponTimeTracker>()->weapon, 0);
    EXPECT_TRUE(sameWeapon(*player.get<Weapon>(), Weapon{}));
    const ServerPlayerController& controller = *player.get<ServerPlayerController>();
    EXPECT_TRUE(controller.fire);
    EXPECT_TRUE(controller.pickup);
    EXPECT_EQ(controller.hor, 5);
    EXPECT_EQ(controller.var, -6);
    EXPECT_TRUE(controller.facingRight);
    EXPECT_EQ(controller.id, 42);
}

// However long a client plays, it stays one entry and one player.
TEST_F(MatchServer, ManyDatagramsFromOneSenderKeepOneEntry)
{
    const Client client = openClient(2);
    testing::internal::CaptureStdout();
    size_t answers = 0;
    for (int frameIndex = 0; frameIndex < 10; frameIndex++) {
        for (int input = 0; input < 5; input++)
            send(client, at(40 + static_cast<float>(input), 100));
        serveFrame();
        answers += answersTo(client, 5).size();
    }
    EXPECT_EQ(occurrences(testing::internal::GetCapturedStdout(), "Adding Player"), 1);
    EXPECT_EQ(answers, 50u);
    EXPECT_EQ(hostedServer().clients.size(), 1u);
    EXPECT_EQ(serverPlayers().size(), 1u);
}

// Far more senders than the network layer keeps address objects for: each
// key must stay valid on its own, or later senders' addresses take its place.
TEST_F(MatchServer, EverySenderKeepsItsOwnPlayerAmongMany)
{
    // Hosts 2 to 101 give 100 distinct sender addresses.
    std::vector<Client> clients;
    for (int host = 2; host <= 101; host++)
        clients.push_back(openClient(host));
    testing::internal::CaptureStdout();
    // In each of three rounds, client i sends x = i and y = round number. The answers are drained
    // each round, so the next round's reads start empty. After round 2 every player must sit at
    // (i, 2); a player pointing at another sender's address would show someone else's x.
    for (int round = 0; round < 3; round++) {
        for (size_t i = 0; i < clients.size(); i++)
            send(clients[i], at(static_cast<float>(i), static_cast<float>(round)));
        serveFrame();
        for (const Client& client : clients)
            answersTo(client, 1);
    }
    EXPECT_EQ(occurrences(testing::internal::GetCapturedStdout(), "Adding Player"), 100);
    EXPECT_EQ(hostedServer().clients.size(), 100u);
    EXPECT_EQ(serverPlayers().size(), 100u);
    for (size_t i = 0; i < clients.size(); i++) {
        const flecs::entity player = playerOf(clients[i]);
        ASSERT_TRUE(player.is_alive()) << clients[i].address;
        EXPECT_EQ(player.get<Position>()->x, static_cast<float>(i)) << clients[i].address;
        EXPECT_EQ(player.get<Position>()->y, 2) << clients[i].address;
    }
}

// Both send the same id: only the address tells them apart.
TEST_F(MatchServer, AnswerMarksOnlyTheSendersOwnPlayer)
{
    // Both inputs carry id 7, so only the sender's address can pick its own packet from the two in
    // each answer.
    const std::vector<Client> clients = {openClient(2), openClient(3)};
    joinMatch(clients);
    const ClientToServer inputs[] = {
        {.x = 50, .y = 100, .hor = 1000, .var = -2000, .facingRight = true, .fire = false, .pickup = false, .id = 7},
        {.x = 90, .y = 120, .hor = -300, .var = 400, .facingRight = false, .fire = false, .pickup = false, .id = 7},
    };
    send(clients[0], inputs[0]);
    send(clients[1], inputs[1]);
    serveFrame();
    for (size_t i = 0; i < clients.size(); i++) {
        SCOPED_TRACE(clients[i].address);
        const auto answers = answersTo(clients[i], 1);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].playersSize, 2);
        const auto own = ownPackets(answers[0]);
        ASSERT_EQ(own.size(), 1u);
        // The own packet echoes the input field by field, including `hor` and `var` (packed as
        // `ver`), and the default weapon's `weaponSrcX` of 32.
        EXPECT_EQ(own[0].x, inputs[i].x);
        EXPECT_EQ(own[0].y, inputs[i].y);
        EXPECT_EQ(own[0].hor, inputs[i].hor);
        EXPECT_EQ(own[0].ver, inputs[i].var);
        EXPECT_EQ(own[0].facingRight, inputs[i].facingRight);
        EXPECT_EQ(own[0].weaponSrcX, 32);
        EXPECT_EQ(own[0].health, 100);
    }
}

// Two local players of one copy send from one address in one frame.
TEST_F(MatchServer, TwoInputsFromOneAddressDriveOnePlayerAndGetTwoAnswers)
{
    // Two inputs in one frame get two answers. Each answer reports the position of the input it
    // answers (x 20, then x 30), while the single player ends at the later input's y of 110.
    const Client client = openClient(2);
    joinMatch({client});
    send(client, at(20, 100));
    send(client, at(30, 110));
    serveFrame();
    const auto answers = answersTo(client, 2);
    ASSERT_EQ(answers.size(), 2u);
    const float reportedX[] = {20, 30};
    for (size_t i = 0; i < answers.size(); i++) {
        EXPECT_EQ(answers[i].playersSize, 1);
        const auto own = ownPackets(answers[i]);
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0].x, reportedX[i]);
    }
    EXPECT_EQ(hostedServer().clients.size(), 1u);
    EXPECT_EQ(playerOf(client).get<Position>()->y, 110);
}

// The parameter is the number of clients. The values 1, 7, 8 and 10 fall below, at and above the
// eight players an answer can hold.
class AnswerPlayers : public MatchServer, public testing::WithParamInterface<int> {};

TEST_P(AnswerPlayers, HoldUpToEightAndAlwaysTheSendersOwn)
{
    std::vector<Client> clients;
    for (int host = 2; host < 2 + GetParam(); host++)
        clients.push_back(openClient(host));
    joinMatch(clients);
    expectEveryAnswerHoldsItsSender(clients);
}

INSTANTIATE_TEST_SUITE_P(Players, AnswerPlayers, testing::Values(1, 7, 8, 10));

// Each case comes from `newcomerCases`, and `newcomerCaseName` gives it its test name.
class NewcomerAnswers : public MatchServer, public testing::WithParamInterface<NewcomerCase> {};

TEST_P(NewcomerAnswers, HoldItsOwnPacketFromTheFirstOn)
{
    expectNewcomerFindsItsOwnPacket(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Newcomers, NewcomerAnswers, testing::ValuesIn(newcomerCases), newcomerCaseName);

TEST_F(MatchServer, AnswerHoldsAtMost255Bullets)
{
    const Client client = openClient(2);
    joinMatch({client});
    // The counts straddle the limit of 255. Bullets accumulate across the counts, because each
    // pass only adds the ones still missing.
    for (int count : {254, 255, 256, 300}) {
        SCOPED_TRACE(count);
        // Still bullets without a collider: nothing but the answer looks at them.
        for (int made = static_cast<int>(shots().size()); made < count; made++)
            SERVER.entity().set(Bullet{0, 0, flecs::entity::null(), 0}).set(Position{static_cast<float>(made), 60});
        send(client, at(40, 100));
        serveFrame();
        const auto answers = answersTo(client, 1);
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_EQ(answers[0].bulletsSize, std::min(count, 255));
        std::set<float> xs;
        for (int i = 0; i < answers[0].bulletsSize; i++) {
            EXPECT_EQ(answers[0].bullets[i].y, 60);
            xs.insert(answers[0].bullets[i].x);
        }
        EXPECT_EQ(static_cast<int>(xs.size()), answers[0].bulletsSize) << "each bullet once";
        EXPECT_LT(*xs.rbegin(), static_cast<float>(count));
    }
}

// A player with health 0 is not revived by other clients' traffic.
TEST_F(MatchServer, DeadPlayerWaitsAtSpawnPointsUntilItsOwnInput)
{
    const Client dead = openClient(2);
    const Client other = openClient(3);
    joinMatch({dead, other});
    const flecs::entity player = playerOf(dead);
    player.set(PlayerHealth{0});

    // Every answer built for someone else moves it to a freshly drawn spawn point.
    std::set<float> spawnXs;
    // Eight frames of the other client's input must each show the dead player at a spawn point,
    // with its entity actually moved there. More than one distinct x among the eight shows the
    // point is drawn anew each time.
    for (int i = 0; i < 8; i++) {
        send(other, at(60, 100));
        serveFrame();
        const auto answers = answersTo(other, 1);
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_EQ(answers[0].playersSize, 2);
        const PlayerPacket& packet = answers[0].players[answers[0].players[0].isme ? 1 : 0];
        EXPECT_LE(packet.health, 0);
        EXPECT_TRUE(isSpawnPoint(packet.x, packet.y)) << packet.x << ", " << packet.y;
        EXPECT_EQ(player.get<Position>()->x, packet.x);
        EXPECT_EQ(player.get<Position>()->y, packet.y);
        spawnXs.insert(packet.x);
    }
    EXPECT_GT(spawnXs.size(), 1u);

    // Its own input: shown dead at a spawn point, then alive again.
    send(dead, at(200, 100));
    serveFrame();
    auto answers = answersTo(dead, 1);
    ASSERT_EQ(answers.size(), 1u);
    auto own = ownPackets(answers[0]);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_LE(own[0].health, 0);
    EXPECT_TRUE(isSpawnPoint(own[0].x, own[0].y)) << own[0].x << ", " << own[0].y;
    EXPECT_EQ(healthOf(player), 100);

    send(dead, at(200, 100));
    serveFrame();
    answers = answersTo(dead, 1);
    ASSERT_EQ(answers.size(), 1u);
    own = ownPackets(answers[0]);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].health, 100);
    EXPECT_EQ(own[0].x, 200);
}

// Padding and the slots beyond the counts go out as zeros, never as whatever
// the server's memory held.
TEST_F(MatchServer, AnswerCarriesNoStrayBytes)
{
    // One bullet and two players leave most of the answer's slots unused, which is where stray
    // bytes would show.
    const std::vector<Client> clients = {openClient(2), openClient(3)};
    joinMatch(clients);
    addBullet({100, 60}, Bullet{0, 0, flecs::entity::null(), 10});
    send(clients[0], at(40, 100));
    serveFrame();
    const auto answers = answersTo(clients[0], 1);
    ASSERT_EQ(answers.size(), 1u);
    const ServerToClient& answer = answers[0];
    ASSERT_EQ(answer.playersSize, 2);
    ASSERT_EQ(answer.bulletsSize, 1);
    for (int i = 0; i < answer.playersSize; i++)
        EXPECT_TRUE(allZero(reinterpret_cast<const char*>(&answer.players[i]) + 18, 2)) << "padding of player " << i;
    // These are the six player slots after the two in use, and the 255 bullet slots after the one
    // in use.
    EXPECT_TRUE(allZero(&answer.players[2], 6 * sizeof(PlayerPacket)));
    EXPECT_TRUE(allZero(&answer.bullets[1], 255 * sizeof(BulletPacket)));
}

TEST_F(MatchServer, LongDatagramIsReadForItsFirst24Bytes)
{
    const Client client = openClient(2);
    joinMatch({client});
    // Each datagram starts with a whole input and is padded with 0x7f up to its length. The answer
    // must reflect only that input: x equal to the length, `hor` 3, `var` 4, and `fire` still
    // false.
    for (int length : {25, 64, 2280}) {
        SCOPED_TRACE(length);
        const ClientToServer input{.x = static_cast<float>(length), .y = 100, .hor = 3, .var = 4, .facingRight = true, .fire = false, .pickup = false, .id = 1};
        std::vector<unsigned char> bytes(static_cast<size_t>(length), 0x7f);
        std::memcpy(bytes.data(), &input, sizeof input);
        sendBytes(client, bytes.data(), length);
        serveFrame();
        const auto answers = answersTo(client, 1);
        ASSERT_EQ(answers.size(), 1u);
        const auto own = ownPackets(answers[0]);
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0].x, input.x);
        EXPECT_EQ(own[0].hor, 3);
        EXPECT_EQ(own[0].ver, 4);
        EXPECT_FALSE(playerOf(client).get<ServerPlayerController>()->fire);
    }
}

// Returns the raw bytes of an input, so single bytes can be altered before sending.
std::string bytesOf(const ClientToServer& input)
{
    return std::string(reinterpret_cast<const char*>(&input), sizeof input);
}

// No whole input: too short, a flag byte that is no bool, or a number that
// is not finite, which would reach every answer. Dropped whole, from a known
// sender or a new one: no answer, no new player, the known one untouched.
TEST_F(MatchServer, MalformedInputIsDropped)
{
    const Client known = openClient(2);
    const Client stranger = openClient(3);
    joinMatch({known});
    ClientToServer firing = at(70, 110);
    firing.fire = true;
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""}, {"1 byte", "A"}, {"23 bytes", std::string(23, 'A')}};
    std::string notABool = bytesOf(firing);
    // The pickup flag byte is set to 2, a value a bool's byte does not hold.
    notABool[offsetof(ClientToServer, pickup)] = 2;
    cases.emplace_back("a flag byte of 2", notABool);
    const std::vector<std::pair<const char*, float ClientToServer::*>> fields = {
        {"x", &ClientToServer::x}, {"y", &ClientToServer::y}, {"hor", &ClientToServer::hor}, {"var", &ClientToServer::var}};
    for (const auto& [name, field] : fields) {
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()}) {
            ClientToServer input = firing;
            // The pointer to member picks which float field gets the bad value, leaving the rest
            // as the firing input.
            input.*field = bad;
            cases.emplace_back(std::string(name) + " " + std::to_string(bad), bytesOf(input));
        }
    }
    // Each case goes from both the known and the new address in the same frame. Nothing may be
    // printed or answered, the client count stays at one, and the known player keeps x 40 with
    // `fire` false, so the firing input at x 70 never applied.
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        sendBytes(known, bytes.data(), static_cast<int>(bytes.size()));
        sendBytes(stranger, bytes.data(), static_cast<int>(bytes.size()));
        testing::internal::CaptureStdout();
        serveFrame();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(answersTo(known, 0).empty());
        EXPECT_TRUE(answersTo(stranger, 0).empty());
        EXPECT_EQ(hostedServer().clients.size(), 1u);
        const flecs::entity player = playerOf(known);
        EXPECT_EQ(player.get<Position>()->x, 40);
        EXPECT_FALSE(player.get<ServerPlayerController>()->fire);
    }
    // Huge but finite numbers are numbers.
    send(known, at(-3e38f, 3e38f));
    serveFrame();
    EXPECT_EQ(answersTo(known, 1).size(), 1u);
}

}  // namespace
