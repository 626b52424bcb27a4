// tarvok_driver: plays a script against the real game in this process. The
// game's own callbacks run frame by frame with virtual gamepads, the res/ of
// the working directory and the real sockets; what this copy sees goes to
// standard output as lines of text.
//
//   tarvok_driver [-f SCRIPT] [COMMAND]...
//
// Each COMMAND is one line of the script language (words separated by
// blanks); a SCRIPT file holds one command a line, '#' starting a comment.
//
//   pad                     attach a virtual gamepad (a local player) and use it
//   use N                   the following controls act on gamepad N (from 0)
//   key NAME                press and release a key (e.g. "key s" hosts the match)
//   stick left|right X Y    set a stick, -32768..32767 on each axis
//   aim X Y                 the right stick
//   trigger on|off          the right trigger
//   button south|west on|off
//   place X Y               put the current gamepad's local player there, at rest
//   place spawn N           ... at the N-th "Spawn" of the level, as a respawn would
//   wait N                  run N frames
//   until CONDITION N       run frames until CONDITION holds; fail after N frames
//   expect at X Y           fail unless every local player stands there (to a pixel)
//   expect at spawn N       ... at the N-th spawn point
//   signal PATH             create the file PATH (a signal to the test)
//   shot FILE.png           save the next frame's picture
//   quit                    the quit event; the game must end with success
//
// Frames run at 60 a second at most. Conditions: "players N" and "bullets N"
// (the latest snapshot holds at least that many), "own" (it holds this
// copy's own packet), "hurt", "dead" and "alive" (the own packet's health:
// below 100, 0 or less, and 100 with every local player at 100), "other-hurt"
// and "other-full" (some other player's packet below 100, at 100),
// "server-players N" (this copy hosts and its server has exactly N players),
// and "file PATH" (the file exists: a signal from the test).
//
// Output: "spawn I X Y" for each spawn point at start, then per frame, only
// when they differ from the previous frame's, the lines
//   frame F local I X Y HEALTH
//   frame F snapshot PLAYERS BULLETS
//   frame F packet J X Y HEALTH ISME
//   frame F server PLAYERS BULLETS      (while hosting: the server's world)
// and "ok COMMAND" after each command, "failed: ..." at the end. Exit status 0 when
// the script has run and the game quit with success, 1 when a condition or
// the game failed, 2 for a bad command line.

#include "struct.hpp"
#include "support/gamepad.hpp"

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
SDL_AppResult SDL_AppInit(void** appstate, int argc, char* argv[]);
SDL_AppResult SDL_AppEvent(void* appstate, SDL_Event* event);
SDL_AppResult SDL_AppIterate(void* appstate);
void SDL_AppQuit(void* appstate, SDL_AppResult result);
}

namespace {

using Words = std::vector<std::string>;

constexpr Uint64 FRAME_PERIOD_NS = SDL_NS_PER_SECOND / 60;

using Pad = testsupport::VirtualGamepad;

struct Driver {
    bool ended = false;  // SDL_AppQuit has run
    std::vector<Pad> pads;
    size_t current = 0;
    int frame = 0;
    std::string lastReport;
    std::string pendingShot;
};

// Raised by a command that cannot go on: the game failed or a condition was
// not met in time.
struct Failure {
    std::string what;
};

// Counts of the latest snapshot, bounded by its arrays whatever arrived.
int playersOf(const ServerToClient& snapshot)
{
    return std::clamp(snapshot.playersSize, 0, 8);
}

int bulletsOf(const ServerToClient& snapshot)
{
    return std::clamp(snapshot.bulletsSize, 0, 256);
}

std::string number(float value)
{
    char text[64];  // the largest float has 39 digits
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    return text;
}

// A snapshot may come from anyone, so its flag is read as the byte it is.
bool isOwn(const PlayerPacket& packet)
{
    unsigned char byte = 0;
    std::memcpy(&byte, &packet.isme, 1);
    return byte != 0;
}

template <class Component>
int serverCount()
{
    int count = 0;
    SERVER.query<Component>().each([&](flecs::entity, Component&) { count++; });
    return count;
}

// What this frame shows: the local players and the latest snapshot.
std::string frameReport()
{
    std::string report;
    int index = 0;
    Ctx::world.query<PlayerController, Position, PlayerHealth>().each(
        [&](flecs::entity, PlayerController&, Position& position, PlayerHealth& health) {
            report += "local " + std::to_string(index++) + " " + number(position.x) + " " + number(position.y) + " " +
                      number(health.health) + "\n";
        });
    const ServerToClient& snapshot = Ctx::serverToClient;
    report += "snapshot " + std::to_string(playersOf(snapshot)) + " " + std::to_string(bulletsOf(snapshot)) + "\n";
    for (int j = 0; j < playersOf(snapshot); j++) {
        const PlayerPacket& packet = snapshot.players[j];
        report += "packet " + std::to_string(j) + " " + number(packet.x) + " " + number(packet.y) + " " +
                  number(packet.health) + " " + (isOwn(packet) ? "1" : "0") + "\n";
    }
    if (IamServer)
        report += "server " + std::to_string(serverCount<ServerPlayerController>()) + " " +
                  std::to_string(serverCount<Bullet>()) + "\n";
    return report;
}

void printReport(Driver& driver)
{
    std::string report = frameReport();
    if (report == driver.lastReport)
        return;
    driver.lastReport = report;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        std::printf("frame %d %s\n", driver.frame, line.c_str());
}

void endGame(Driver& driver, SDL_AppResult result)
{
    if (driver.ended)
        return;
    driver.ended = true;
    SDL_AppQuit(nullptr, result);
    std::fflush(stdout);
}

SDL_AppResult deliverEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        const SDL_AppResult result = SDL_AppEvent(nullptr, &event);
        if (result != SDL_APP_CONTINUE)
            return result;
    }
    return SDL_APP_CONTINUE;
}

// Saves the window's picture; under the software renderer the frame just
// presented stays readable.
void saveShot(const std::string& path)
{
    SDL_Surface* picture = SDL_RenderReadPixels(Ctx::renderer, nullptr);
    if (!picture || !IMG_SavePNG(picture, path.c_str()))
        throw Failure{"cannot save " + path + ": " + SDL_GetError()};
    SDL_DestroySurface(picture);
    std::printf("saved %s\n", path.c_str());
}

// One frame as SDL's loop runs it: the pending events, then the frame, paced
// as a display would.
void runFrame(Driver& driver)
{
    const Uint64 start = SDL_GetTicksNS();
    SDL_AppResult result = deliverEvents();
    if (result == SDL_APP_CONTINUE)
        result = SDL_AppIterate(nullptr);
    if (result != SDL_APP_CONTINUE) {
        endGame(driver, result);
        throw Failure{result == SDL_APP_SUCCESS ? "the game ended before the script did" : "the game failed"};
    }
    driver.frame++;
    printReport(driver);
    if (!driver.pendingShot.empty()) {
        saveShot(driver.pendingShot);
        driver.pendingShot.clear();
    }
    const Uint64 spent = SDL_GetTicksNS() - start;
    if (spent < FRAME_PERIOD_NS)
        SDL_DelayNS(FRAME_PERIOD_NS - spent);
}

const PlayerPacket* ownPacket()
{
    const ServerToClient& snapshot = Ctx::serverToClient;
    for (int j = 0; j < playersOf(snapshot); j++)
        if (isOwn(snapshot.players[j]))
            return &snapshot.players[j];
    return nullptr;
}

bool anyOtherPacket(const std::function<bool(const PlayerPacket&)>& test)
{
    const ServerToClient& snapshot = Ctx::serverToClient;
    for (int j = 0; j < playersOf(snapshot); j++)
        if (!isOwn(snapshot.players[j]) && test(snapshot.players[j]))
            return true;
    return false;
}

bool everyLocalPlayerAtFullHealth()
{
    bool full = true;
    Ctx::world.query<PlayerController, PlayerHealth>().each(
        [&](flecs::entity, PlayerController&, PlayerHealth& health) { full = full && health.health == 100; });
    return full;
}

using Condition = std::function<bool()>;

Condition conditionOf(const Words& words)
{
    const std::string& name = words.at(1);
    if (name == "players")
        return [n = std::stoi(words.at(2))] { return playersOf(Ctx::serverToClient) >= n; };
    if (name == "bullets")
        return [n = std::stoi(words.at(2))] { return bulletsOf(Ctx::serverToClient) >= n; };
    if (name == "own")
        return [] { return ownPacket() != nullptr; };
    if (name == "hurt")
        return [] { return ownPacket() && ownPacket()->health < 100 && ownPacket()->health > 0; };
    if (name == "dead")
        return [] { return ownPacket() && ownPacket()->health <= 0; };
    if (name == "alive")
        return [] { return ownPacket() && ownPacket()->health == 100 && everyLocalPlayerAtFullHealth(); };
    if (name == "other-hurt")
        return [] { return anyOtherPacket([](const PlayerPacket& p) { return p.health < 100; }); };
    if (name == "other-full")
        return [] { return anyOtherPacket([](const PlayerPacket& p) { return p.health == 100; }); };
    if (name == "file")
        return [path = words.at(2)] { return std::filesystem::exists(path); };
    if (name == "server-players")
        return [n = std::stoi(words.at(2))] { return IamServer && serverCount<ServerPlayerController>() == n; };
    throw std::invalid_argument("unknown condition " + name);
}

void runUntil(Driver& driver, const Words& words)
{
    const Condition condition = conditionOf(words);
    const int limit = std::stoi(words.back());
    for (int i = 0; i < limit; i++) {
        if (condition())
            return;
        runFrame(driver);
    }
    if (!condition())
        throw Failure{"not within " + std::to_string(limit) + " frames: " + words.at(1)};
}

const Pad& currentPad(const Driver& driver)
{
    if (driver.current >= driver.pads.size())
        throw Failure{"no gamepad " + std::to_string(driver.current)};
    return driver.pads[driver.current];
}

void attachPad(Driver& driver)
{
    Pad pad = testsupport::attachGamepad();
    if (!pad.joystick)
        throw Failure{std::string("cannot attach a virtual gamepad: ") + SDL_GetError()};
    driver.pads.push_back(pad);
    driver.current = driver.pads.size() - 1;
    runFrame(driver);  // the game makes its player on the gamepad's arrival
}

void pressKey(Driver& driver, const std::string& name)
{
    const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
    if (key == SDLK_UNKNOWN)
        throw Failure{"unknown key " + name};
    for (const bool down : {true, false}) {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        event.key.key = key;
        event.key.down = down;
        SDL_PushEvent(&event);
    }
    runFrame(driver);
}

Sint16 axisValue(const std::string& word)
{
    return static_cast<Sint16>(std::clamp(std::stoi(word), -32768, 32767));
}

void setStick(const Driver& driver, const std::string& side, const std::string& x, const std::string& y)
{
    const bool left = side == "left";
    if (!left && side != "right")
        throw std::invalid_argument("stick left or right, not " + side);
    SDL_Joystick* joystick = currentPad(driver).joystick;
    SDL_SetJoystickVirtualAxis(joystick, left ? SDL_GAMEPAD_AXIS_LEFTX : SDL_GAMEPAD_AXIS_RIGHTX, axisValue(x));
    SDL_SetJoystickVirtualAxis(joystick, left ? SDL_GAMEPAD_AXIS_LEFTY : SDL_GAMEPAD_AXIS_RIGHTY, axisValue(y));
}

bool onOff(const std::string& word)
{
    if (word != "on" && word != "off")
        throw std::invalid_argument("on or off, not " + word);
    return word == "on";
}

void setButton(const Driver& driver, const std::string& name, const std::string& state)
{
    const std::map<std::string, SDL_GamepadButton> buttons = {{"south", SDL_GAMEPAD_BUTTON_SOUTH},
                                                              {"west", SDL_GAMEPAD_BUTTON_WEST}};
    const auto found = buttons.find(name);
    if (found == buttons.end())
        throw std::invalid_argument("button south or west, not " + name);
    SDL_SetJoystickVirtualButton(currentPad(driver).joystick, found->second, onOff(state));
}

std::vector<Position> spawnPoints()
{
    std::vector<Position> points;
    for (const ldtk::Entity& spawn : Ctx::mainLevel->getLayer("Entities").getEntitiesByName("Spawn"))
        points.push_back({static_cast<float>(spawn.getPosition().x) + Ctx::TILE_SIZE / 2,
                          static_cast<float>(spawn.getPosition().y) + Ctx::TILE_SIZE / 2});
    return points;
}

// The point named by the words after the command's name: "X Y" or "spawn N".
Position placeOf(const Words& words)
{
    if (words.at(1) != "spawn")
        return {std::stof(words.at(1)), std::stof(words.at(2))};
    const std::vector<Position> points = spawnPoints();
    const size_t index = std::stoul(words.at(2));
    if (index >= points.size())
        throw Failure{"the level has no spawn " + words.at(2)};
    return points[index];
}

void place(const Driver& driver, const Words& words)
{
    const Position where = placeOf(words);
    SDL_Gamepad* gamepad = SDL_GetGamepadFromID(currentPad(driver).id);
    bool placed = false;
    Ctx::world.query<PlayerController, Position, Velocity>().each(
        [&](flecs::entity, PlayerController& controller, Position& position, Velocity& velocity) {
            if (controller.gamepad != gamepad)
                return;
            position = where;
            velocity = {0, 0};
            placed = true;
        });
    if (!placed)
        throw Failure{"gamepad " + std::to_string(driver.current) + " has no local player"};
}

// Every local player stands within a pixel of the point.
void expectAt(const Words& words)
{
    const Position where = placeOf(words);
    std::vector<Position> elsewhere;
    Ctx::world.query<PlayerController, Position>().each([&](flecs::entity, PlayerController&, Position& position) {
        if (!(std::fabs(position.x - where.x) <= 1 && std::fabs(position.y - where.y) <= 1))
            elsewhere.push_back(position);
    });
    if (!elsewhere.empty())
        throw Failure{"a local player stands at " + number(elsewhere[0].x) + " " + number(elsewhere[0].y) +
                      ", not at " + number(where.x) + " " + number(where.y)};
}

void quitGame(Driver& driver)
{
    SDL_Event event{};
    event.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&event);
    const SDL_AppResult result = deliverEvents();
    if (result != SDL_APP_SUCCESS) {
        // A frame more delivers it, should SDL have held it back.
        runFrame(driver);
        throw Failure{"the quit event did not end the game"};
    }
    endGame(driver, result);
}

// Runs one command; false once the game has ended.
bool runCommand(Driver& driver, const Words& words)
{
    const std::string& name = words.at(0);
    if (name == "pad")
        attachPad(driver);
    else if (name == "use")
        driver.current = std::stoul(words.at(1));
    else if (name == "key")
        pressKey(driver, words.at(1));
    else if (name == "stick")
        setStick(driver, words.at(1), words.at(2), words.at(3));
    else if (name == "aim")
        setStick(driver, "right", words.at(1), words.at(2));
    else if (name == "trigger")
        SDL_SetJoystickVirtualAxis(currentPad(driver).joystick, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER,
                                   onOff(words.at(1)) ? 32767 : -32768);
    else if (name == "button")
        setButton(driver, words.at(1), words.at(2));
    else if (name == "place")
        place(driver, words);
    else if (name == "wait")
        for (int i = std::stoi(words.at(1)); i > 0; i--)
            runFrame(driver);
    else if (name == "until")
        runUntil(driver, words);
    else if (name == "expect" && words.at(1) == "at")
        expectAt(Words(words.begin() + 1, words.end()));
    else if (name == "signal")
        std::ofstream(words.at(1)).put('\n');
    else if (name == "shot")
        driver.pendingShot = words.at(1);
    else if (name == "quit") {
        quitGame(driver);
        return false;
    } else
        throw std::invalid_argument("unknown command " + name);
    return true;
}

Words splitWords(const std::string& line)
{
    std::istringstream stream(line.substr(0, line.find('#')));
    Words words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

std::vector<Words> readScript(int argc, char* argv[])
{
    std::vector<Words> script;
    for (int i = 1; i < argc; i++) {
        if (std::string(argv[i]) != "-f") {
            script.push_back(splitWords(argv[i]));
            continue;
        }
        if (++i == argc)
            throw std::invalid_argument("-f needs a script file");
        std::ifstream file(argv[i]);
        if (!file)
            throw std::invalid_argument(std::string("cannot read ") + argv[i]);
        for (std::string line; std::getline(file, line);)
            script.push_back(splitWords(line));
    }
    std::erase_if(script, [](const Words& words) { return words.empty(); });
    return script;
}

// The words each command takes, its name included (at least).
const std::map<std::string, size_t> COMMAND_WORDS = {
    {"pad", 1},    {"use", 2},  {"key", 2},   {"stick", 4},  {"aim", 3},    {"trigger", 2}, {"button", 3},
    {"place", 3},  {"wait", 2}, {"until", 3}, {"expect", 4}, {"signal", 2}, {"shot", 2},    {"quit", 1},
};

// A mistyped script fails before the game starts rather than halfway.
void checkScript(const std::vector<Words>& script)
{
    for (const Words& words : script) {
        const auto found = COMMAND_WORDS.find(words[0]);
        if (found == COMMAND_WORDS.end())
            throw std::invalid_argument("unknown command " + words[0]);
        if (words.size() < found->second)
            throw std::invalid_argument("too few words: " + words[0]);
    }
}

std::string joined(const Words& words)
{
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

void play(Driver& driver, const std::vector<Words>& script)
{
    const std::vector<Position> spawns = spawnPoints();
    for (size_t i = 0; i < spawns.size(); i++)
        std::printf("spawn %zu %s %s\n", i, number(spawns[i].x).c_str(), number(spawns[i].y).c_str());
    for (const Words& words : script) {
        const bool goesOn = runCommand(driver, words);
        std::printf("ok %s\n", joined(words).c_str());
        if (!goesOn)
            return;
    }
    quitGame(driver);
}

}  // namespace

int main(int argc, char* argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A driver has no screen or speakers of its own unless told otherwise.
    setenv("SDL_VIDEO_DRIVER", "dummy", 0);
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    std::vector<Words> script;
    try {
        script = readScript(argc, argv);
        checkScript(script);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarvok_driver: %s\n", error.what());
        return 2;
    }
    char name[] = "tarvok";
    char* gameArgv[] = {name, nullptr};
    Driver driver;
    const SDL_AppResult started = SDL_AppInit(nullptr, 1, gameArgv);
    if (started != SDL_APP_CONTINUE) {
        endGame(driver, started);
        std::printf("failed: the game did not start\n");
        return 1;
    }
    int status = 0;
    try {
        play(driver, script);
    } catch (const Failure& failure) {
        std::printf("failed: %s\n", failure.what.c_str());
        status = 1;
    } catch (const std::exception& error) {
        std::printf("failed: bad command: %s\n", error.what());
        status = 2;
    }
    endGame(driver, SDL_APP_FAILURE);
#ifdef __SANITIZE_ADDRESS__
    // The game keeps its sockets and state for the whole run: look for leaks
    // while the program-wide objects still hold them, not after they are gone.
    __lsan_do_leak_check();
#endif
    return status;
}
