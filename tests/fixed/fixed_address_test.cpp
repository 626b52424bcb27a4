// tarvok-fixed: the server's address is built in, so no address file is read
// and no address line is printed, and inputs go to the built-in address.

#include "support/game.hpp"
#include "support/net.hpp"

using namespace testsupport;

namespace {

TEST(FixedAddress, PrintsNoAddressLineAndSendsToTheBuiltInAddress)
{
    enterWorkdir(false);
    writeMinimalResources(smallRoom());
    // An address file that names another host: it must not be read.
    writeText("res/ip.txt", "127.0.0.9\n");
    useHeadlessDrivers();
    LoopbackClient capture = openClient(TARVOK_FIXED_SERVER_ADDRESS, Ctx::SERVER_PORT);

    testing::internal::CaptureStdout();
    ASSERT_EQ(startGame(), SDL_APP_CONTINUE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    attachGamepad();
    std::optional<std::string> sent;
    for (int frame = 0; frame < 200 && !sent; frame++) {
        ASSERT_EQ(runFrames(1), SDL_APP_CONTINUE);
        sent = capture.receive(5);
    }
    ASSERT_TRUE(sent.has_value()) << "no input reached " << TARVOK_FIXED_SERVER_ADDRESS;
    EXPECT_EQ(sent->size(), sizeof(ClientToServer));
    SDL_AppQuit(nullptr, SDL_APP_SUCCESS);
}

}  // namespace
