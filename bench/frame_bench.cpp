// What one client frame costs on SDL's headless software renderer, beside
// its floor: a plain SDL program drawing the same picture with the same
// renderer and textures. The game is started in-process on the real
// resources, with 1 to 8 local players on virtual gamepads at rest and a full
// snapshot of 8 players and 255 bullets to draw.
//
// Both present their picture; the software renderer draws the queued
// commands when the render target changes or at the present, so drawing is
// part of both. The camera is settled on the local players before timing, so
// that the frame and its floor draw the same picture.
//
// The copy does not host: its inputs go to a socket on the server port that
// takes them in and never answers, so no snapshot arrives to replace the one
// set here.

#include "iterate.hpp"
#include "systems.hpp"
#include "support/game.hpp"
#include "utils.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using testsupport::countLocalPlayers;
using testsupport::deliverEvents;

namespace {

constexpr int SNAPSHOT_PLAYERS = 8;  // the most a snapshot carries
constexpr int SNAPSHOT_BULLETS = 255;
constexpr int SETTLING_FRAMES = 10;

bool gameStarted = false;
NET_DatagramSocket* inputSink = nullptr;

std::vector<testsupport::VirtualGamepad> pads;

std::string startGame()
{
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    if (chdir(TARVOK_SOURCE_DIR) != 0)
        return "cannot enter " TARVOK_SOURCE_DIR;
    char name[] = "tarvok";
    char* argv[] = {name, nullptr};
    if (SDL_AppInit(nullptr, 1, argv) != SDL_APP_CONTINUE)
        return std::string("the game did not start: ") + SDL_GetError();
    gameStarted = true;
    if (!Ctx::socket)
        return "UDP port 6969 must be free (is a test or a game running?)";
    if (!Ctx::address || NET_WaitUntilResolved(Ctx::address, 1000) != NET_SUCCESS)
        return "the server address of res/ip.txt does not resolve";
    // Something listens on the server port, as in a match, so that the inputs
    // are taken in rather than refused; it never answers.
    inputSink = NET_CreateDatagramSocket(Ctx::address, Ctx::SERVER_PORT, 0);
    if (!inputSink)
        return "UDP port 6970 must be free (is a test or a game running?)";
    std::srand(1);  // the same spawn points in every run
    return "";
}

const std::string& gameError()
{
    static const std::string error = startGame();
    return error;
}

// Players at the level's spawn points, aiming and facing alternately, and
// bullets spread over the level.
void fillSnapshot()
{
    ServerToClient& snapshot = Ctx::serverToClient;
    const auto spawns = Ctx::mainLevel->getLayer("Entities").getEntitiesByName("Spawn");
    snapshot.playersSize = SNAPSHOT_PLAYERS;
    for (int i = 0; i < SNAPSHOT_PLAYERS; i++) {
        const ldtk::IntPoint at = spawns[static_cast<size_t>(i) % spawns.size()].get().getPosition();
        PlayerPacket& player = snapshot.players[i];
        player = {static_cast<float>(at.x) + 8, static_cast<float>(at.y) + 8, i % 2 ? 1.f : -1.f, 0.5f, i % 2 == 0,
                  i == 0, 32, 100};
    }
    const ldtk::Layer& ground = Ctx::mainLevel->getLayer("Ground");
    const float width = static_cast<float>(ground.cellsWide) * Ctx::TILE_SIZE;
    const float height = static_cast<float>(ground.cellsHigh) * Ctx::TILE_SIZE;
    snapshot.bulletsSize = SNAPSHOT_BULLETS;
    for (int i = 0; i < SNAPSHOT_BULLETS; i++)
        snapshot.bullets[i] = {width * static_cast<float>(i % 17 + 1) / 18, height * static_cast<float>(i / 17 + 1) / 17};
}

void removeLocalPlayers()
{
    std::vector<flecs::entity> players;
    Ctx::world.query<PlayerController>().each([&](flecs::entity player, PlayerController& controller) {
        SDL_CloseGamepad(controller.gamepad);
        players.push_back(player);
    });
    for (flecs::entity player : players)
        player.destruct();
    for (const testsupport::VirtualGamepad& pad : pads) {
        SDL_CloseJoystick(pad.joystick);
        SDL_DetachVirtualJoystick(pad.id);
    }
    pads.clear();
    deliverEvents();
}

// Exactly `count` local players, made by the game from gamepad arrivals; the
// camera settles on them over a few frames.
std::string useLocalPlayers(int count)
{
    if (static_cast<int>(pads.size()) == count && countLocalPlayers() == count)
        return "";
    removeLocalPlayers();
    std::srand(static_cast<unsigned>(count));  // the same spawn points whenever so many players are made
    for (int i = 0; i < count; i++)
        pads.push_back(testsupport::attachGamepad());
    deliverEvents();
    if (countLocalPlayers() != count)
        return "the gamepads did not all become local players";
    for (int i = 0; i < SETTLING_FRAMES; i++)
        SDL_AppIterate(nullptr);
    // The camera would take many frames to ease onto the players: put it there.
    Ctx::camera = Ctx::targetCamera;
    SDL_AppIterate(nullptr);
    return "";
}

bool ready(benchmark::State& state, const std::string& error)
{
    if (error.empty())
        return true;
    state.SkipWithError(error.c_str());
    return false;
}

struct TileDrawing {
    SDL_FRect source;
    SDL_FRect destination;
};

struct LadderDrawing {
    SDL_FRect destination;
    float scale;
};

struct PlayerDrawing {
    SDL_FRect body;
    SDL_FlipMode flip;
    SDL_FRect weaponFrame;
    SDL_FRect weapon;
    double angle;
};

// The frame's picture in screen rectangles, worked out once.
struct Picture {
    std::vector<TileDrawing> tiles;
    std::vector<LadderDrawing> ladders;
    std::vector<SDL_FPoint> bullets;  // top-left corners of the bullet squares
    std::vector<PlayerDrawing> players;
};

Picture pictureOfTheFrame()
{
    Picture picture;
    const float zoom = Ctx::camera.zoom;
    const float side = 1 + zoom * Ctx::TILE_SIZE;
    for (const ldtk::Tile& tile : Ctx::mainLevel->getLayer("Ground").allTiles()) {
        const ldtk::IntPoint at = tile.getWorldPosition();
        const ldtk::IntRect frame = tile.getTextureRect();
        const SDL_FPoint corner = viewPointOf(static_cast<float>(at.x), static_cast<float>(at.y));
        picture.tiles.push_back({{static_cast<float>(frame.x), static_cast<float>(frame.y), Ctx::TILE_SIZE,
                                  Ctx::TILE_SIZE},
                                 {corner.x, corner.y, side, side}});
    }
    Ctx::world.query<Ladder, SDL_FRect>().each([&](Ladder, SDL_FRect& area) {
        const SDL_FPoint corner = viewPointOf(area.x, area.y);
        picture.ladders.push_back({{corner.x, corner.y, zoom * area.w, zoom * area.h}, zoom});
    });
    const ServerToClient& snapshot = Ctx::serverToClient;
    for (int i = 0; i < snapshot.bulletsSize; i++)
        picture.bullets.push_back(getRenderPoint({snapshot.bullets[i].x - 1.5f, snapshot.bullets[i].y - 1.5f}));
    for (int j = 0; j < snapshot.playersSize; j++) {
        const PlayerPacket& player = snapshot.players[j];
        const SDL_FPoint p = getRenderPoint({player.x - 8, player.y - 8});
        picture.players.push_back({{p.x, p.y, 16 * zoom, 16 * zoom},
                                   player.facingRight ? SDL_FLIP_NONE : SDL_FLIP_HORIZONTAL,
                                   {player.weaponSrcX, 0, 16, 16},
                                   {p.x, p.y + 2, 16 * zoom, 16 * zoom},
                                   std::atan2(player.ver, player.hor) * 57.29577951308232});
    }
    return picture;
}

// The floor's frame: the same draw calls, in the same order, and nothing else.
void drawPicture(const Picture& picture)
{
    SDL_Renderer* renderer = Ctx::renderer;
    const float zoom = Ctx::camera.zoom;
    SDL_SetRenderDrawColor(renderer, 20, 20, 20, 255);
    SDL_RenderClear(renderer);
    for (const TileDrawing& tile : picture.tiles)
        SDL_RenderTexture(renderer, Ctx::tileset, &tile.source, &tile.destination);
    const SDL_FRect ladderCell = {96, 0, 32, 16};
    for (const LadderDrawing& ladder : picture.ladders)
        SDL_RenderTextureTiled(renderer, Ctx::entityTexture, &ladderCell, ladder.scale, &ladder.destination);
    for (const SDL_FPoint& p : picture.bullets) {
        SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
        const SDL_FRect square = {p.x, p.y, 3 * zoom, 3 * zoom};
        SDL_RenderFillRect(renderer, &square);
        SDL_SetTextureBlendMode(Ctx::light, SDL_BLENDMODE_ADD);
        SDL_SetRenderTarget(renderer, Ctx::shadowFilter);
        const SDL_FRect stamp = {p.x - 4, p.y - 4, 8, 8};
        SDL_RenderTexture(renderer, Ctx::light, nullptr, &stamp);
        SDL_SetRenderTarget(renderer, nullptr);
    }
    const SDL_FRect bodyFrame = {0, 0, 16, 16};
    for (const PlayerDrawing& player : picture.players) {
        SDL_RenderTextureRotated(renderer, Ctx::entityTexture, &bodyFrame, &player.body, 0, nullptr, player.flip);
        SDL_RenderTextureRotated(renderer, Ctx::entityTexture, &player.weaponFrame, &player.weapon,
                                 static_cast<float>(player.angle), nullptr, SDL_FLIP_NONE);
    }
    SDL_RenderPresent(renderer);
}

// One whole frame, present included, and beside it its floor: after each
// frame, the picture it drew is drawn again by a plain program. Frame and
// floor alternate, so that both meet the same load on the machine; the
// frame's time is the benchmark's, the floor's the counter "floor_s".
void clientFrame(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto players = static_cast<int>(state.range(0));
    if (!ready(state, gameError()) || !ready(state, useLocalPlayers(players)))
        return;
    fillSnapshot();
    double floorSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (SDL_AppIterate(nullptr) != SDL_APP_CONTINUE) {
            state.SkipWithError("a frame failed");
            break;
        }
        const Clock::time_point drawn = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(drawn - start).count());
        state.PauseTiming();
        const Picture picture = pictureOfTheFrame();
        state.ResumeTiming();
        const Clock::time_point floorStart = Clock::now();
        drawPicture(picture);
        floorSeconds += std::chrono::duration<double>(Clock::now() - floorStart).count();
    }
    state.counters["floor_s"] = benchmark::Counter(floorSeconds, benchmark::Counter::kAvgIterations);
    if (Ctx::serverToClient.bulletsSize != SNAPSHOT_BULLETS)
        state.SkipWithError("a snapshot arrived during the run: another copy hosts a match on this machine");
}
BENCHMARK(clientFrame)->ArgName("local_players")->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// The level's first ladder made 16,777,216 px tall, with the camera on it the
// given distance below its top, beside the same frame with that ladder only
// as tall as the view shows of it (a tile to spare at each end): an ordinary
// ladder that draws the same picture. The two alternate; the second is the
// counter "floor_s".
void tallLadderFrame(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    if (!ready(state, gameError()) || !ready(state, useLocalPlayers(1)))
        return;
    fillSnapshot();
    flecs::entity ladder;
    Ctx::world.query<Ladder, SDL_FRect>().each([&](flecs::entity found, Ladder, SDL_FRect&) {
        if (!ladder.is_alive())
            ladder = found;
    });
    const SDL_FRect shipped = *ladder.get<SDL_FRect>();
    const SDL_FRect tall = {shipped.x, shipped.y, shipped.w, 16777216};
    const Camera camera = {tall.x + tall.w / 2, tall.y + static_cast<float>(state.range(0)), 2.7f};
    const float halfView = Ctx::WINDOW_HEIGHT / 2.0f / camera.zoom + Ctx::TILE_SIZE;
    const float seenTop = std::max(tall.y, camera.y - halfView);
    const SDL_FRect seen = {tall.x, seenTop, tall.w, std::min(tall.y + tall.h, camera.y + halfView) - seenTop};
    const auto timedFrame = [&](const SDL_FRect& area) {
        ladder.set(area);
        Ctx::camera = camera;
        const Clock::time_point start = Clock::now();
        const bool drawn = SDL_AppIterate(nullptr) == SDL_APP_CONTINUE;
        return drawn ? std::chrono::duration<double>(Clock::now() - start).count() : -1.0;
    };
    double floorSeconds = 0;
    for (auto _ : state) {
        const double seconds = timedFrame(tall);
        const double floor = timedFrame(seen);
        if (seconds < 0 || floor < 0) {
            state.SkipWithError("a frame failed");
            break;
        }
        state.SetIterationTime(seconds);
        floorSeconds += floor;
    }
    ladder.set(shipped);
    state.counters["floor_s"] = benchmark::Counter(floorSeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(tallLadderFrame)
    ->ArgName("px_below_the_ladder_top")
    ->Arg(0)
    ->Arg(8388608)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    NET_DestroyDatagramSocket(inputSink);
    if (gameStarted)
        SDL_AppQuit(nullptr, SDL_APP_SUCCESS);
    return 0;
}
