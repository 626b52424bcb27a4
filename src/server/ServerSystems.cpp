#include "server/ServerSystems.hpp"

#include "utils.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MAX_PLAYER_PACKETS = 8;
constexpr int MAX_BULLET_PACKETS = 255;
constexpr float EMPTY_WEAPON_TIME_BETWEEN_FIRES = 800;
constexpr double DEGREES_PER_RADIAN = 57.29577951308232;
constexpr double RADIANS_PER_DEGREE = 0.017453292519943295;
// Far above what a full match sends in one of the host's frames: eight
// copies with four gamepads each send 32 inputs a frame of theirs, and a few
// of their frames may fall in one of the host's.
constexpr int MAX_INPUTS_PER_STEP = 512;

SDL_Color bulletColour(WeaponType type)
{
    switch (type) {
    case WeaponType::None:
        return {0, 0, 0, 255};
    case WeaponType::Ice:
        return {0, 255, 255, 255};
    case WeaponType::Fire:
        return {255, 0, 0, 255};
    }
    return {255, 255, 255, 255};  // a kind the table made up
}

// Within the played level's rectangle, which its ground grid covers; a
// position that is no number is outside.
bool isInsideLevel(const Position& position)
{
    const ldtk::Layer& ground = Ctx::mainLevel->getLayer("Ground");
    const float width = static_cast<float>(ground.getGridSize().x * ground.getCellSize());
    const float height = static_cast<float>(ground.getGridSize().y * ground.getCellSize());
    return position.x >= 0 && position.x <= width && position.y >= 0 && position.y <= height;
}

// A fresh random factor between -1 and 1.
double spread()
{
    return std::rand() / 2147483647.0 * 2 - 1;
}

void fireBullet(flecs::entity firer, const Position& position, const Weapon& weapon, double mainAngle)
{
    const auto angle = static_cast<float>(mainAngle + spread() * weapon.accuracy);
    SERVER.entity()
        .set(Bullet{angle, weapon.bulletSpeed, firer, weapon.damage})
        .set(position)
        .set(BoxCollider{3, 3})
        .add<Wallhater>()
        .set(RenderBox{3, 3, bulletColour(weapon.type)});
}

// The player of a sender, made on its first datagram. The key keeps a
// reference of its own to the address, so the datagram can be released.
flecs::entity playerOf(Server& server, NET_Address* sender)
{
    auto found = server.clients.find(sender);
    if (found != server.clients.end())
        return found->second;
    std::fputs("Adding Player", stdout);
    std::fflush(stdout);
    flecs::entity player = SERVER.entity();
    player.set(Position{0, 0})
        .set(BoxCollider{16, 16})
        .add<PlayerHealth>()
        .set(ServerWeaponTimeTracker{0})
        .set(Weapon{})
        .set(ServerPlayerController{false, false, 0, 0, false, 0});
    server.clients.emplace(NET_RefAddress(sender), player);
    return player;
}

void appendPlayerPacket(ServerToClient& answer, flecs::entity own, flecs::entity pentity, PlayerHealth& health,
                        Position& position, ServerPlayerController& controller, Weapon& weapon)
{
    if (answer.playersSize >= MAX_PLAYER_PACKETS)
        return;
#ifndef TARVOK_DEBUG_REVISION
    // Dead players wait at a spawn point until their client's next input.
    if (health.health <= 0)
        position = getSpawnPos();
#endif
    PlayerPacket& packet = answer.players[answer.playersSize++];
    packet.x = position.x;
    packet.y = position.y;
    packet.hor = controller.hor;
    packet.ver = controller.var;
    packet.facingRight = controller.facingRight;
    packet.isme = pentity == own;
    packet.weaponSrcX = weapon.srcx;
    packet.health = health.health;
}

void appendBulletPacket(ServerToClient& answer, const Position& position)
{
    if (answer.bulletsSize >= MAX_BULLET_PACKETS)
        return;
    answer.bullets[answer.bulletsSize++] = {position.x, position.y};
}

// The sender always finds its own packet: while it is still to come, the
// others leave it the last slot. A player made in this step joins the
// queries only when the step ends; its packet is then made of what this
// input has just set on a new player.
void answer(Server& server, const NET_Datagram& datagram, flecs::entity own, Position position,
            ServerPlayerController controller)
{
    ServerToClient snapshot;
    std::memset(static_cast<void*>(&snapshot), 0, sizeof snapshot);  // no stack bytes on the wire
    bool ownToCome = true;
    auto players = SERVER.query<PlayerHealth, Position, ServerPlayerController, Weapon>();
    players.each([&](flecs::entity pentity, PlayerHealth& health, Position& at, ServerPlayerController& controls,
                     Weapon& weapon) {
        if (pentity == own)
            ownToCome = false;
        else if (ownToCome && snapshot.playersSize >= MAX_PLAYER_PACKETS - 1)
            return;
        appendPlayerPacket(snapshot, own, pentity, health, at, controls, weapon);
    });
    players.destruct();
    if (ownToCome) {
        PlayerHealth health;
        Weapon weapon;
        appendPlayerPacket(snapshot, own, own, health, position, controller, weapon);
    }
    auto bullets = SERVER.query<Bullet, Position>();
    bullets.each([&](flecs::entity, Bullet&, Position& at) { appendBulletPacket(snapshot, at); });
    bullets.destruct();
    NET_SendDatagram(server.socket, datagram.addr, static_cast<Uint16>(Ctx::PORT), &snapshot, sizeof snapshot);
}

// An input is the first 24 bytes of a datagram; a shorter one, or one whose
// flags are no bools, is dropped unread. So is one whose position or aim is
// no number, which would reach every snapshot.
bool isInput(const NET_Datagram& datagram)
{
    return datagram.buflen >= static_cast<int>(sizeof(ClientToServer)) &&
           holdsBools(datagram.buf, {offsetof(ClientToServer, facingRight), offsetof(ClientToServer, fire),
                                     offsetof(ClientToServer, pickup)}) &&
           holdsFiniteFloats(datagram.buf, {offsetof(ClientToServer, x), offsetof(ClientToServer, y),
                                            offsetof(ClientToServer, hor), offsetof(ClientToServer, var)});
}

void handleInput(Server& server, const NET_Datagram& datagram)
{
    ClientToServer input;
    std::memcpy(&input, datagram.buf, sizeof input);
    flecs::entity player = playerOf(server, datagram.addr);
    const Position position{input.x, input.y};
    const ServerPlayerController controller{input.fire, input.pickup, input.hor, input.var, input.facingRight, input.id};
    player.set(position);
    player.set(controller);
    player.set(ServerInputTimeTracker{server.clock});
    answer(server, datagram, player, position, controller);
#ifdef TARVOK_DEBUG_REVISION
    if (player.has<PlayerHealth>())
        player.set(PlayerHealth{100});
#else
    if (player.has<PlayerHealth>() && player.get<PlayerHealth>()->health <= 0)
        player.set(PlayerHealth{100});
#endif
}

void applyBulletHit(flecs::entity bulletEntity, Bullet& bullet, Position& bulletPosition, BoxCollider& bulletCollider,
                    flecs::entity player, Position& playerPosition, BoxCollider& playerCollider,
                    PlayerHealth& health)
{
    if (bullet.firer.id() == player.id())
        return;
    if (!isTouching(playerPosition, playerCollider, bulletPosition, bulletCollider))
        return;
    bulletEntity.destruct();
    health.health -= bullet.damage;
#ifdef TARVOK_DEBUG_REVISION
    if (health.health <= 0) {
        if (bullet.firer.is_alive() && bullet.firer.has<PlayerHealth>())
            bullet.firer.set(PlayerHealth{100});
        playerPosition = getSpawnPos();
    }
#endif
}

// At most MAX_INPUTS_PER_STEP datagrams a step, so that a flood cannot keep
// the hosting copy's frame from ending; the rest wait for the next step.
void takeInputs(Server& server)
{
    for (int taken = 0; taken < MAX_INPUTS_PER_STEP; taken++) {
        NET_Datagram* datagram = nullptr;
        if (!NET_ReceiveDatagram(server.socket, &datagram) || !datagram)
            return;
        if (isInput(*datagram))
            handleInput(server, *datagram);
        NET_DestroyDatagram(datagram);
    }
}

// A player whose copy has gone quiet leaves with its entry, so that it
// neither fires on nor holds a place in the answers; its bullets fly on. A
// player made in this step has no input time yet and stays.
void removeSilentPlayers(Server& server)
{
    for (auto client = server.clients.begin(); client != server.clients.end();) {
        const auto* heard = client->second.get<ServerInputTimeTracker>();
        if (!heard || server.clock - heard->input < Ctx::SILENCE_BEFORE_LEAVING) {
            ++client;
            continue;
        }
        client->second.destruct();
        NET_UnrefAddress(client->first);
        client = server.clients.erase(client);
    }
}

}  // namespace

void fireWeaponSystem(flecs::entity entity, ServerPlayerController& controller, ServerWeaponTimeTracker& tracker,
                      Position& position, Weapon& weapon)
{
    double mainAngle = std::atan2(static_cast<double>(controller.var), static_cast<double>(controller.hor));
    if (weapon.type == WeaponType::Ice) {
        const double degrees = mainAngle * DEGREES_PER_RADIAN;
        mainAngle = snapDegress(static_cast<float>(degrees), 8) * RADIANS_PER_DEGREE;
    }
    if (!controller.fire)
        return;
    if (!(static_cast<float>(SDL_GetTicks()) > tracker.weapon + weapon.timeBetweenFires))
        return;
    if (weapon.ammo > 0) {
        for (int shot = 0; shot < weapon.burst; shot++) {
            weapon.ammo--;
            fireBullet(entity, position, weapon, mainAngle);
        }
    } else {
        weapon.timeBetweenFires = EMPTY_WEAPON_TIME_BETWEEN_FIRES;
    }
    tracker.weapon = static_cast<float>(SDL_GetTicks());
}

// An empty weapon table has nothing to hand out: the player keeps its weapon.
void pickupWeaponSystem(flecs::entity, ServerPlayerController& controller, Position&, Weapon& weapon)
{
    if (!controller.pickup || Ctx::guns.empty())
        return;
    weapon = Ctx::guns[static_cast<size_t>(std::rand()) % Ctx::guns.size()];
}

// The inputs are taken before the silent are looked for, so that inputs
// that waited in the socket through a long frame of the host still count.
void receiveInputSystem(flecs::entity, Server& server)
{
    server.clock += SERVER.delta_time();
    takeInputs(server);
    removeSilentPlayers(server);
}

void moveBulletSystem(flecs::entity, Bullet& bullet, Position& position)
{
    if (!bullet.headed) {
        bullet.stepX = bullet.speed * std::cos(static_cast<double>(bullet.angle));
        bullet.stepY = bullet.speed * std::sin(static_cast<double>(bullet.angle));
        bullet.headed = true;
    }
    const double dt = Ctx::world.delta_time();
    position.x = static_cast<float>(position.x + dt * bullet.stepX);
    position.y = static_cast<float>(position.y + dt * bullet.stepY);
}

// A bullet that leaves the level goes as one that hits a wall: out there it
// would fly on for the rest of the match.
void destroyOnWallSystem(flecs::entity entity, Position& position, Wallhater, BoxCollider& collider)
{
    if (!isInsideLevel(position) || isTouchingTile(position, collider).exists)
        entity.destruct();
}

void disarmDeadPlayerSystem(flecs::entity, PlayerHealth& health, Weapon& weapon)
{
    if (health.health <= 0)
        weapon.type = WeaponType::None;
}

void bulletHitSystem(flecs::entity entity, PlayerHealth& health, Position& position, BoxCollider& collider)
{
    // Most bullets are nowhere near the player: those whose box surely misses
    // its box are passed over before anything else is read.
    SDL_FRect playerBox = boxOf(position, collider);
    bool quickTest = isOrdinaryBox(playerBox);
    auto bullets = SERVER.query_builder<Bullet, Position, BoxCollider>().build();
    // Inlined into the query's loop: this is the step's innermost work.
    const auto testBullet = [&](flecs::entity bulletEntity, Bullet& bullet, Position& bulletPosition,
                                BoxCollider& bulletCollider) __attribute__((always_inline)) {
        const SDL_FRect bulletBox = boxOf(bulletPosition, bulletCollider);
        if (quickTest && isOrdinaryBox(bulletBox) && liesBeside(playerBox, bulletBox))
            return;
        applyBulletHit(bulletEntity, bullet, bulletPosition, bulletCollider, entity, position, collider, health);
        playerBox = boxOf(position, collider);  // a hit may move the player
        quickTest = isOrdinaryBox(playerBox);
    };
    bullets.each(testBullet);
    bullets.destruct();
}

void serverSystems()
{
    SERVER.system<ServerPlayerController, ServerWeaponTimeTracker, Position, Weapon>().each(fireWeaponSystem);
    SERVER.system<ServerPlayerController, Position, Weapon>().each(pickupWeaponSystem);
    SERVER.system<Server>().each(receiveInputSystem);
    SERVER.system<Bullet, Position>().each(moveBulletSystem);
    SERVER.system<Position, Wallhater, BoxCollider>().each(destroyOnWallSystem);
    SERVER.system<PlayerHealth, Weapon>().each(disarmDeadPlayerSystem);
    SERVER.system<PlayerHealth, Position, BoxCollider>().each(bulletHitSystem);
}
