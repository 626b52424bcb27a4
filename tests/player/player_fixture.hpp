#pragma once
// What the player and physics tests share: a small level loaded straight into
// Ctx, local players made as an added gamepad makes them and driven by
// virtual gamepads, fixed time steps of the client world, a sound whose plays
// can be counted, and a socket on the server port that catches the input the
// players send.

#include "support/game.hpp"

#include "../../lib/mixer/src/mixer_internal.h"
#include "main.hpp"
#include "systems.hpp"

#include <SDL3_net/SDL_net.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace playertest {

using namespace testsupport;

inline constexpr float STEP = 0.02f;  // seconds
inline constexpr float FLOOR_TOP = 160;
// Where the physics leaves a 16 by 16 box standing on the floor.
inline constexpr float ON_FLOOR = FLOOR_TOP - 8 - 0.001f;
// A spot on the floor well away from the walls.
inline constexpr float FLOOR_X = 200;

// 16 by 12 cells: a ceiling (row 0), a wall in column 5 (x 80..96, y 32..112),
// a wall in column 3 (x 48..64, y 112..144) and the floor (row 10, top at 160).
// For the whole game: a spawn on the floor at x 200 and a ladder from y 64 down
// to the floor around it.
inline LevelFixture testRoom()
{
    LevelFixture level;
    level.rows = {
        "################",  //
        "................",  //
        ".....#..........",  //
        ".....#..........",  //
        ".....#..........",  //
        ".....#..........",  //
        ".....#..........",  //
        "...#............",  //
        "...#............",  //
        "................",  //
        "################",  //
        "................",  //
    };
    level.entities = {{"Spawn", 192, 144}, {"Ladder", 192, 64, 16, 96}};
    return level;
}

// The level of the working directory, loaded as start-up loads it.
inline void loadTestRoom()
{
    writeLevel(testRoom());
    Ctx::ldtk.loadFromFile(LEVEL_FILE);
    Ctx::STARTING_LEVEL = 0;
    Ctx::mainLevel = &Ctx::ldtk.getWorld().allLevels()[0];
}

// Makes the next steps of Ctx::world last `dt` seconds (0 included).
inline void setStepTime(float dt)
{
    Ctx::world.set_time_scale(dt > 0 ? 1.0f : 0.0f);
    Ctx::world.progress(dt > 0 ? dt : 1.0f);
}

// One frame of the client world: the gamepads' new values, then a step.
inline void step()
{
    SDL_UpdateJoysticks();
    Ctx::world.progress(STEP);
}

// A local player with the components that an added gamepad gives it.
inline flecs::entity makePlayer(const VirtualGamepad& pad, Position position)
{
    flecs::entity player = Ctx::world.entity();
    player.set(position);
    player.set(Velocity{0, 0}).set(BoxCollider{16, 16});
    player.set(PlayerController{SDL_OpenGamepad(pad.id), false, false, 0, 0, 0});
    player.set(Weapon{}).add<PlayerHealth>().set(Light{200});
    return player;
}

// Puts a player at a position, at rest, with no jump going on and the jump
// button counted as released before this step.
inline void placePlayer(flecs::entity player, Position position, Velocity velocity = {0, 0})
{
    player.set(position).set(velocity);
    PlayerController controller = *player.get<PlayerController>();
    controller.jumping = false;
    controller.jumpDownLastFrame = false;
    controller.startY = 0;
    player.set(controller);
}

// Every stick centred, both triggers released and no button held.
inline void releaseAll(const VirtualGamepad& pad)
{
    for (auto axis : {SDL_GAMEPAD_AXIS_LEFTX, SDL_GAMEPAD_AXIS_LEFTY, SDL_GAMEPAD_AXIS_RIGHTX, SDL_GAMEPAD_AXIS_RIGHTY})
        pad.axis(axis, 0);
    pad.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, false);
    pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, false);
    for (int button = 0; button < SDL_GAMEPAD_BUTTON_COUNT; button++)
        pad.button(static_cast<SDL_GamepadButton>(button), false);
}

// A silent 8-bit mono WAV file, long enough to be still playing when a test
// looks at the mixer.
inline void writeSilentWav(const std::string& path, int seconds = 5)
{
    const Uint32 rate = 8000;
    const Uint32 size = rate * static_cast<Uint32>(seconds);
    std::string wav = "RIFF";
    auto put32 = [&wav](Uint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&wav](Uint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    put32(36 + size);
    wav += "WAVEfmt ";
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(rate);
    put32(rate);  // bytes per second
    put16(1);     // bytes per frame
    put16(8);     // bits per sample
    wav += "data";
    put32(size);
    wav.append(size, static_cast<char>(128));
    writeText(path, wav);
}

// A mixer on the dummy audio device with a loaded "jump" sound.
inline void loadJumpSound()
{
    ASSERT_TRUE(MIX_Init()) << SDL_GetError();
    Ctx::mixer = MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
    ASSERT_NE(Ctx::mixer, nullptr) << SDL_GetError();
    writeSilentWav("res/jump.wav");
    Ctx::audioTable["jump"] = MIX_LoadAudio(Ctx::mixer, "res/jump.wav", false);
    ASSERT_NE(Ctx::audioTable["jump"], nullptr) << SDL_GetError();
}

// Sounds playing on the game's mixer.
inline int soundsPlaying()
{
    return MIX_Internal_LiveVoices(Ctx::mixer);
}

// A socket on the server port of this machine's loopback, catching what the
// game's client socket sends there.
struct InputCatcher {
    NET_DatagramSocket* socket = nullptr;
};

// Opens the game's client socket and points it at the catcher, as start-up
// would with a server address of 127.0.0.1.
inline InputCatcher catchInputs()
{
    InputCatcher catcher;
    EXPECT_TRUE(NET_Init()) << SDL_GetError();
    catcher.socket = NET_CreateDatagramSocket(nullptr, Ctx::SERVER_PORT, 0);
    EXPECT_NE(catcher.socket, nullptr) << SDL_GetError();
    if (!Ctx::socket)
        Ctx::socket = NET_CreateDatagramSocket(nullptr, Ctx::PORT, 0);
    EXPECT_NE(Ctx::socket, nullptr) << SDL_GetError();
    if (!Ctx::address) {
        Ctx::address = NET_ResolveHostname("127.0.0.1");
        EXPECT_EQ(NET_WaitUntilResolved(Ctx::address, 1000), NET_SUCCESS) << SDL_GetError();
    }
    return catcher;
}

// The next datagram that reached the catcher, waiting a few hundred ms at
// most; nothing when none came.
inline std::optional<std::vector<Uint8>> nextDatagram(const InputCatcher& catcher, int waitMs = 300)
{
    const Uint64 giveUp = SDL_GetTicks() + static_cast<Uint64>(waitMs);
    do {
        NET_Datagram* datagram = nullptr;
        if (!NET_ReceiveDatagram(catcher.socket, &datagram))
            return std::nullopt;
        if (datagram) {
            std::vector<Uint8> bytes(datagram->buf, datagram->buf + datagram->buflen);
            NET_DestroyDatagram(datagram);
            return bytes;
        }
        SDL_Delay(1);
    } while (SDL_GetTicks() < giveUp);
    return std::nullopt;
}

// The inputs sent since the last call: exactly `count` datagrams of exactly
// the record's size, and nothing more waiting after them.
inline std::vector<ClientToServer> receiveInputs(const InputCatcher& catcher, size_t count)
{
    std::vector<ClientToServer> inputs;
    while (inputs.size() < count) {
        const auto bytes = nextDatagram(catcher);
        if (!bytes) {
            ADD_FAILURE() << "only " << inputs.size() << " of " << count << " input datagrams arrived";
            return inputs;
        }
        EXPECT_EQ(bytes->size(), sizeof(ClientToServer));
        ClientToServer input{};
        std::memcpy(&input, bytes->data(), std::min(bytes->size(), sizeof input));
        inputs.push_back(input);
    }
    EXPECT_FALSE(nextDatagram(catcher, 0).has_value()) << "more input datagrams than " << count;
    return inputs;
}

// A working directory with the test level loaded, headless SDL with
// gamepads, and the client world's systems registered as start-up does.
inline void startWithoutWindow()
{
    useHeadlessDrivers();
    enterWorkdir(false);
    loadTestRoom();
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    loadSystems();
}

}  // namespace playertest
