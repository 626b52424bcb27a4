#pragma once
// The frame driven in-process on SDL's dummy video driver, whose software
// renderer draws into the window surface: after a frame has been presented,
// SDL_RenderReadPixels reads back exactly the picture that frame drew. The
// logical view and the dummy window are both 1920 by 1080, so a logical
// point is a window pixel.
//
// The fixture images are plain colour blocks, so a pixel tells which picture
// (and which half of it) was drawn there.

#include "support/game.hpp"
#include "support/net.hpp"

#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>

namespace frametest {

using namespace testsupport;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline constexpr Rgb BACKGROUND{20, 20, 20};
inline constexpr Rgb GROUND{0, 200, 0};         // left half of the one tile picture
inline constexpr Rgb GROUND_RIGHT{0, 100, 0};   // its right half
inline constexpr Rgb BODY_LEFT{0, 0, 255};      // left half of the player frame
inline constexpr Rgb BODY_RIGHT{255, 255, 0};   // right half of the player frame
inline constexpr Rgb WEAPON_STRIPE{255, 0, 255};  // two left columns of the weapon frame
inline constexpr Rgb LADDER{0, 255, 255};
inline constexpr Rgb BULLET{255, 0, 0};

// The weapon frame of the fixture sheet: transparent but for its stripe.
inline constexpr float STRIPED_WEAPON_SRCX = 16;

struct Block {
    SDL_Rect area;
    Rgb colour;
};

inline void writePng(const std::string& path, int width, int height, std::initializer_list<Block> blocks)
{
    SDL_Surface* surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_ClearSurface(surface, 0, 0, 0, 0);
    for (const Block& block : blocks)
        SDL_FillSurfaceRect(surface, &block.area,
                            SDL_MapSurfaceRGBA(surface, static_cast<Uint8>(block.colour.r),
                                               static_cast<Uint8>(block.colour.g),
                                               static_cast<Uint8>(block.colour.b), 255));
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_TRUE(IMG_SavePNG(surface, path.c_str())) << SDL_GetError();
    SDL_DestroySurface(surface);
}

// Everything start-up reads: the level, an empty sound table, a one-weapon
// table, the loopback address and the three images.
inline void writeFrameResources(const LevelFixture& level)
{
    writeMinimalResources(level);
    writePng("res/main-tileset.png", 16, 16, {{{0, 0, 8, 16}, GROUND}, {{8, 0, 8, 16}, GROUND_RIGHT}});
    writePng("res/entity.png", 128, 96,
             {{{0, 0, 8, 16}, BODY_LEFT},
              {{8, 0, 8, 16}, BODY_RIGHT},
              {{16, 0, 2, 16}, WEAPON_STRIPE},
              {{96, 0, 32, 16}, LADDER}});
    writePng("res/light.png", 8, 8, {{{0, 0, 8, 8}, {255, 255, 255}}});
}

// Starts the game on the headless drivers in a fresh working directory,
// with the level's project, or the project text when one is given. SDL
// reads its environment once, so the drivers are chosen before any SDL
// call, the fixture images included.
inline void startFrameGame(const LevelFixture& level, const std::string& projectJson = "")
{
    useHeadlessDrivers();
    enterWorkdir(false);
    writeFrameResources(level);
    if (!projectJson.empty())
        writeText("res/tarvok.ldtk", projectJson);
    ASSERT_EQ(startGame(), SDL_APP_CONTINUE);
    ASSERT_NE(Ctx::socket, nullptr) << SDL_GetError();
}

// An empty 40 by 20 level with its spawn in the air.
inline LevelFixture openLevel()
{
    LevelFixture level;
    level.rows.assign(20, std::string(40, '.'));
    level.entities = {{"Spawn", 64, 16}};
    return level;
}

inline Rgb pixelAt(int x, int y)
{
    const SDL_Rect one = {x, y, 1, 1};
    SDL_Surface* read = SDL_RenderReadPixels(Ctx::renderer, &one);
    EXPECT_NE(read, nullptr) << SDL_GetError();
    if (!read)
        return {-1, -1, -1};
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_ReadSurfacePixel(read, 0, 0, &r, &g, &b, &a);
    SDL_DestroySurface(read);
    return {r, g, b};
}

inline SDL_AppResult frame()
{
    return SDL_AppIterate(nullptr);
}

// Sends raw bytes to the client port as the server does, from 127.0.0.1 port
// 6970 (a POSIX socket, so that an empty datagram can be sent too), and waits
// a little for them to reach the game's socket.
inline void sendToClientPort(const void* bytes, size_t length, uint16_t fromPort = Ctx::SERVER_PORT,
                             const char* fromHost = "127.0.0.1")
{
    NET_WaitUntilResolved(Ctx::address, 2000);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(fromPort);
    inet_pton(AF_INET, fromHost, &from.sin_addr);
    ASSERT_EQ(bind(sender, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(Ctx::PORT));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const ssize_t sent = sendto(sender, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    close(sender);
    ASSERT_EQ(sent, static_cast<ssize_t>(length));
    waitForInput(Ctx::socket, 300);
}

inline void sendSnapshot(const ServerToClient& snapshot)
{
    sendToClientPort(&snapshot, sizeof snapshot);
}

inline bool sameSnapshot(const ServerToClient& a, const ServerToClient& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A snapshot with all its bytes defined, so two compare by their bytes.
inline ServerToClient emptySnapshot()
{
    ServerToClient snapshot;
    std::memset(static_cast<void*>(&snapshot), 0, sizeof snapshot);
    return snapshot;
}

inline PlayerPacket playerPacket(float x, float y, bool facingRight = true, bool isme = false, float health = 100)
{
    PlayerPacket packet;
    std::memset(static_cast<void*>(&packet), 0, sizeof packet);
    packet.x = x;
    packet.y = y;
    packet.facingRight = facingRight;
    packet.isme = isme;
    packet.weaponSrcX = STRIPED_WEAPON_SRCX;
    packet.health = health;
    return packet;
}

// A local player as far as the frame looks at one; no gamepad.
inline flecs::entity localPlayer(float x, float y)
{
    return Ctx::world.entity()
        .set(PlayerController{.gamepad = nullptr, .angle = 0})
        .set(Position{x, y})
        .set(PlayerHealth{});
}

}  // namespace frametest
