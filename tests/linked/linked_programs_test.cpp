// The programs linked by hand from the main units' objects and the one
// utils object: each starts headless, prints no address line (the address is
// built in), sends its player's input to the built-in address and ends with
// success on quit; the debug revision's program plays by its own rules.

#include "struct.hpp"
#include "support/process.hpp"

#include <SDL3_net/SDL_net.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

struct LinkedProgram {
    const char* name;
    const char* path;
};

void PrintTo(const LinkedProgram& program, std::ostream* out)
{
    *out << program.name;
}

class LinkedFromObjects : public testing::TestWithParam<LinkedProgram> {};

// A copy of the game's res/ whose address file names another host: a
// program with the address built in must not read it.
fs::path workdirWithResources()
{
    std::string pattern = (fs::temp_directory_path() / "tarvok-linked-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    fs::copy(fs::path(TARVOK_SOURCE_DIR) / "res", dir / "res", fs::copy_options::recursive);
    std::ofstream(dir / "res" / "ip.txt") << "127.0.0.9\n";
    return dir;
}

// A linked program on SDL's headless drivers in DIR, with a virtual gamepad
// plugged in and the preload's further settings.
Child startWithGamepad(const char* program, const fs::path& dir,
                       std::vector<std::pair<std::string, std::string>> settings = {})
{
    settings.insert(settings.end(),
                    {{"SDL_VIDEO_DRIVER", "dummy"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"LD_PRELOAD", TARVOK_PAD_PRELOAD}});
    return spawn(program, settings, dir.string());
}

// Waits for one datagram on the socket; its size, or -1 when none came.
int nextDatagramSize(NET_DatagramSocket* socket, Uint64 waitMs)
{
    const Uint64 giveUp = SDL_GetTicks() + waitMs;
    while (SDL_GetTicks() < giveUp) {
        NET_Datagram* datagram = nullptr;
        if (NET_ReceiveDatagram(socket, &datagram) && datagram) {
            const int size = datagram->buflen;
            NET_DestroyDatagram(datagram);
            return size;
        }
        SDL_Delay(10);
    }
    return -1;
}

TEST_P(LinkedFromObjects, PlaysWithItsBuiltInAddressAndQuitsWithSuccess)
{
    ASSERT_TRUE(NET_Init()) << SDL_GetError();
    NET_Address* builtIn = NET_ResolveHostname(TARVOK_FIXED_SERVER_ADDRESS);
    ASSERT_EQ(NET_WaitUntilResolved(builtIn, 2000), NET_SUCCESS) << SDL_GetError();
    NET_DatagramSocket* server = NET_CreateDatagramSocket(builtIn, Ctx::SERVER_PORT, 0);
    ASSERT_NE(server, nullptr) << SDL_GetError();

    const fs::path dir = workdirWithResources();
    Child child = startWithGamepad(GetParam().path, dir);
    const int inputSize = nextDatagramSize(server, 20000);
    kill(child.pid, SIGTERM);
    const auto end = waitFor(child);

    EXPECT_EQ(inputSize, static_cast<int>(sizeof(ClientToServer))) << readFile(child.errPath);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->status, 0) << readFile(child.errPath);
    EXPECT_EQ(readFile(child.outPath), "") << "no address line is printed";
    fs::remove(child.outPath);
    fs::remove(child.errPath);
    fs::remove_all(dir);
    NET_DestroyDatagramSocket(server);
}

INSTANTIATE_TEST_SUITE_P(Objects, LinkedFromObjects,
                         testing::Values(LinkedProgram{"MainAndUtils", TARVOK_FIXED_PROGRAM},
                                         LinkedProgram{"MainDebugAndUtils", TARVOK_DEBUG_PROGRAM}),
                         [](const testing::TestParamInfo<LinkedProgram>& info) { return info.param.name; });

// A player of the match at another address of this machine: the server keys
// players by address and answers at port 6969 of the sender. The game's
// client socket holds that port on every address, shared (SDL_net sets
// SO_REUSEADDR), so this socket shares it too, bound to its own address
// alone, and the answers sent there come to it. It binds once the game
// runs: a copy that starts while any socket holds its port takes no part.
struct SecondPlayer {
    int fd = -1;
    sockaddr_in server{};

    ~SecondPlayer()
    {
        if (fd >= 0)
            close(fd);
    }
};

sockaddr_in ipv4(const char* address, int port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &at.sin_addr);
    return at;
}

void openSecondPlayer(SecondPlayer& player, const char* address)
{
    player.fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(player.fd, 0) << std::strerror(errno);
    const int on = 1;
    setsockopt(player.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in own = ipv4(address, Ctx::PORT);
    ASSERT_EQ(bind(player.fd, reinterpret_cast<const sockaddr*>(&own), sizeof own), 0) << std::strerror(errno);
    player.server = ipv4(TARVOK_FIXED_SERVER_ADDRESS, Ctx::SERVER_PORT);
}

// Stands at (x, y), holding no control.
void sendInput(const SecondPlayer& player, float x, float y)
{
    ClientToServer input{};
    input.x = x;
    input.y = y;
    input.id = 2;
    sendto(player.fd, &input, sizeof input, 0, reinterpret_cast<const sockaddr*>(&player.server), sizeof player.server);
}

// The next whole snapshot within a few milliseconds, if one comes.
std::optional<ServerToClient> nextAnswer(const SecondPlayer& player)
{
    pollfd ready{player.fd, POLLIN, 0};
    if (poll(&ready, 1, 5) != 1)
        return std::nullopt;
    ServerToClient answer;
    if (recv(player.fd, &answer, sizeof answer, 0) != static_cast<ssize_t>(sizeof answer))
        return std::nullopt;
    return answer;
}

// The debug revision's program hosts the match and its player holds the
// trigger, its aim at rest; a second player stands on it, so every bullet
// hits at once, wherever it flies. Each answer shows what the second
// player's health came to since its previous answer (the debug server gives
// every sender 100 after its answer), and the first hit shows 90: the
// default weapon of this revision takes 10, where the other's takes 30.
TEST(LinkedDebugRevision, AHitTakesItsDefaultWeaponsTenHealth)
{
    const fs::path dir = workdirWithResources();
    Child child = startWithGamepad(TARVOK_DEBUG_PROGRAM, dir, {{"TARVOK_TEST_HOST", "1"}, {"TARVOK_TEST_FIRE", "1"}});
    // The second player joins once the match is hosted, as a player would:
    // a copy that starts while its port is held takes no part.
    const bool hosted = waitForOutput(child, "Server started", std::chrono::seconds(20));
    SecondPlayer victim;
    if (hosted)
        openSecondPlayer(victim, "127.0.0.2");

    std::optional<float> hurtHealth;
    PlayerPacket firer{};
    bool firerSeen = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (hosted && !hurtHealth && std::chrono::steady_clock::now() < giveUp && stillRunning(child)) {
        sendInput(victim, firer.x, firer.y);
        while (const auto answer = nextAnswer(victim)) {
            for (int i = 0; i < std::min(answer->playersSize, 8); ++i) {
                const PlayerPacket& packet = answer->players[i];
                if (!packet.isme) {
                    firer = packet;
                    firerSeen = true;
                } else if (firerSeen && packet.health < 100 && !hurtHealth) {
                    hurtHealth = packet.health;
                }
            }
        }
    }
    kill(child.pid, SIGTERM);
    const auto end = waitFor(child);
    const std::string errors = readFile(child.errPath);
    fs::remove(child.outPath);
    fs::remove(child.errPath);
    fs::remove_all(dir);

    ASSERT_TRUE(hosted) << "the match was never hosted\n" << errors;
    ASSERT_TRUE(hurtHealth.has_value()) << (firerSeen ? "never hit" : "the host's own player never showed") << "\n"
                                        << errors;
    EXPECT_FLOAT_EQ(*hurtHealth, 90);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->status, 0) << errors;
}

}  // namespace
