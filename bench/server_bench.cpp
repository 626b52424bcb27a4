// What hosting a match costs: one server step of the match rules as players
// and bullets grow, and the answer to one input beside its floor, a bare
// snapshot-sized datagram on loopback.
//
// The server runs in-process on the real level, with a socket bound to the
// server port on 127.0.0.1 only. Players and bullets sit in free cells of the
// level, apart from each other, and the bullets have speed 0: nothing hits,
// nothing leaves, and every step of a run does the same work (every bullet
// goes through the move, the ground test and the test against every player).

#include "server/ServerSystems.hpp"
#include "utils.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float STEP = 1 / 60.f;
constexpr BoxCollider PLAYER_BOX{16, 16};
constexpr BoxCollider BULLET_BOX{3, 3};
constexpr Sint32 ANSWER_WAIT_MS = 200;

struct Match {
    std::string error;  // why the match could not be set up; empty when it could
    NET_Address* loopback = nullptr;
    NET_DatagramSocket* serverSocket = nullptr;
    NET_DatagramSocket* clientSocket = nullptr;
    std::vector<Position> playerCells;  // free cell centres for a player's box
    std::vector<Position> bulletCells;  // free cell centres for a bullet's box
    std::vector<Position> playerSpots;  // where the players of the current run are, or may arrive
    std::vector<flecs::entity> made;    // players and bullets of the current run
};

std::vector<Position> freeCellCentres(const ldtk::Layer& ground, BoxCollider box)
{
    std::vector<Position> cells;
    for (int y = 0; y < ground.cellsHigh; y++)
        for (int x = 0; x < ground.cellsWide; x++) {
            const Position centre{(static_cast<float>(x) + 0.5f) * Ctx::TILE_SIZE,
                                  (static_cast<float>(y) + 0.5f) * Ctx::TILE_SIZE};
            if (!isTouchingTile(centre, box).exists)
                cells.push_back(centre);
        }
    return cells;
}

NET_Address* resolveLoopback()
{
    NET_Address* address = NET_ResolveHostname("127.0.0.1");
    if (address && NET_WaitUntilResolved(address, 1000) == NET_SUCCESS)
        return address;
    NET_UnrefAddress(address);
    return nullptr;
}

std::string setUpMatch(Match& match)
{
    const std::string level = TARVOK_SOURCE_DIR "/res/tarvok.ldtk";
    try {
        Ctx::ldtk.loadFromFile(level);
        Ctx::STARTING_LEVEL = 0;
        Ctx::mainLevel = &Ctx::ldtk.getWorld().allLevels().at(0);
        const ldtk::Layer& ground = Ctx::mainLevel->getLayer("Ground");
        match.playerCells = freeCellCentres(ground, PLAYER_BOX);
        match.bulletCells = freeCellCentres(ground, BULLET_BOX);
    } catch (const std::exception& error) {
        return level + ": " + error.what();
    }
    if (!NET_Init())
        return std::string("NET_Init: ") + SDL_GetError();
    match.loopback = resolveLoopback();
    if (!match.loopback)
        return "127.0.0.1 does not resolve";
    match.serverSocket = NET_CreateDatagramSocket(match.loopback, Ctx::SERVER_PORT, 0);
    match.clientSocket = NET_CreateDatagramSocket(match.loopback, Ctx::PORT, 0);
    if (!match.serverSocket || !match.clientSocket)
        return "UDP ports 6969 and 6970 on 127.0.0.1 must be free (is a test or a game running?)";
    SERVER.entity().set(Server{match.serverSocket, {}});
    serverSystems();
    return "";
}

// The level, the sockets and the server, set up once for every benchmark.
Match& match()
{
    static Match match = [] {
        Match made;
        made.error = setUpMatch(made);
        return made;
    }();
    return match;
}

// Removes the players and bullets of the previous run, and the senders the
// server learnt.
void clearMatch(Match& match)
{
    for (flecs::entity entity : match.made)
        entity.destruct();
    match.made.clear();
    SERVER.query<Server>().each([](Server& server) {
        for (auto& [address, player] : server.clients) {
            player.destruct();
            NET_UnrefAddress(address);
        }
        server.clients.clear();
    });
}

// A server-side player as the server makes one for a new sender, fire off.
flecs::entity addPlayer(Position at)
{
    return SERVER.entity()
        .set(at)
        .set(PLAYER_BOX)
        .add<PlayerHealth>()
        .set(ServerWeaponTimeTracker{0})
        .set(Weapon{})
        .set(ServerPlayerController{false, false, 0, 0, false, 0});
}

// A bullet as a shot makes one, standing still.
flecs::entity addBullet(Position at, flecs::entity firer)
{
    return SERVER.entity()
        .set(Bullet{0, 0, firer, DEFAULT_DAMAGE})
        .set(at)
        .set(BULLET_BOX)
        .add<Wallhater>()
        .set(RenderBox{3, 3, {255, 0, 0, 255}});
}

bool touchesAny(Position bullet, const std::vector<Position>& players)
{
    for (const Position& player : players)
        if (isTouching(player, PLAYER_BOX, bullet, BULLET_BOX))
            return true;
    return false;
}

// Players spread over the level's free cells; the bullets fill the free cells
// that touch no player, several to a cell when there are more bullets than cells.
// Keeps `reserved` player cells free for players that arrive later.
std::string placeMatch(Match& match, int players, int bullets, int reserved = 0)
{
    clearMatch(match);
    const int wanted = players + reserved;
    if (match.playerCells.size() < static_cast<size_t>(wanted))
        return "the level has fewer free cells than players";
    match.playerSpots.clear();
    for (int i = 0; i < wanted; i++)
        match.playerSpots.push_back(match.playerCells[static_cast<size_t>(i) * match.playerCells.size() / wanted]);
    for (int i = 0; i < players; i++)
        match.made.push_back(addPlayer(match.playerSpots[i]));
    std::vector<Position> bulletSpots;
    for (const Position& cell : match.bulletCells)
        if (!touchesAny(cell, match.playerSpots))
            bulletSpots.push_back(cell);
    if (bullets > 0 && bulletSpots.empty())
        return "the level has no free cell for a bullet";
    const flecs::entity firer = players > 0 ? match.made.front() : flecs::entity::null();
    for (int i = 0; i < bullets; i++)
        match.made.push_back(addBullet(bulletSpots[static_cast<size_t>(i) % bulletSpots.size()], firer));
    return "";
}

int countBullets()
{
    int count = 0;
    SERVER.query<Bullet>().each([&](Bullet&) { count++; });
    return count;
}

// Waits a bounded time for the next datagram on the socket.
NET_Datagram* receiveWithin(NET_DatagramSocket* socket, Sint32 milliseconds)
{
    const Uint64 deadline = SDL_GetTicks() + static_cast<Uint64>(milliseconds);
    NET_Datagram* datagram = nullptr;
    while (NET_ReceiveDatagram(socket, &datagram)) {
        if (datagram || SDL_GetTicks() > deadline)
            return datagram;
    }
    return nullptr;
}

// Receives the next datagram, keeping its size; 0 when none came in time.
int drain(NET_DatagramSocket* socket)
{
    NET_Datagram* datagram = receiveWithin(socket, ANSWER_WAIT_MS);
    if (!datagram)
        return 0;
    const int size = datagram->buflen;
    NET_DestroyDatagram(datagram);
    return size;
}

// Whether the next datagram is a snapshot of so many players and bullets.
bool answeredWith(NET_DatagramSocket* socket, int players, int bullets)
{
    NET_Datagram* datagram = receiveWithin(socket, ANSWER_WAIT_MS);
    if (!datagram)
        return false;
    ServerToClient snapshot;
    const bool whole = datagram->buflen == static_cast<int>(sizeof snapshot);
    if (whole)
        std::memcpy(static_cast<void*>(&snapshot), datagram->buf, sizeof snapshot);
    NET_DestroyDatagram(datagram);
    return whole && snapshot.playersSize == players && snapshot.bulletsSize == bullets;
}

bool ready(benchmark::State& state, const std::string& error)
{
    if (error.empty())
        return true;
    state.SkipWithError(error.c_str());
    return false;
}

void serverStep(benchmark::State& state)
{
    Match& m = match();
    const auto players = static_cast<int>(state.range(0));
    const auto bullets = static_cast<int>(state.range(1));
    if (!ready(state, m.error) || !ready(state, placeMatch(m, players, bullets)))
        return;
    for (auto _ : state)
        SERVER.progress(STEP);
    if (countBullets() != bullets)
        state.SkipWithError("bullets were lost during the run: the set-up touches a wall or a player");
}
BENCHMARK(serverStep)->ArgNames({"players", "bullets"})->ArgsProduct({{1, 7, 32}, {0, 255, 2000}});

// One input from a client on loopback, the server step that receives it and
// answers with a snapshot, and the client receiving that snapshot. The
// sender's player is the seventh; its first input, before the timing, makes it.
// The answer holds 7 players and 255 bullets, as many as a snapshot carries.
void answerToInput(benchmark::State& state)
{
    Match& m = match();
    const auto players = static_cast<int>(state.range(0));
    const auto bullets = static_cast<int>(state.range(1));
    if (!ready(state, m.error) || !ready(state, placeMatch(m, players - 1, bullets, 1)))
        return;
    ClientToServer input;
    std::memset(&input, 0, sizeof input);
    input.x = m.playerSpots.back().x;
    input.y = m.playerSpots.back().y;
    input.facingRight = true;
    input.id = 1;
    // The player made for the first input joins the match when that step ends,
    // so the second answer is the first to hold it.
    for (int i = 0; i < 2; i++) {
        NET_SendDatagram(m.clientSocket, m.loopback, Ctx::SERVER_PORT, &input, sizeof input);
        SERVER.progress(STEP);
    }
    drain(m.clientSocket);
    if (!answeredWith(m.clientSocket, players, bullets)) {
        state.SkipWithError("the first input got no snapshot of the expected size");
        return;
    }
    for (auto _ : state) {
        NET_SendDatagram(m.clientSocket, m.loopback, Ctx::SERVER_PORT, &input, sizeof input);
        SERVER.progress(STEP);
        if (drain(m.clientSocket) != static_cast<int>(sizeof(ServerToClient))) {
            state.SkipWithError("an input got no answer");
            break;
        }
    }
    if (countBullets() != bullets)
        state.SkipWithError("bullets were lost during the run: the set-up touches a wall or a player");
}
BENCHMARK(answerToInput)->ArgNames({"players", "bullets"})->Args({7, 255})->UseRealTime();

// The floor of an answer: one snapshot-sized datagram from the server socket
// to the client socket and its receipt, nothing else.
void loopbackDatagram(benchmark::State& state)
{
    Match& m = match();
    if (!ready(state, m.error))
        return;
    std::vector<char> payload(static_cast<size_t>(state.range(0)), 0);
    const int size = static_cast<int>(payload.size());
    for (auto _ : state) {
        NET_SendDatagram(m.serverSocket, m.loopback, Ctx::PORT, payload.data(), size);
        if (drain(m.clientSocket) != size) {
            state.SkipWithError("a datagram was lost on loopback");
            break;
        }
    }
}
BENCHMARK(loopbackDatagram)->ArgName("bytes")->Arg(sizeof(ServerToClient))->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
