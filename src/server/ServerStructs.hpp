#pragma once
// What the match protocol and the match server share with the rest of the
// game: the datagram records, the server's own components and the server
// world.
//
// The datagrams travel as the records' exact in-memory images (x86-64,
// little-endian, padding included), told apart by the port they arrive on.

#include <SDL3_net/SDL_net.h>
#include <flecs.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <map>

// One local player's position and controls in one client frame (24 bytes).
struct ClientToServer {
    float x;
    float y;
    float hor;  // raw right-stick x, the aim's horizontal component
    float var;  // raw right-stick y, the aim's vertical component
    bool facingRight;
    bool fire;
    bool pickup;
    int id;  // the sender's client identifier; the server keys players by address
};

// One player of a snapshot (28 bytes).
struct PlayerPacket {
    float x;
    float y;
    float hor;
    float ver;
    bool facingRight;
    bool isme = false;  // the packet of the snapshot receiver's own player
    float weaponSrcX;
    float health;  // 0 or less: dead
};

// One bullet of a snapshot (8 bytes).
struct BulletPacket {
    float x;
    float y;
};

// A snapshot of the match, always sent whole (2280 bytes).
struct ServerToClient {
    int playersSize = 0;
    PlayerPacket players[8];
    int bulletsSize = 0;
    BulletPacket bullets[256];
};

static_assert(sizeof(ClientToServer) == 24 && offsetof(ClientToServer, y) == 4 && offsetof(ClientToServer, hor) == 8 &&
              offsetof(ClientToServer, var) == 12 && offsetof(ClientToServer, facingRight) == 16 &&
              offsetof(ClientToServer, fire) == 17 && offsetof(ClientToServer, pickup) == 18 &&
              offsetof(ClientToServer, id) == 20);
static_assert(sizeof(PlayerPacket) == 28 && offsetof(PlayerPacket, y) == 4 && offsetof(PlayerPacket, hor) == 8 &&
              offsetof(PlayerPacket, ver) == 12 && offsetof(PlayerPacket, facingRight) == 16 &&
              offsetof(PlayerPacket, isme) == 17 && offsetof(PlayerPacket, weaponSrcX) == 20 &&
              offsetof(PlayerPacket, health) == 24);
static_assert(sizeof(BulletPacket) == 8 && offsetof(BulletPacket, y) == 4);
static_assert(sizeof(ServerToClient) == 2280 && offsetof(ServerToClient, players) == 4 &&
              offsetof(ServerToClient, bulletsSize) == 228 && offsetof(ServerToClient, bullets) == 232);

// A bool travels as one byte, 0 or 1: a record whose bool bytes hold
// anything else is malformed.
inline bool holdsBools(const Uint8* record, std::initializer_list<size_t> offsets)
{
    return std::all_of(offsets.begin(), offsets.end(), [record](size_t at) { return record[at] <= 1; });
}

// Whether the floats at these offsets are numbers: a record from the network
// may hold NaN or infinities, which no peer sends.
inline bool holdsFiniteFloats(const Uint8* record, std::initializer_list<size_t> offsets)
{
    return std::all_of(offsets.begin(), offsets.end(), [record](size_t at) {
        float value = 0;
        std::memcpy(&value, record + at, sizeof value);
        return std::isfinite(value);
    });
}

// Orders sender addresses by their value, so one sender is one key whichever
// address object the network layer hands back with its datagram.
struct AddressOrder {
    bool operator()(NET_Address* a, NET_Address* b) const { return NET_CompareAddresses(a, b) < 0; }
};

// The server entity: the match's socket and the player of each sender. Every
// address kept as a key holds a reference of its own (NET_RefAddress).
struct Server {
    NET_DatagramSocket* socket;
    std::map<NET_Address*, flecs::entity, AddressOrder> clients;
    double clock = 0;  // seconds of hosting, as the server's steps measured them
};

// A server-side player's latest controls, as its client last sent them.
struct ServerPlayerController {
    bool fire;
    bool pickup;
    float hor;
    float var;
    bool facingRight;
    int id;
};

// SDL_GetTicks time in ms of a player's last accepted trigger pull.
struct ServerWeaponTimeTracker {
    float weapon;
};

// The server's clock when a player's last input arrived.
struct ServerInputTimeTracker {
    double input;
};

// The match server's world, separate from the client world.
inline flecs::world SERVER;
// True once this copy hosts the match.
inline bool IamServer = false;
