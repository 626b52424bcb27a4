// The music in the format players use: an Ogg Vorbis track named in the sound
// table plays from start-up. The track is one second of a 440 Hz tone (on its
// left channel), swapped into a copy of the game's own res/.

#include "support/game.hpp"
#include "support/process.hpp"

#include "../../lib/mixer/tests/tone.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(MusicFormat, OggVorbisMusicNamedInTheSoundTablePlays)
{
    testsupport::useHeadlessDrivers();
    setenv("SDL_AUDIO_DRIVER", "disk", 1);
    setenv("SDL_AUDIO_DISK_TIMESCALE", "0.2", 1);  // five times faster than real time
    const fs::path dir = testsupport::enterWorkdir();
    const fs::path output = dir / "played.raw";
    setenv("SDL_AUDIO_DISK_OUTPUT_FILE", output.c_str(), 1);

    fs::copy_file(fs::path(TARVOK_SOURCE_DIR) / "lib/mixer/tests/sounds/tone.ogg", "res/music.ogg");
    nlohmann::json sounds = nlohmann::json::parse(std::ifstream("res/audio.json"));
    sounds["music"] = "res/music.ogg";
    std::ofstream("res/audio.json") << sounds.dump(2);

    ASSERT_EQ(testsupport::startGame(), SDL_APP_CONTINUE);
    SDL_AudioSpec device{};
    ASSERT_TRUE(SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &device, nullptr)) << SDL_GetError();
    // A second and a half of output: a whole pass of the track and its seam.
    const auto enough = static_cast<std::uintmax_t>(1.5 * device.freq * SDL_AUDIO_FRAMESIZE(device));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ec;
    while (fs::file_size(output, ec) < enough && std::chrono::steady_clock::now() < giveUp) {
        ASSERT_EQ(testsupport::runFrames(1), SDL_APP_CONTINUE);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    SDL_AppQuit(nullptr, SDL_APP_SUCCESS);

    const std::vector<float> left = mixertest::firstChannel(testsupport::readFile(output.string()), device);
    const auto start = std::find_if(left.begin(), left.end(), [](float s) { return std::fabs(s) > 0.1f; });
    const size_t window = static_cast<size_t>(device.freq / 2);
    ASSERT_GE(left.end() - start, static_cast<std::ptrdiff_t>(window)) << "the music was not heard";
    EXPECT_NEAR(mixertest::dominantFrequency(left, static_cast<size_t>(start - left.begin()), window, device.freq),
                440.0f, 4.0f);
}

}  // namespace
