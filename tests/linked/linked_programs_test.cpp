// The programs linked by hand from the main units' objects and the utils
// objects: each starts headless, prints no address line (the address is
// built in), sends its player's input to the built-in address and ends with
// success on quit.

#include "struct.hpp"
#include "support/process.hpp"

#include <SDL3_net/SDL_net.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
    Child child = spawn(GetParam().path,
                        {{"SDL_VIDEO_DRIVER", "dummy"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"LD_PRELOAD", TARVOK_PAD_PRELOAD}},
                        dir.string());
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
                                         LinkedProgram{"MainDebugAndUtilsDebug", TARVOK_DEBUG_PROGRAM}),
                         [](const testing::TestParamInfo<LinkedProgram>& info) { return info.param.name; });

}  // namespace
