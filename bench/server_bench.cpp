// What hosting a match costs: one server step of the match rules as players
// and bullets grow, each beside its floor (the same tests on plain arrays),
// and the answer to one input timed at its arrival beside a bare round trip
// on loopback.
//
// The server runs in-process on the real level, with a socket bound to the
// server port on 127.0.0.1 only. Players and bullets sit in free cells of the
// level, apart from each other, and the bullets have speed 0: nothing hits,
// nothing leaves, and every step of a run does the same work (every bullet
// goes through the move, the ground test and the test against every player).

#include "server/ServerSystems.hpp"
#include "utils.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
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

// The match set up with the benchmark's players and bullets; null, the
// benchmark skipped, when it cannot be.
Match* matchOfSize(benchmark::State& state)
{
    Match& m = match();
    const auto players = static_cast<int>(state.range(0));
    const auto bullets = static_cast<int>(state.range(1));
    if (!ready(state, m.error) || !ready(state, placeMatch(m, players, bullets)))
        return nullptr;
    return &m;
}

void serverStep(benchmark::State& state)
{
    if (!matchOfSize(state))
        return;
    for (auto _ : state)
        SERVER.progress(STEP);
    if (countBullets() != state.range(1))
        state.SkipWithError("bullets were lost during the run: the set-up touches a wall or a player");
}
BENCHMARK(serverStep)->ArgNames({"players", "bullets"})->ArgsProduct({{1, 8, 32}, {0, 255, 2000}});

// The floor of a server step: the same work on plain arrays, with nothing
// looked up by name or through the ECS. The socket is polled once, as the
// receiving system does; every bullet moves by its precomputed step, is
// tested against the ground cells around it, and every player tests every
// bullet's box, by the same tests as the match rules.
struct PlainGround {
    int cellsWide = 0;
    std::vector<bool> solid;  // per cell, row by row
};

struct PlainMatch {
    PlainGround ground;
    std::vector<Position> playerAt;
    std::vector<float> health;
    std::vector<Position> bulletAt;
    std::vector<double> stepX;
    std::vector<double> stepY;
    std::vector<int> firer;  // index of the firing player
    std::vector<bool> gone;
};

// The game's box test: SDL judges every pair that the exact pre-test does
// not rule out.
bool overlap(const SDL_FRect& a, const SDL_FRect& b)
{
    return !surelyApart(a, b) && SDL_HasRectIntersectionFloat(&a, &b);
}

bool solidCell(const PlainGround& ground, int x, int y)
{
    const std::int64_t cell = std::int64_t{y} * ground.cellsWide + x;
    return cell >= 0 && cell < static_cast<std::int64_t>(ground.solid.size()) &&
           ground.solid[static_cast<size_t>(cell)];
}

bool touchesGround(const PlainGround& ground, Position at, BoxCollider collider)
{
    const SDL_FRect box = boxOf(at, collider);
    const int cellX = static_cast<int>(std::floor(at.x / Ctx::TILE_SIZE));
    const int cellY = static_cast<int>(std::floor(at.y / Ctx::TILE_SIZE));
    for (int x = cellX - 1; x <= cellX + 1; ++x)
        for (int y = cellY - 1; y <= cellY + 1; ++y) {
            const SDL_FRect tile = {static_cast<float>(x) * Ctx::TILE_SIZE, static_cast<float>(y) * Ctx::TILE_SIZE,
                                    Ctx::TILE_SIZE, Ctx::TILE_SIZE};
            if (solidCell(ground, x, y) && overlap(box, tile))
                return true;
        }
    return false;
}

void plainStep(PlainMatch& plain, NET_DatagramSocket* socket, double dt)
{
    NET_Datagram* datagram = nullptr;
    if (NET_ReceiveDatagram(socket, &datagram) && datagram)
        NET_DestroyDatagram(datagram);
    const size_t bullets = plain.bulletAt.size();
    for (size_t b = 0; b < bullets; ++b) {
        plain.bulletAt[b].x = static_cast<float>(plain.bulletAt[b].x + dt * plain.stepX[b]);
        plain.bulletAt[b].y = static_cast<float>(plain.bulletAt[b].y + dt * plain.stepY[b]);
    }
    for (size_t b = 0; b < bullets; ++b)
        if (touchesGround(plain.ground, plain.bulletAt[b], BULLET_BOX))
            plain.gone[b] = true;
    for (size_t p = 0; p < plain.playerAt.size(); ++p) {
        const SDL_FRect player = boxOf(plain.playerAt[p], PLAYER_BOX);
        const bool quickTest = isOrdinaryBox(player);
        for (size_t b = 0; b < bullets; ++b) {
            const SDL_FRect bullet = boxOf(plain.bulletAt[b], BULLET_BOX);
            if (quickTest && isOrdinaryBox(bullet) && liesBeside(player, bullet))
                continue;
            if (plain.firer[b] == static_cast<int>(p) || !SDL_HasRectIntersectionFloat(&player, &bullet))
                continue;
            plain.gone[b] = true;
            plain.health[p] -= DEFAULT_DAMAGE;
        }
    }
}

// The level's ground and the players and bullets that SERVER holds now.
PlainMatch plainCopyOfMatch()
{
    PlainMatch plain;
    const ldtk::Layer& ground = Ctx::mainLevel->getLayer("Ground");
    plain.ground.cellsWide = ground.cellsWide;
    plain.ground.solid.resize(static_cast<size_t>(ground.cellsWide) * static_cast<size_t>(ground.cellsHigh));
    for (int y = 0; y < ground.cellsHigh; y++)
        for (int x = 0; x < ground.cellsWide; x++)
            plain.ground.solid[static_cast<size_t>(y * ground.cellsWide + x)] = !(ground.getTile(x, y) == ldtk::Tile::None);
    SERVER.query<PlayerHealth, Position>().each([&](PlayerHealth& health, Position& at) {
        plain.playerAt.push_back(at);
        plain.health.push_back(health.health);
    });
    SERVER.query<Bullet, Position>().each([&](Bullet& bullet, Position& at) {
        plain.bulletAt.push_back(at);
        plain.stepX.push_back(bullet.speed * std::cos(static_cast<double>(bullet.angle)));
        plain.stepY.push_back(bullet.speed * std::sin(static_cast<double>(bullet.angle)));
        plain.firer.push_back(0);
    });
    plain.gone.assign(plain.bulletAt.size(), false);
    return plain;
}

void serverStepFloor(benchmark::State& state)
{
    const Match* m = matchOfSize(state);
    if (!m)
        return;
    PlainMatch plain = plainCopyOfMatch();
    const double dt = Ctx::world.delta_time();
    for (auto _ : state) {
        plainStep(plain, m->serverSocket, dt);
        benchmark::ClobberMemory();
    }
    for (const bool gone : plain.gone)
        if (gone) {
            state.SkipWithError("the floor lost a bullet: it does not do what the server step does");
            break;
        }
}
BENCHMARK(serverStepFloor)->ArgNames({"players", "bullets"})->ArgsProduct({{1, 8, 32}, {0, 255, 2000}});

using Clock = std::chrono::steady_clock;

// Runs a job in a thread of its own each time it is asked to, so that the
// benchmark's thread can watch its client socket meanwhile. Both sides spin:
// a sleeping thread would add its wake-up to every figure.
struct Worker {
    std::function<void()> job;
    std::atomic<long> asked{0};
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    explicit Worker(std::function<void()> work) : job(std::move(work)), thread([this] { serve(); }) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker()
    {
        stop = true;
        thread.join();
    }
    void serve()
    {
        long served = 0;
        while (!stop.load(std::memory_order_acquire)) {
            if (asked.load(std::memory_order_acquire) == served)
                continue;
            job();
            done.store(++served, std::memory_order_release);
        }
    }
    void start() { asked.fetch_add(1, std::memory_order_release); }
    void finish() const
    {
        while (done.load(std::memory_order_acquire) != asked.load(std::memory_order_relaxed)) {
        }
    }
};

// Sends one datagram to the server port, has the worker answer it, and
// times the answer from the send to its arrival on the client socket.
// Returns the answer's size, 0 when none came in time.
int timeAnswer(benchmark::State& state, Match& m, Worker& worker, const void* datagram, int size)
{
    const Clock::time_point sent = Clock::now();
    NET_SendDatagram(m.clientSocket, m.loopback, Ctx::SERVER_PORT, datagram, size);
    worker.start();
    const int answer = drain(m.clientSocket);
    const Clock::time_point arrived = Clock::now();
    worker.finish();
    state.SetIterationTime(std::chrono::duration<double>(arrived - sent).count());
    return answer;
}

// One input from a client on loopback and the server step that receives it
// and answers with a snapshot, timed from the send to the snapshot's arrival
// at the client: the rest of the step, which runs after the answer has left,
// is not part of it. The step runs in a thread of its own while this thread
// waits for the answer. The sender's player is the eighth; its first input,
// before the timing, makes it. The answer holds 8 players and 255 bullets, as
// many as a snapshot carries.
void answerAtArrival(benchmark::State& state)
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
    Worker server([] { SERVER.progress(STEP); });
    for (auto _ : state) {
        if (timeAnswer(state, m, server, &input, sizeof input) != static_cast<int>(sizeof(ServerToClient))) {
            state.SkipWithError("an input got no answer");
            break;
        }
    }
    if (countBullets() != bullets)
        state.SkipWithError("bullets were lost during the run: the set-up touches a wall or a player");
}
BENCHMARK(answerAtArrival)->ArgNames({"players", "bullets"})->Args({8, 255})->UseManualTime();

// The floor of an answer: the same round trip with nothing but the network
// in it. A 24-byte datagram to the server socket, taken by a thread polling
// that socket, which sends a snapshot-sized datagram back at once.
void roundTrip(benchmark::State& state)
{
    Match& m = match();
    if (!ready(state, m.error))
        return;
    clearMatch(m);
    std::vector<char> request(sizeof(ClientToServer), 0);
    std::vector<char> reply(sizeof(ServerToClient), 0);
    Worker echo([&] {
        NET_Datagram* datagram = receiveWithin(m.serverSocket, ANSWER_WAIT_MS);
        if (!datagram)
            return;
        NET_SendDatagram(m.serverSocket, datagram->addr, Ctx::PORT, reply.data(), static_cast<int>(reply.size()));
        NET_DestroyDatagram(datagram);
    });
    for (auto _ : state) {
        if (timeAnswer(state, m, echo, request.data(), static_cast<int>(request.size())) !=
            static_cast<int>(reply.size())) {
            state.SkipWithError("a datagram was lost on loopback");
            break;
        }
    }
}
BENCHMARK(roundTrip)->ArgName("bytes")->Arg(sizeof(ServerToClient))->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
