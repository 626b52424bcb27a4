#pragma once
// A match server in-process on loopback and clients that talk to it with
// real datagrams, for tests of the server and of the protocol.

#include "server/ServerSystems.hpp"
#include "support/game.hpp"

#include <gtest/gtest.h>
#include <SDL3_net/SDL_net.h>

#include <cstring>
#include <optional>
#include <string>

namespace testsupport {

// Loads a fixture level into Ctx as start-up would, without the window.
inline void loadFixtureLevel(const LevelFixture& level)
{
    writeLevel(level);
    Ctx::ldtk.loadFromFile("res/tarvok.ldtk");
    Ctx::mainLevel = &Ctx::ldtk.getWorld().allLevels()[0];
}

// The files start-up reads, without images or sounds.
inline void writeMinimalResources(const LevelFixture& level)
{
    writeLevel(level);
    writeText("res/guns.json", R"([{"timeBetweenFires": 100, "type": 2, "accuracy": 0.01, "bulletSpeed": 400,
        "srcx": 32, "burst": 1, "fireSound": "", "ammo": 1000, "damage": 30}])");
    writeText("res/audio.json", "{}");
    writeText("res/ip.txt", "127.0.0.1\n");
}

inline NET_Address* resolved(const std::string& host)
{
    NET_Address* address = NET_ResolveHostname(host.c_str());
    NET_WaitUntilResolved(address, 2000);
    return address;
}

// Waits a little for a datagram to arrive on the socket.
inline void waitForInput(NET_DatagramSocket* socket, int milliseconds = 500)
{
    void* sockets[] = {socket};
    NET_WaitUntilInputAvailable(sockets, 1, milliseconds);
}

inline ClientToServer input(float x, float y, bool fire = false, bool pickup = false, float hor = 0, float var = 0)
{
    ClientToServer record;
    std::memset(&record, 0, sizeof record);
    record.x = x;
    record.y = y;
    record.hor = hor;
    record.var = var;
    record.fire = fire;
    record.pickup = pickup;
    record.id = 7;
    return record;
}

// A client bound to one loopback address, at the port answers go to.
struct LoopbackClient {
    NET_Address* address = nullptr;
    NET_Address* server = nullptr;
    NET_DatagramSocket* socket = nullptr;

    void sendBytes(const void* bytes, int length, int port = Ctx::SERVER_PORT) const
    {
        NET_SendDatagram(socket, server, static_cast<Uint16>(port), bytes, length);
    }
    void send(const ClientToServer& record) const { sendBytes(&record, sizeof record); }
    void sendSnapshot(const ServerToClient& snapshot, int port) const { sendBytes(&snapshot, sizeof snapshot, port); }

    // The next datagram, if one comes within a short wait.
    std::optional<std::string> receive(int milliseconds = 0) const
    {
        if (milliseconds > 0)
            waitForInput(socket, milliseconds);
        NET_Datagram* datagram = nullptr;
        if (!NET_ReceiveDatagram(socket, &datagram) || !datagram)
            return std::nullopt;
        std::string bytes(reinterpret_cast<const char*>(datagram->buf), datagram->buflen);
        NET_DestroyDatagram(datagram);
        return bytes;
    }
};

inline LoopbackClient openClient(const std::string& host, int port = Ctx::PORT)
{
    NET_Init();
    LoopbackClient client;
    client.address = resolved(host);
    client.server = resolved("127.0.0.1");
    client.socket = NET_CreateDatagramSocket(client.address, static_cast<Uint16>(port), 0);
    EXPECT_NE(client.socket, nullptr) << SDL_GetError();
    return client;
}

// The match server as the S key makes it, on loopback.
struct LoopbackServer {
    flecs::entity entity;

    flecs::entity playerOf(const std::string& host) const
    {
        NET_Address* address = resolved(host);
        const Server* server = entity.get<Server>();
        auto found = server->clients.find(address);
        NET_UnrefAddress(address);
        return found == server->clients.end() ? flecs::entity::null() : found->second;
    }
};

inline LoopbackServer startLoopbackServer()
{
    NET_Init();
    LoopbackServer server;
    server.entity = SERVER.entity();
    NET_DatagramSocket* socket = NET_CreateDatagramSocket(nullptr, static_cast<Uint16>(Ctx::SERVER_PORT), 0);
    EXPECT_NE(socket, nullptr) << SDL_GetError();
    server.entity.set(Server{socket, {}});
    serverSystems();
    IamServer = true;
    return server;
}

inline ServerToClient asSnapshot(const std::string& bytes)
{
    ServerToClient snapshot;
    EXPECT_EQ(bytes.size(), sizeof snapshot);
    std::memcpy(static_cast<void*>(&snapshot), bytes.data(), std::min(bytes.size(), sizeof snapshot));
    return snapshot;
}

// Steps both worlds, as a hosting copy's frame does, until the client has
// an answer; a few hundred steps at most.
inline std::optional<ServerToClient> stepUntilAnswer(const LoopbackClient& client, float dt = 1.0f / 60)
{
    for (int step = 0; step < 300; step++) {
        Ctx::world.progress(dt);
        SERVER.progress(dt);
        if (auto bytes = client.receive(step == 0 ? 0 : 5))
            return asSnapshot(*bytes);
    }
    return std::nullopt;
}

inline const PlayerPacket* ownPacket(const ServerToClient& snapshot)
{
    for (int i = 0; i < snapshot.playersSize && i < 8; i++)
        if (snapshot.players[i].isme)
            return &snapshot.players[i];
    return nullptr;
}

}  // namespace testsupport
