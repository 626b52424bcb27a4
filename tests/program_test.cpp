// The program as a player starts it: a process of its own on a headless
// driver, ended by a signal or failing when SDL cannot start.

#include "support/process.hpp"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const std::vector<std::pair<std::string, std::string>> headless = {
    {"SDL_VIDEO_DRIVER", "dummy"}, {"SDL_AUDIO_DRIVER", "dummy"}};

TEST(Program, RunsHeadlessAndEndsWithSuccessOnSigterm)
{
    Child child = spawn(TARVOK_BINARY, headless, TARVOK_SOURCE_DIR);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(stillRunning(child)) << readFile(child.errPath);
    kill(child.pid, SIGTERM);
    auto end = waitFor(child);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->status, 0) << readFile(child.errPath);
}

TEST(Program, EndsWithFailureWhenSdlCannotStart)
{
    Child child = spawn(TARVOK_BINARY, {{"SDL_VIDEO_DRIVER", "no-such-driver"}, {"SDL_AUDIO_DRIVER", "dummy"}},
                        TARVOK_SOURCE_DIR);
    auto end = waitFor(child);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_NE(end->status, 0);
}

} // namespace
