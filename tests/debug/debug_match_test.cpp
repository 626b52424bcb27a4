// The debug revision's server shares the match's answer size, a newcomer's
// own packet and the leaving of silent players with the game's.

#include "server/server_fixture.hpp"

namespace {

using namespace servertest;

TEST(DebugMatch, AnswerHoldsEightPlayersAndAlwaysTheSendersOwn)
{
    hostMatch();
    std::vector<Client> clients;
    for (int host = 2; host < 12; host++)
        clients.push_back(openClient(host));
    joinMatch(clients);
    expectEveryAnswerHoldsItsSender(clients);
}

class DebugNewcomer : public testing::TestWithParam<NewcomerCase> {};

TEST_P(DebugNewcomer, AnswersHoldItsOwnPacketFromTheFirstOn)
{
    hostMatch();
    expectNewcomerFindsItsOwnPacket(GetParam());
}

INSTANTIATE_TEST_SUITE_P(DebugMatch, DebugNewcomer, testing::ValuesIn(newcomerCases), newcomerCaseName);

TEST(DebugMatch, SilentPlayerLeavesAfterTenSeconds)
{
    hostMatch();
    const Client quiet = openClient(2);
    const Client playing = openClient(3);
    joinMatch({quiet, playing});
    const flecs::entity quietPlayer = playerOf(quiet);
    playWithout({quiet, playing}, quiet, FRAMES_OVER_TEN_SECONDS);
    EXPECT_FALSE(quietPlayer.is_alive());
    EXPECT_EQ(serverPlayers(), std::vector<flecs::entity>{playerOf(playing)});
}

}  // namespace
