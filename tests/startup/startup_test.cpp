// Start-up and events: the address file, the client identifier, SDL that
// cannot start, quitting, hosting on the S key and a local player for every
// gamepad that arrives.

#include "startup_fixture.hpp"

#include "server/ServerSystems.hpp"
#include "support/process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace startup;
using namespace std::string_literals;

// ---- the address file ------------------------------------------------------

const char* const OWN_NETWORK = "TARVOK_TEST_OWN_NETWORK";

// printed is the exact standard output expected from start-up: the address line as read, followed
// by a line feed.
struct AddressCase {
    std::string name;
    std::optional<std::string> file;  // the address file's bytes; none: no file
    std::string printed;
    // A line that is no numeric address would go to the name resolver, so
    // that case runs in a network namespace of its own, with no network.
    bool needsOwnNetwork = false;
};

void PrintTo(const AddressCase& c, std::ostream* out)
{
    *out << c.name;
}

class StartupAddressFile : public StartedGame, public testing::WithParamInterface<AddressCase> {};

// The unshare option that gives this user an empty network namespace, or
// null: "-n" as root, "-rn" (in a user namespace of its own) otherwise.
const char* networkNamespaceOption()
{
    // "-n" works only with privilege, while "-rn" first maps this user to root in a user namespace
    // of its own. Each option is tried by running true under it, and with neither the case is
    // skipped, not run on the real network.
    if (!fs::exists("/usr/bin/unshare"))
        return nullptr;
    for (const char* option : {"-n", "-rn"})
        if (std::system((std::string("/usr/bin/unshare ") + option + " true >/dev/null 2>&1").c_str()) == 0)
            return option;
    return nullptr;
}

// Runs the current test again in a child process inside an empty network
// namespace; the child does the checks and its exit status tells the result.
void rerunInOwnNetwork(const char* option)
{
    // The child is this same executable, filtered to just the current test. Because OWN_NETWORK is
    // set in its environment, it takes the direct path instead of respawning again.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const testsupport::Child child =
        testsupport::spawn("/usr/bin/unshare", {{OWN_NETWORK, "1"}}, fs::current_path().string(), {option, self, filter});
    const auto end = testsupport::waitFor(child);
    // The child's output and error output are joined, so a failure here shows the child's own
    // gtest report.
    const std::string report = testsupport::readFile(child.outPath) + testsupport::readFile(child.errPath);
    ASSERT_TRUE(end.has_value()) << report;
    EXPECT_TRUE(end->exited) << report;
    // The child must exit normally with status 0, which gtest gives only when every check in it
    // passed.
    EXPECT_EQ(end->status, 0) << report;
    fs::remove(child.outPath);
    fs::remove(child.errPath);
}

TEST_P(StartupAddressFile, FirstLinePrintedAsItIs)
{
    const AddressCase& c = GetParam();
    if (c.needsOwnNetwork && !std::getenv(OWN_NETWORK)) {
        const char* option = networkNamespaceOption();
        if (!option)
            GTEST_SKIP() << "cannot make a network namespace (unshare -n), and this address line must not reach DNS";
        rerunInOwnNetwork(option);
        return;
    }
    enterGameDir();
    // The fixture's address file is removed first, so the NoFile case really has none.
    fs::remove("res/ip.txt");
    if (c.file)
        writeText("res/ip.txt", *c.file);
    testing::internal::CaptureStdout();
    const SDL_AppResult result = start();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, SDL_APP_CONTINUE);
    EXPECT_EQ(printed, c.printed);
    // Even with no file, when only an empty line is printed, start-up still sets up an address.
    EXPECT_NE(Ctx::address, nullptr);
}

// Only the first line is kept, and a missing final line feed is added. Bytes are never trimmed:
// the NUL case is built with the s suffix so that the NUL byte and the tail survive in the
// std::string. The carriage-return and trailing-blank lines are not numeric addresses, so those
// two cases need a network of their own.
INSTANTIATE_TEST_SUITE_P(Address, StartupAddressFile,
                         testing::Values(AddressCase{"SeveralLines", "127.0.0.1\n10.9.8.7\nnot an address\n",
                                                     "127.0.0.1\n"},
                                         AddressCase{"NoLineFeed", "127.0.0.1", "127.0.0.1\n"},
                                         AddressCase{"NoFile", std::nullopt, "\n"},
                                         AddressCase{"NulByteKept", "127.0.0.1\0tail\nrest"s, "127.0.0.1\0tail\n"s},
                                         AddressCase{"CarriageReturnKept", "127.0.0.1\r\n10.9.8.7\r\n",
                                                     "127.0.0.1\r\n", true},
                                         AddressCase{"TrailingBlanksKept", "127.0.0.1  \n", "127.0.0.1  \n", true}),
                         [](const testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

using Startup = StartedGame;

TEST_F(Startup, ResolvesTheFirstLineOfTheAddressFile)
{
    enterGameDir();
    writeText("res/ip.txt", "127.0.0.1\n10.9.8.7\n");
    ASSERT_EQ(start(), SDL_APP_CONTINUE);
    // Resolution is waited on for at most 2000 ms, and it must yield the first line, not the
    // second.
    ASSERT_EQ(NET_WaitUntilResolved(Ctx::address, 2000), NET_SUCCESS);
    EXPECT_STREQ(NET_GetAddressString(Ctx::address), "127.0.0.1");
}

TEST_F(Startup, DrawsAClientIdentifierFromOneToOneThousand)
{
    enterGameDir();
    ASSERT_EQ(start(), SDL_APP_CONTINUE);
    // clientID is 0 before start-up, so any value in 1..1000 shows one was drawn.
    EXPECT_GE(Ctx::clientID, 1);
    EXPECT_LE(Ctx::clientID, 1000);
}

// ---- SDL that cannot start -------------------------------------------------

struct BrokenDriverCase {
    std::string name;
    Drivers drivers;  // one of them names a driver that does not exist
    // What start-up says it could not start, on standard error; none for the
    // mixer, which prints SDL's error on standard output instead.
    std::optional<std::string> cannotStart;
};

void PrintTo(const BrokenDriverCase& c, std::ostream* out)
{
    *out << c.name;
}

class StartupBrokenDriver : public StartedGame, public testing::WithParamInterface<BrokenDriverCase> {};

// Standard output is captured around the call that captures standard error, so both streams are
// checked. SDL_GetError is read at once, while it still holds the reason. The empty audio table
// and the missing level show that start-up stopped before loading resources.
TEST_P(StartupBrokenDriver, StartUpFailsSayingWhy)
{
    const BrokenDriverCase& c = GetParam();
    enterGameDir(c.drivers);
    testing::internal::CaptureStdout();
    std::string errors;
    const SDL_AppResult result = startCapturingErrors(errors);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string reason = SDL_GetError();
    EXPECT_EQ(result, SDL_APP_FAILURE);
    EXPECT_FALSE(reason.empty());
    if (c.cannotStart) {
        EXPECT_EQ(errors, "tarvok: cannot start " + *c.cannotStart + ": " + reason + "\n");
        EXPECT_EQ(printed, "");
    } else {
        EXPECT_EQ(printed, reason + "\n");
        EXPECT_EQ(errors, "");
    }
    EXPECT_TRUE(Ctx::audioTable.empty());
    EXPECT_EQ(Ctx::mainLevel, nullptr);
}

// Each case breaks just one driver through a designated initializer; the others stay on the dummy
// defaults.
INSTANTIATE_TEST_SUITE_P(Drivers, StartupBrokenDriver,
                         testing::Values(
                             BrokenDriverCase{"Video", {.video = "no-such-driver"}, "SDL's video and gamepads"},
                             BrokenDriverCase{"Renderer", {.render = "no-such-driver"}, "the window and its renderer"},
                             BrokenDriverCase{"Audio", {.audio = "no-such-driver"}, std::nullopt}),
                         [](const testing::TestParamInfo<BrokenDriverCase>& info) { return info.param.name; });

// ---- events -----------------------------------------------------------------

using StartupEvents = StartedGame;

// Builds a zeroed event with only its type set and hands it straight to SDL_AppEvent, without
// going through SDL's queue.
SDL_AppResult send(SDL_EventType type)
{
    SDL_Event event{};
    event.type = type;
    return SDL_AppEvent(nullptr, &event);
}

// which carries the joystick id the game opens for the new player.
SDL_AppResult gamepadAdded(SDL_JoystickID which)
{
    SDL_Event event{};
    event.type = SDL_EVENT_GAMEPAD_ADDED;
    event.gdevice.which = which;
    return SDL_AppEvent(nullptr, &event);
}

std::vector<flecs::entity> localPlayers()
{
    std::vector<flecs::entity> players;
    Ctx::world.query<PlayerController>().each([&](flecs::entity e, PlayerController&) { players.push_back(e); });
    return players;
}

TEST_F(StartupEvents, QuitEndsWithSuccess)
{
    enterGameDir();
    ASSERT_EQ(start(), SDL_APP_CONTINUE);
    EXPECT_EQ(send(SDL_EVENT_QUIT), SDL_APP_SUCCESS);
}

// A server player whose weapon may fire at every step loses one round per
// run of the firing system, so its ammo counts the system's registrations.
int roundsFiredInOneServerStep()
{
    // timeBetweenFires of −1e9 means the weapon may always fire, and the controller is set to
    // fire. Each registered copy of the firing system then spends one of the 100 rounds in a
    // single progress(0), so 100 − ammo counts how often the server systems were registered.
    flecs::entity player = SERVER.entity();
    player.set(Position{40, 40})
        .set(ServerWeaponTimeTracker{0})
        .set(Weapon{-1e9f, WeaponType::Fire, 0, 0, 32, 1, "", 100})
        .set(ServerPlayerController{true, false, 1, 0, true, 1});
    SERVER.progress(0);
    return 100 - player.get<Weapon>()->ammo;
}

// A press, a key-repeat event, a release and a second press must start the server only once. The
// check is one "Server started" line, one Server entity and one round fired.
TEST_F(StartupEvents, SStartsTheServerOnce)
{
    enterGameDir();
    ASSERT_EQ(start(), SDL_APP_CONTINUE);
    SDL_Event repeat{};
    repeat.type = SDL_EVENT_KEY_DOWN;
    repeat.key.key = SDLK_S;
    repeat.key.down = true;
    repeat.key.repeat = true;

    testing::internal::CaptureStdout();
    EXPECT_EQ(testsupport::pressKey(SDLK_S), SDL_APP_CONTINUE);
    EXPECT_EQ(SDL_AppEvent(nullptr, &repeat), SDL_APP_CONTINUE);
    EXPECT_EQ(testsupport::pressKey(SDLK_S, false), SDL_APP_CONTINUE);
    EXPECT_EQ(testsupport::pressKey(SDLK_S), SDL_APP_CONTINUE);
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(printed, "Server started\n");
    EXPECT_TRUE(IamServer);
    EXPECT_EQ(countOf<Server>(SERVER), 1);
    EXPECT_EQ(roundsFiredInOneServerStep(), 1);
}

// What holds a UDP port of this machine. SDL_net opens its sockets sharing
// the port, so another copy of the game, or a fake player bound to one
// loopback address, holds it in a way that a sharing socket could join.
struct PortHolder {
    // shares turns on SO_REUSEADDR, the way SDL_net opens its own sockets.
    const char* name;
    int family;
    const char* address;
    bool shares;
};

void PrintTo(const PortHolder& holder, std::ostream* out)
{
    *out << holder.name;
}

// Each holder takes the port in a different way; every one must leave the game unable to open it.
const std::vector<PortHolder> portHolders = {
    {"AProgramOfItsOwn", AF_INET, "0.0.0.0", false},
    {"AnotherCopyOfTheGame", AF_INET, "0.0.0.0", true},
    {"APlayerOnALoopbackAddress", AF_INET, "127.0.0.2", true},
    {"AnIPv6OnlySocket", AF_INET6, "::", true},
};

// Holds a UDP port for as long as it lives. fd is −1 if the socket or the bind failed, and the
// test then skips, because the machine cannot hold the port that way.
struct HeldPort {
    int fd = -1;
    HeldPort(const PortHolder& holder, int port)
    {
        fd = socket(holder.family, SOCK_DGRAM, 0);
        if (fd < 0)
            return;
        const int on = 1;
        if (holder.shares)
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage address{};
        socklen_t length = sizeof(sockaddr_in);
        if (holder.family == AF_INET6) {
            // IPV6_V6ONLY makes the socket hold only the IPv6 side of the port, not IPv4 as well.
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET6, holder.address, &v6->sin6_addr);
            length = sizeof *v6;
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, holder.address, &v4->sin_addr);
        }
        // On a failed bind the socket is closed and marked −1, so the destructor does not close it
        // twice.
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~HeldPort()
    {
        if (fd >= 0)
            close(fd);
    }
};

class StartupHeldPort : public StartedGame, public testing::WithParamInterface<PortHolder> {};

// The port is held only inside the block. The first S press must fail with the message, leave the
// game a client and keep frames running. Once the holder is destroyed, a later press hosts
// normally, with the server's systems registered once.
TEST_P(StartupHeldPort, SWithTheServerPortHeldSaysSoAndHostsOnALaterPress)
{
    enterGameDir();
    ASSERT_EQ(start(), SDL_APP_CONTINUE);
    {
        const HeldPort held(GetParam(), Ctx::SERVER_PORT);
        if (held.fd < 0)
            GTEST_SKIP() << "this machine cannot hold the port that way: " << std::strerror(errno);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(testsupport::pressKey(SDLK_S), SDL_APP_CONTINUE);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(errors, "tarvok: cannot host the match: UDP port 6970 cannot be opened: Address already in use\n");
        EXPECT_FALSE(IamServer);
        EXPECT_EQ(countOf<Server>(SERVER), 0);
        EXPECT_EQ(testsupport::runFrames(2), SDL_APP_CONTINUE);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(testsupport::pressKey(SDLK_S), SDL_APP_CONTINUE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Server started\n");
    EXPECT_TRUE(IamServer);
    ASSERT_EQ(countOf<Server>(SERVER), 1);
    EXPECT_EQ(roundsFiredInOneServerStep(), 1);
}

// With the client port 6969 taken before start-up, start-up continues with no socket and prints
// one warning line.
TEST_P(StartupHeldPort, WarnsWhenTheClientPortIsHeldAndStartsAllTheSame)
{
    enterGameDir();
    const HeldPort held(GetParam(), Ctx::PORT);
    if (held.fd < 0)
        GTEST_SKIP() << "this machine cannot hold the port that way: " << std::strerror(errno);
    std::string errors;
    ASSERT_EQ(startCapturingErrors(errors), SDL_APP_CONTINUE);
    EXPECT_EQ(Ctx::socket, nullptr);
    EXPECT_EQ(errors, "tarvok: warning: UDP port 6969 cannot be opened: Address already in use; this copy takes no "
                      "part in the match\n");
    EXPECT_EQ(testsupport::runFrames(2), SDL_APP_CONTINUE);
}

INSTANTIATE_TEST_SUITE_P(HeldBy, StartupHeldPort, testing::ValuesIn(portHolders),
                         [](const testing::TestParamInfo<PortHolder>& info) { return info.param.name; });

TEST_F(Startup, SaysNothingOnStandardErrorWhenTheClientPortOpens)
{
    enterGameDir();
    std::string errors;
    ASSERT_EQ(startCapturingErrors(errors), SDL_APP_CONTINUE);
    EXPECT_NE(Ctx::socket, nullptr);
    EXPECT_EQ(errors, "");
}

// A release of S, other keys, a gamepad removal with no gamepad, mouse motion and a resize must
// print nothing, start no server and make no player.
TEST_F(StartupEvents, OtherEventsDoNothing)
{
    enterGameDir();
    ASSERT_EQ(start(), SDL_APP_CONTINUE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(testsupport::pressKey(SDLK_S, false), SDL_APP_CONTINUE);
    EXPECT_EQ(testsupport::pressKey(SDLK_A), SDL_APP_CONTINUE);
    EXPECT_EQ(testsupport::pressKey(SDLK_ESCAPE), SDL_APP_CONTINUE);
    EXPECT_EQ(send(SDL_EVENT_GAMEPAD_REMOVED), SDL_APP_CONTINUE);
    EXPECT_EQ(send(SDL_EVENT_MOUSE_MOTION), SDL_APP_CONTINUE);
    EXPECT_EQ(send(SDL_EVENT_WINDOW_RESIZED), SDL_APP_CONTINUE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(IamServer);
    EXPECT_EQ(countOf<Server>(SERVER), 0);
    EXPECT_EQ(testsupport::countLocalPlayers(), 0);
}

TEST_F(StartupEvents, GamepadMakesALocalPlayerAtTheSpawn)
{
    enterGameDir();  // one spawn, at (32, 96)
    ASSERT_EQ(start(), SDL_APP_CONTINUE);
    const testsupport::VirtualGamepad pad = testsupport::attachGamepad();
    ASSERT_EQ(testsupport::deliverEvents(), SDL_APP_CONTINUE);
    // The same gamepad announced once more is still one player.
    ASSERT_EQ(gamepadAdded(pad.id), SDL_APP_CONTINUE);

    const std::vector<flecs::entity> players = localPlayers();
    ASSERT_EQ(players.size(), 1u);
    const flecs::entity player = players[0];
    // The player appears at (40, 104), which is 8 more on each axis than the spawn at (32, 96),
    // half of its 16 × 16 collider.
    EXPECT_EQ(player.get<Position>()->x, 40);
    EXPECT_EQ(player.get<Position>()->y, 104);
    EXPECT_EQ(player.get<Velocity>()->x, 0);
    EXPECT_EQ(player.get<Velocity>()->y, 0);
    EXPECT_EQ(player.get<BoxCollider>()->width, 16);
    EXPECT_EQ(player.get<BoxCollider>()->height, 16);
    const PlayerController& controller = *player.get<PlayerController>();
    ASSERT_NE(controller.gamepad, nullptr);
    EXPECT_EQ(SDL_GetGamepadID(controller.gamepad), pad.id);
    EXPECT_FALSE(controller.jumpDownLastFrame);
    EXPECT_FALSE(controller.jumping);
    EXPECT_EQ(controller.startY, 0);
    EXPECT_EQ(controller.fireTime, 0);
    EXPECT_EQ(controller.angle, 0);
    const Weapon& weapon = *player.get<Weapon>();
    EXPECT_EQ(weapon.timeBetweenFires, 100);
    EXPECT_EQ(weapon.srcx, 32);  // the built-in weapon, not one of the table
    EXPECT_EQ(weapon.ammo, 1000);
    EXPECT_EQ(player.get<PlayerHealth>()->health, 100);
    EXPECT_EQ(player.get<Light>()->size, 200);
}

TEST_F(StartupEvents, TwoGamepadsMakeTwoPlayers)
{
    enterGameDir();
    ASSERT_EQ(start(), SDL_APP_CONTINUE);
    const testsupport::VirtualGamepad first = testsupport::attachGamepad();
    const testsupport::VirtualGamepad second = testsupport::attachGamepad();
    ASSERT_EQ(testsupport::deliverEvents(), SDL_APP_CONTINUE);

    const std::vector<flecs::entity> players = localPlayers();
    ASSERT_EQ(players.size(), 2u);
    // Players come back in the order their gamepads were attached, each one bound to its own
    // gamepad.
    EXPECT_EQ(SDL_GetGamepadID(players[0].get<PlayerController>()->gamepad), first.id);
    EXPECT_EQ(SDL_GetGamepadID(players[1].get<PlayerController>()->gamepad), second.id);
    for (const flecs::entity& player : players) {
        EXPECT_EQ(player.get<Position>()->x, 40);
        EXPECT_EQ(player.get<Position>()->y, 104);
        EXPECT_EQ(player.get<PlayerHealth>()->health, 100);
        EXPECT_EQ(player.get<Weapon>()->type, WeaponType::Fire);
    }
}

TEST_F(StartupEvents, RepluggedGamepadMakesAnotherPlayer)
{
    enterGameDir();
    ASSERT_EQ(start(), SDL_APP_CONTINUE);
    testsupport::VirtualGamepad pad = testsupport::attachGamepad();
    ASSERT_EQ(testsupport::deliverEvents(), SDL_APP_CONTINUE);
    // Detaching the gamepad leaves its player in the world. Attaching one again then adds a second
    // player instead of reusing the first.
    SDL_CloseJoystick(pad.joystick);
    SDL_DetachVirtualJoystick(pad.id);
    ASSERT_EQ(testsupport::deliverEvents(), SDL_APP_CONTINUE);
    ASSERT_EQ(testsupport::countLocalPlayers(), 1);

    pad = testsupport::attachGamepad();
    ASSERT_EQ(testsupport::deliverEvents(), SDL_APP_CONTINUE);
    EXPECT_EQ(testsupport::countLocalPlayers(), 2);
}

// ---- the music ----------------------------------------------------------------

// Silence is one byte value repeated, whatever the sample format.
bool carriesSound(const std::string& output)
{
    // An empty output holds no sound: find_first_not_of on an empty string returns npos.
    return output.find_first_not_of(output.empty() ? '\0' : output[0]) != std::string::npos;
}

TEST_F(Startup, MusicPlaysFromStartUp)
{
    // The disk audio driver writes the mixed output to this file. The environment must be set
    // before SDL's first call, and enterGameDir makes the first SDL call when it writes the
    // images.
    setenv("SDL_AUDIO_DISK_OUTPUT_FILE", "played.raw", 1);  // in the working directory
    const fs::path output = enterGameDir({.audio = "disk"}) / "played.raw";
    ASSERT_EQ(start(), SDL_APP_CONTINUE);

    bool heard = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Polls for up to 2 s, running one frame and waiting 20 ms each round, until the file holds
    // anything but one repeated byte.
    while (!heard && std::chrono::steady_clock::now() < giveUp) {
        ASSERT_EQ(testsupport::runFrames(1), SDL_APP_CONTINUE);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        heard = carriesSound(testsupport::readFile(output.string()));
    }
    EXPECT_TRUE(heard) << "the audio output holds only silence";
}

}  // namespace
