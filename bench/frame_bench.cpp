// What one client frame costs on SDL's headless software renderer: the game
// started in-process on the real resources, 1 to 8 local players on virtual
// gamepads at rest, and a full snapshot of 7 players and 255 bullets to draw.
//
// The frame presents its picture itself; the present alone is measured
// beside it, so the frame's own cost is the difference. The software renderer
// draws the queued commands when it presents, and that drawing belongs to the
// frame: the present measured alone is that of an empty queue.
//
// The copy does not host: its inputs go to a server port nobody listens to,
// so no snapshot arrives to replace the one set here.

#include "iterate.hpp"
#include "support/game.hpp"
#include "utils.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using testsupport::countLocalPlayers;
using testsupport::deliverEvents;

namespace {

constexpr int SNAPSHOT_PLAYERS = 7;  // the most a server puts in a snapshot
constexpr int SNAPSHOT_BULLETS = 255;
constexpr int SETTLING_FRAMES = 10;

bool gameStarted = false;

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
    for (int i = 0; i < count; i++)
        pads.push_back(testsupport::attachGamepad());
    deliverEvents();
    if (countLocalPlayers() != count)
        return "the gamepads did not all become local players";
    for (int i = 0; i < SETTLING_FRAMES; i++)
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

// The whole frame, present included.
void clientFrame(benchmark::State& state)
{
    const auto players = static_cast<int>(state.range(0));
    if (!ready(state, gameError()) || !ready(state, useLocalPlayers(players)))
        return;
    fillSnapshot();
    for (auto _ : state) {
        if (SDL_AppIterate(nullptr) != SDL_APP_CONTINUE) {
            state.SkipWithError("a frame failed");
            break;
        }
    }
    if (Ctx::serverToClient.bulletsSize != SNAPSHOT_BULLETS)
        state.SkipWithError("a snapshot arrived during the run: another copy hosts a match on this machine");
}
BENCHMARK(clientFrame)->ArgName("local_players")->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The present alone, of a frame with nothing queued to draw.
void renderPresent(benchmark::State& state)
{
    if (!ready(state, gameError()))
        return;
    for (auto _ : state)
        SDL_RenderPresent(Ctx::renderer);
}
BENCHMARK(renderPresent)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gameStarted)
        SDL_AppQuit(nullptr, SDL_APP_SUCCESS);
    return 0;
}
