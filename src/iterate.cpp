#include "iterate.hpp"

#include "main.hpp"
#include "systems.hpp"
#include "utils.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

struct PlayerBounds {
    float minX = 0;
    float maxX = 0;
    float minY = 0;
    float maxY = 0;
};

PlayerBounds localPlayerBounds()
{
    PlayerBounds bounds;
    bool first = true;
    auto players = Ctx::world.query<PlayerController, Position>();
    players.each([&](flecs::entity, PlayerController&, Position& position) {
        if (first) {
            bounds.minX = bounds.maxX = position.x;
            bounds.minY = bounds.maxY = position.y;
        }
        first = false;
        if (bounds.minX > position.x)
            bounds.minX = position.x;
        else if (position.x > bounds.maxX)
            bounds.maxX = position.x;
        if (bounds.minY > position.y)
            bounds.minY = position.y;
        else if (position.y > bounds.maxY)
            bounds.maxY = position.y;
    });
    players.destruct();
    return bounds;
}

// The camera heads for the middle of the local players and zooms out as
// they spread.
void aimCamera()
{
    const PlayerBounds bounds = localPlayerBounds();
    const float spread = std::max(bounds.maxX - bounds.minX, bounds.maxY - bounds.minY);
    Ctx::targetCamera.x = (bounds.minX + bounds.maxX) / 2;
    Ctx::targetCamera.y = (bounds.minY + bounds.maxY) / 2;
    Ctx::targetCamera.zoom = static_cast<float>(2.7 - spread / 700.0);
}

void easeCamera(float dt)
{
    Ctx::camera.x = Ctx::camera.x + ((Ctx::targetCamera.x - Ctx::camera.x) * dt) * 10;
    Ctx::camera.y = Ctx::camera.y + ((Ctx::targetCamera.y - Ctx::camera.y) * dt) * 10;
    Ctx::camera.zoom = Ctx::camera.zoom + ((Ctx::targetCamera.zoom - Ctx::camera.zoom) * dt) * 10;
}

void drawBullet(const BulletPacket& bullet)
{
    const float zoom = Ctx::camera.zoom;
    SDL_SetRenderDrawColor(Ctx::renderer, 255, 0, 0, 255);
    const SDL_FPoint p = getRenderPoint({bullet.x - 1.5f, bullet.y - 1.5f});
    const SDL_FRect square = {p.x, p.y, 3 * zoom, 3 * zoom};
    SDL_RenderFillRect(Ctx::renderer, &square);
    // Bullet lights add up in the shadow filter from frame to frame.
    SDL_SetTextureBlendMode(Ctx::light, SDL_BLENDMODE_ADD);
    SDL_SetRenderTarget(Ctx::renderer, Ctx::shadowFilter);
    const SDL_FRect stamp = {p.x - 4, p.y - 4, 8, 8};
    SDL_RenderTexture(Ctx::renderer, Ctx::light, nullptr, &stamp);
    SDL_SetRenderTarget(Ctx::renderer, nullptr);
}

void reconcileOwnPacket(PlayerPacket& own)
{
    auto locals = Ctx::world.query<PlayerController, Position, PlayerHealth>();
    locals.each([&](flecs::entity, PlayerController&, Position& position, PlayerHealth& health) {
        reconcileLocalPlayer(own, position, health);
    });
    locals.destruct();
}

void drawPlayer(const PlayerPacket& player)
{
    const float zoom = Ctx::camera.zoom;
    const SDL_FPoint p = getRenderPoint({player.x - 8, player.y - 8});
    const SDL_FRect bodyFrame = {0, 0, 16, 16};
    const SDL_FRect body = {p.x, p.y, 16 * zoom, 16 * zoom};
    SDL_RenderTextureRotated(Ctx::renderer, Ctx::entityTexture, &bodyFrame, &body, 0, nullptr,
                             player.facingRight ? SDL_FLIP_NONE : SDL_FLIP_HORIZONTAL);
    const auto angle = static_cast<float>(std::atan2(static_cast<double>(player.ver), static_cast<double>(player.hor)) *
                                          57.29577951308232);
    const SDL_FRect weaponFrame = {player.weaponSrcX, 0, 16, 16};
    const SDL_FRect weapon = {p.x, p.y + 2, 16 * zoom, 16 * zoom};
    SDL_RenderTextureRotated(Ctx::renderer, Ctx::entityTexture, &weaponFrame, &weapon, angle, nullptr, SDL_FLIP_NONE);
}

// A packet the frame can use: flags that are bools and numbers that are
// finite. A host relays its players' inputs as they come, so one player's bad
// packet is skipped on its own and the rest of the match is drawn; a forged
// one could otherwise put the local players at NaN for good.
bool isUsable(const PlayerPacket& packet)
{
    const auto* bytes = reinterpret_cast<const Uint8*>(&packet);
    return holdsBools(bytes, {offsetof(PlayerPacket, facingRight), offsetof(PlayerPacket, isme)}) &&
           holdsFiniteFloats(bytes, {offsetof(PlayerPacket, x), offsetof(PlayerPacket, y), offsetof(PlayerPacket, hor),
                                     offsetof(PlayerPacket, ver), offsetof(PlayerPacket, weaponSrcX),
                                     offsetof(PlayerPacket, health)});
}

bool isUsable(const BulletPacket& packet)
{
    return std::isfinite(packet.x) && std::isfinite(packet.y);
}

void drawSnapshot()
{
    ServerToClient& snapshot = Ctx::serverToClient;
    for (int i = 0; i < snapshot.bulletsSize; i++)
        if (isUsable(snapshot.bullets[i]))
            drawBullet(snapshot.bullets[i]);
    for (int j = 0; j < snapshot.playersSize; j++) {
        PlayerPacket& player = snapshot.players[j];
        if (!isUsable(player))
            continue;
        if (player.isme)
            reconcileOwnPacket(player);
        drawPlayer(player);
    }
}

// Far more snapshots than a copy gets in one frame (one answer per input of
// each local player, a few per frame even when the host runs much faster),
// so a flood on the client port cannot keep the frame from ending; the rest
// wait for the next frame. The debug revision takes one a frame.
#ifdef TARVOK_DEBUG_REVISION
constexpr int MAX_SNAPSHOTS_PER_FRAME = 1;
#else
constexpr int MAX_SNAPSHOTS_PER_FRAME = 256;
#endif

// The last snapshot of the frame wins, whoever sent it: a host answers from
// whichever of its addresses the system picks. Anything that is not a whole
// snapshot is dropped, so the counts never reach past the record's arrays;
// its packets are judged one by one as they are drawn.
void receiveSnapshots()
{
    if (!Ctx::socket)
        return;
    for (int taken = 0; taken < MAX_SNAPSHOTS_PER_FRAME; taken++) {
        NET_Datagram* datagram = nullptr;
        if (!NET_ReceiveDatagram(Ctx::socket, &datagram) || !datagram)
            return;
        if (isSnapshot(*datagram))
            std::memcpy(&Ctx::serverToClient, datagram->buf, sizeof(ServerToClient));
        NET_DestroyDatagram(datagram);
    }
}

// The time since the client world's last step began, capped.
float nextTimeStep()
{
    const Uint64 now = SDL_GetTicksNS();
    const Uint64 last = std::exchange(Ctx::lastStepTicksNS, now);
    if (last == 0)
        return Ctx::FIRST_TIME_STEP;
    const float measured = static_cast<float>(now - last) / static_cast<float>(SDL_NS_PER_SECOND);
    return std::min(measured, Ctx::MAX_TIME_STEP);
}

}  // namespace

bool isSnapshot(const NET_Datagram& datagram)
{
    if (datagram.buflen != static_cast<int>(sizeof(ServerToClient)))
        return false;
    int playersSize = 0;
    int bulletsSize = 0;
    std::memcpy(&playersSize, datagram.buf + offsetof(ServerToClient, playersSize), sizeof playersSize);
    std::memcpy(&bulletsSize, datagram.buf + offsetof(ServerToClient, bulletsSize), sizeof bulletsSize);
    return playersSize <= 8 && bulletsSize <= 256;
}

void reconcileLocalPlayer(PlayerPacket& own, Position& position, PlayerHealth& health)
{
#ifdef TARVOK_DEBUG_REVISION
    if (health.health > 0) {
        own.x = position.x;
        own.y = position.y;
        health.health = own.health;
    }
#else
    if (own.health > 0) {
        own.x = position.x;
        own.y = position.y;
        health.health = own.health;
    } else {
        position.x = own.x;
        position.y = own.y;
    }
#endif
}

void renderGroundLayer()
{
    const ldtk::Layer* ground = nullptr;
    readingFile(LEVEL_FILE, [&] { ground = &Ctx::ldtk.getWorld().allLevels()[Ctx::STARTING_LEVEL].getLayer("Ground"); });
    const float side = 1 + Ctx::camera.zoom * Ctx::TILE_SIZE;
    for (const ldtk::Tile& tile : ground->allTiles()) {
        const ldtk::IntPoint world = tile.getWorldPosition();
        const ldtk::IntRect picture = tile.getTextureRect();
        const SDL_FPoint corner = viewPointOf(static_cast<float>(world.x), static_cast<float>(world.y));
        const SDL_FRect source = {static_cast<float>(picture.x), static_cast<float>(picture.y), Ctx::TILE_SIZE,
                                  Ctx::TILE_SIZE};
        const SDL_FRect destination = {corner.x, corner.y, side, side};
        SDL_RenderTexture(Ctx::renderer, Ctx::tileset, &source, &destination);
    }
}

extern "C" SDL_AppResult SDL_AppIterate(void*)
{
    try {
        SDL_SetRenderDrawColor(Ctx::renderer, 20, 20, 20, 255);
        SDL_RenderClear(Ctx::renderer);
        aimCamera();
        const float dt = Ctx::world.delta_time();
        renderGroundLayer();
        Ctx::world.progress(nextTimeStep());
        if (IamServer)
            SERVER.progress(0);
        drawSnapshot();
        receiveSnapshots();
        SDL_RenderPresent(Ctx::renderer);
        easeCamera(dt);
    } catch (const std::exception& error) {
        return failOn(error);
    }
    return SDL_APP_CONTINUE;
}
