// The program as a player starts it: a process of its own on a headless
// driver, ended by a signal or failing when SDL cannot start.

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cstdio>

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
    const std::string errors = readFile(child.errPath);
    std::remove(child.outPath.c_str());
    std::remove(child.errPath.c_str());
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->status, 0) << errors;
}

// As on a machine with no display: the video driver cannot start, and the
// player is told so with SDL's reason (which names the driver).
TEST(Program, EndsWithFailureSayingWhyWhenSdlCannotStart)
{
    Child child = spawn(TARVOK_BINARY, {{"SDL_VIDEO_DRIVER", "no-such-driver"}, {"SDL_AUDIO_DRIVER", "dummy"}},
                        TARVOK_SOURCE_DIR);
    auto end = waitFor(child);
    const std::string errors = readFile(child.errPath);
    std::remove(child.outPath.c_str());
    std::remove(child.errPath.c_str());
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_NE(end->status, 0);
    const std::string said = "tarvok: cannot start SDL's video and gamepads: ";
    EXPECT_EQ(errors.rfind(said, 0), 0u) << errors;
    EXPECT_NE(errors.find("no-such-driver", said.size()), std::string::npos) << errors;
    EXPECT_TRUE(!errors.empty() && errors.back() == '\n') << errors;
}

// The most common first mistake: starting the game outside the project's
// root, where there is no res/. The first file it reads is named as missing,
// not as corrupt.
TEST(Program, RunFromAFolderWithoutResourcesSaysTheFileIsMissing)
{
    std::string pattern = "/tmp/tarvok-no-res-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Child child = spawn(TARVOK_BINARY, headless, pattern);
    auto end = waitFor(child);
    const std::string errors = readFile(child.errPath);
    std::remove(child.outPath.c_str());
    std::remove(child.errPath.c_str());
    rmdir(pattern.c_str());
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_NE(end->status, 0);
    EXPECT_NE(errors.find("tarvok: res/audio.json: cannot be opened: No such file or directory\n"), std::string::npos)
        << errors;
}

} // namespace
