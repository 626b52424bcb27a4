#pragma once
// What the match server tests share: a small arena loaded straight into Ctx,
// the server world stepped as a frame steps it, server-side players and
// bullets made by hand, and clients on loopback that talk to a hosted match
// through real datagram sockets.
//
// Several clients on one machine: each binds port 6969 (where every answer
// goes) on an address of its own, 127.0.0.2, 127.0.0.3 and so on.

#include "main.hpp"
#include "server/ServerSystems.hpp"
#include "support/game.hpp"

#include <SDL3_net/SDL_net.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace servertest {

using namespace testsupport;

inline constexpr float STEP = 0.02f;  // seconds
inline constexpr double DEGREE = 3.14159265358979323846 / 180;

// 16 by 10 cells walled all round; open from x 16 to 240 and y 16 to 144.
// Four spawns along the top, whose points are (40, 40), (72, 40), (104, 40)
// and (136, 40).
inline LevelFixture arena()
{
    LevelFixture level;
    level.rows = {
        "################",  //
        "#..............#",  //
        "#..............#",  //
        "#..............#",  //
        "#..............#",  //
        "#..............#",  //
        "#..............#",  //
        "#..............#",  //
        "#..............#",  //
        "################",  //
    };
    level.entities = {{"Spawn", 32, 32}, {"Spawn", 64, 32}, {"Spawn", 96, 32}, {"Spawn", 128, 32}};
    return level;
}

inline bool isSpawnPoint(float x, float y)
{
    return y == 40 && (x == 40 || x == 72 || x == 104 || x == 136);
}

// The arena as the played level, in a fresh working directory, and a fixed
// random sequence.
inline void loadArena()
{
    enterWorkdir(false);
    writeLevel(arena());
    Ctx::ldtk.loadFromFile(LEVEL_FILE);
    Ctx::STARTING_LEVEL = 0;
    Ctx::mainLevel = &Ctx::ldtk.getWorld().allLevels()[0];
    std::srand(1);
}

// One frame of the hosting copy: the client world first (its time step moves
// the bullets), then the server world.
inline void frame(float dt = STEP)
{
    Ctx::world.progress(dt);
    SERVER.progress(dt);
}

// A server-side player as the network system makes one, outside a step.
inline flecs::entity addPlayer(Position position, ServerPlayerController controller = {}, Weapon weapon = {})
{
    return SERVER.entity()
        .set(position)
        .set(BoxCollider{16, 16})
        .add<PlayerHealth>()
        .set(ServerWeaponTimeTracker{0})
        .set(weapon)
        .set(controller);
}

// Puts the player's last pull further back than its weapon's interval, so
// that a held trigger fires in the next step.
inline void readyToFire(flecs::entity player)
{
    const float now = static_cast<float>(SDL_GetTicks());
    player.set(ServerWeaponTimeTracker{now - player.get<Weapon>()->timeBetweenFires - 1});
}

inline bool sameWeapon(const Weapon& a, const Weapon& b)
{
    return a.timeBetweenFires == b.timeBetweenFires && a.type == b.type && a.accuracy == b.accuracy &&
           a.bulletSpeed == b.bulletSpeed && a.srcx == b.srcx && a.burst == b.burst && a.fireSound == b.fireSound &&
           a.ammo == b.ammo && a.damage == b.damage;
}

inline void holdControls(flecs::entity player, bool fire, bool pickup = false)
{
    ServerPlayerController controller = *player.get<ServerPlayerController>();
    controller.fire = fire;
    controller.pickup = pickup;
    player.set(controller);
}

inline float healthOf(flecs::entity player)
{
    return player.get<PlayerHealth>()->health;
}

// A bullet in flight, made by hand as the firing system makes one.
inline flecs::entity addBullet(Position position, Bullet bullet)
{
    return SERVER.entity()
        .set(bullet)
        .set(position)
        .set(BoxCollider{3, 3})
        .add<Wallhater>()
        .set(RenderBox{3, 3});
}

struct Shot {
    flecs::entity entity;
    Bullet bullet;
    Position position;
};

inline std::vector<Shot> shots()
{
    std::vector<Shot> found;
    SERVER.query<Bullet, Position>().each(
        [&](flecs::entity entity, Bullet& bullet, Position& position) { found.push_back({entity, bullet, position}); });
    return found;
}

inline std::vector<flecs::entity> serverPlayers()
{
    std::vector<flecs::entity> found;
    SERVER.query<ServerPlayerController>().each(
        [&](flecs::entity entity, ServerPlayerController&) { found.push_back(entity); });
    return found;
}

// --- the hosted match and its clients ---

inline NET_Address* resolve(const std::string& numericAddress)
{
    NET_Address* address = NET_ResolveHostname(numericAddress.c_str());
    if (address == nullptr || NET_WaitUntilResolved(address, 1000) != NET_SUCCESS)
        ADD_FAILURE() << "cannot resolve " << numericAddress << ": " << SDL_GetError();
    return address;
}

// The server entity's record, as the S key made it.
inline const Server& hostedServer()
{
    const Server* found = nullptr;
    SERVER.query<Server>().each([&](flecs::entity, Server& server) { found = &server; });
    if (found == nullptr)
        throw std::runtime_error("no server entity");
    return *found;
}

// Hosts the match on the arena as the S key does.
inline void hostMatch()
{
    loadArena();
    ASSERT_TRUE(NET_Init()) << SDL_GetError();
    testing::internal::CaptureStdout();
    pressKey(SDLK_S);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(IamServer);
    ASSERT_NE(hostedServer().socket, nullptr) << "the server port " << Ctx::SERVER_PORT << " is taken";
}

struct Client {
    NET_DatagramSocket* socket = nullptr;
    std::string address;  // where it sends from and gets its answers
};

// A client on 127.0.0.`host`, port 6969. The network layer must have
// started (hostMatch): an address resolved before it starts may be freed
// under the client's feet.
inline Client openClient(int host)
{
    Client client;
    client.address = "127.0.0." + std::to_string(host);
    NET_Address* local = resolve(client.address);
    client.socket = NET_CreateDatagramSocket(local, static_cast<Uint16>(Ctx::PORT), 0);
    NET_UnrefAddress(local);
    if (client.socket == nullptr)
        ADD_FAILURE() << "cannot bind " << client.address << ":" << Ctx::PORT << ": " << SDL_GetError();
    return client;
}

inline void sendBytes(const Client& client, const void* bytes, int length)
{
    static NET_Address* server = resolve("127.0.0.1");
    ASSERT_TRUE(NET_SendDatagram(client.socket, server, static_cast<Uint16>(Ctx::SERVER_PORT), bytes, length))
        << SDL_GetError();
}

inline void send(const Client& client, const ClientToServer& input)
{
    sendBytes(client, &input, sizeof input);
}

// A frame of the hosting copy once what the clients sent has arrived.
inline void serveFrame(float dt = STEP)
{
    void* socket = hostedServer().socket;
    NET_WaitUntilInputAvailable(&socket, 1, 300);
    frame(dt);
}

// The answers waiting for the client: waits (boundedly) until `expected` have
// come, then takes whatever else is there already.
inline std::vector<ServerToClient> answersTo(const Client& client, size_t expected)
{
    std::vector<ServerToClient> answers;
    const Uint64 giveUp = SDL_GetTicks() + (expected > 0 ? 500 : 100);
    for (;;) {
        NET_Datagram* datagram = nullptr;
        if (NET_ReceiveDatagram(client.socket, &datagram) && datagram) {
            EXPECT_EQ(datagram->buflen, static_cast<int>(sizeof(ServerToClient)));
            ServerToClient answer;
            std::memcpy(static_cast<void*>(&answer), datagram->buf,
                        std::min(sizeof answer, static_cast<size_t>(datagram->buflen)));
            answers.push_back(answer);
            NET_DestroyDatagram(datagram);
            continue;
        }
        const Uint64 now = SDL_GetTicks();
        if (answers.size() >= expected && expected > 0)
            return answers;
        if (now >= giveUp)
            return answers;
        void* socket = client.socket;
        NET_WaitUntilInputAvailable(&socket, 1, static_cast<Sint32>(giveUp - now));
    }
}

// The server-side player of a client.
inline flecs::entity playerOf(const Client& client)
{
    NET_Address* address = resolve(client.address);
    const auto& clients = hostedServer().clients;
    const auto found = clients.find(address);
    NET_UnrefAddress(address);
    return found == clients.end() ? flecs::entity::null() : found->second;
}

// The packets of an answer that are marked as the receiver's own.
inline std::vector<PlayerPacket> ownPackets(const ServerToClient& answer)
{
    std::vector<PlayerPacket> own;
    for (int i = 0; i < answer.playersSize && i < 8; i++)
        if (answer.players[i].isme)
            own.push_back(answer.players[i]);
    return own;
}

// How often a word stands in a text (a printed "Adding Player" a new player).
inline int occurrences(const std::string& text, const std::string& word)
{
    int count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        count++;
    return count;
}

// Where client `i` of a match reports its player, so that a packet's x
// tells whose it is.
inline ClientToServer inputOfClient(size_t i)
{
    return ClientToServer{.x = 40 + 16 * static_cast<float>(i), .y = 100, .hor = 0, .var = 0, .facingRight = true,
                          .fire = false, .pickup = false, .id = 1};
}

// Makes the clients known to the server, each with its player where
// inputOfClient puts it, and throws their first answers away.
inline void joinMatch(const std::vector<Client>& clients)
{
    for (size_t i = 0; i < clients.size(); i++)
        send(clients[i], inputOfClient(i));
    serveFrame();
    for (const Client& client : clients)
        answersTo(client, 1);
    ASSERT_EQ(hostedServer().clients.size(), clients.size());
}

// Frames of a quarter of a second: ten seconds, after which a silent player
// leaves, lie between the 39th and the 41st.
inline constexpr float QUARTER = 0.25f;
inline constexpr int FRAMES_UNDER_TEN_SECONDS = 39;
inline constexpr int FRAMES_OVER_TEN_SECONDS = 41;

// Quarter-second frames of the hosting copy in which every client of a
// joined match sends, where joinMatch put it, as a copy in play does in
// every frame: all but the silent one.
inline void playWithout(const std::vector<Client>& match, const Client& silent, int frames)
{
    for (int frameIndex = 0; frameIndex < frames; frameIndex++) {
        for (size_t i = 0; i < match.size(); i++)
            if (match[i].address != silent.address)
                send(match[i], inputOfClient(i));
        serveFrame(QUARTER);
        for (const Client& client : match)
            if (client.address != silent.address)
                answersTo(client, 1);
    }
}

// Every client of a joined match sends once. Each answer holds up to eight
// players in the order the server lists them, and always the sender's own:
// when the others would fill it, the sender's packet takes the last slot.
inline void expectEveryAnswerHoldsItsSender(const std::vector<Client>& clients)
{
    const std::vector<flecs::entity> listed = serverPlayers();
    ASSERT_EQ(listed.size(), clients.size());
    for (size_t i = 0; i < clients.size(); i++)
        send(clients[i], inputOfClient(i));
    serveFrame();
    const size_t held = std::min<size_t>(clients.size(), 8);
    for (size_t i = 0; i < clients.size(); i++) {
        SCOPED_TRACE(clients[i].address);
        const auto answers = answersTo(clients[i], 1);
        ASSERT_EQ(answers.size(), 1u);
        const ServerToClient& answer = answers[0];
        ASSERT_EQ(answer.playersSize, static_cast<int>(held));
        const flecs::entity own = playerOf(clients[i]);
        const size_t rank = static_cast<size_t>(std::find(listed.begin(), listed.end(), own) - listed.begin());
        std::vector<flecs::entity> expected(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(held));
        if (rank >= held)
            expected.back() = own;
        for (size_t slot = 0; slot < held; slot++) {
            const PlayerPacket& packet = answer.players[slot];
            const auto client = static_cast<size_t>((packet.x - 40) / 16);
            ASSERT_LT(client, clients.size()) << "slot " << slot;
            EXPECT_EQ(playerOf(clients[client]), expected[slot]) << "slot " << slot;
            EXPECT_EQ(packet.isme, client == i) << "slot " << slot;
        }
    }
}

// A sender new to the match, or back after leaving it, beside others.
struct NewcomerCase {
    const char* name;
    size_t others;   // players in the match before it sends
    bool returning;  // it played before and left
};

inline const std::vector<NewcomerCase> newcomerCases = {
    {"Alone", 0, false},
    {"BesideThree", 3, false},
    {"BesideSevenInTheLastSlot", 7, false},
    {"BesideNineInTheLastSlot", 9, false},
    {"ReturningBesideOne", 1, true},
};

inline std::string newcomerCaseName(const testing::TestParamInfo<NewcomerCase>& info)
{
    return info.param.name;
}

// Makes the newcomer a player of the match, then lets it fall silent until
// it leaves while the others play on.
inline void joinAndLeave(const std::vector<Client>& others, const Client& newcomer)
{
    std::vector<Client> everyone = others;
    everyone.push_back(newcomer);
    joinMatch(everyone);
    playWithout(everyone, newcomer, FRAMES_OVER_TEN_SECONDS);
    ASSERT_EQ(playerOf(newcomer), flecs::entity::null()) << "it never left";
}

// The newcomer sends twice in one step of the server, before its player
// joins the server's lists. Each answer holds its own packet, made of that
// input on a new player, in its place after the others, or in the last slot
// when the others would fill the answer.
inline void expectNewcomerFindsItsOwnPacket(const NewcomerCase& c)
{
    std::vector<Client> others;
    for (size_t i = 0; i < c.others; i++)
        others.push_back(openClient(2 + static_cast<int>(i)));
    const Client newcomer = openClient(2 + static_cast<int>(c.others));
    testing::internal::CaptureStdout();
    if (c.returning) {
        ASSERT_NO_FATAL_FAILURE(joinAndLeave(others, newcomer));
    } else if (!others.empty()) {
        ASSERT_NO_FATAL_FAILURE(joinMatch(others));
    }
    const std::vector<flecs::entity> listed = serverPlayers();
    const ClientToServer inputs[] = {
        {.x = 200, .y = 60, .hor = 300, .var = -400, .facingRight = true, .fire = false, .pickup = false, .id = 9},
        {.x = 210, .y = 70, .hor = -100, .var = 50, .facingRight = false, .fire = true, .pickup = false, .id = 9},
    };
    for (const ClientToServer& input : inputs)
        send(newcomer, input);
    serveFrame();
    testing::internal::GetCapturedStdout();
    const auto answers = answersTo(newcomer, 2);
    ASSERT_EQ(answers.size(), 2u);
    const size_t held = std::min<size_t>(c.others + 1, 8);
    for (size_t a = 0; a < answers.size(); a++) {
        SCOPED_TRACE("answer " + std::to_string(a));
        ASSERT_EQ(answers[a].playersSize, static_cast<int>(held));
        for (size_t slot = 0; slot + 1 < held; slot++) {
            const PlayerPacket& packet = answers[a].players[slot];
            const auto client = static_cast<size_t>((packet.x - 40) / 16);
            ASSERT_LT(client, others.size()) << "slot " << slot;
            EXPECT_EQ(playerOf(others[client]), listed[slot]) << "slot " << slot;
            EXPECT_FALSE(packet.isme) << "slot " << slot;
        }
        const PlayerPacket& own = answers[a].players[held - 1];
        EXPECT_TRUE(own.isme);
        EXPECT_EQ(own.x, inputs[a].x);
        EXPECT_EQ(own.y, inputs[a].y);
        EXPECT_EQ(own.hor, inputs[a].hor);
        EXPECT_EQ(own.ver, inputs[a].var);
        EXPECT_EQ(own.facingRight, inputs[a].facingRight);
        EXPECT_EQ(own.weaponSrcX, Weapon{}.srcx);
        EXPECT_EQ(own.health, PlayerHealth{}.health);
    }
}

}  // namespace servertest
