// What the mixer tests share: a mixer on SDL's disk audio driver, whose
// output lands in a raw file that the tests read back, and ways to look at
// what was played.
#pragma once

#include <SDL3_mixer/SDL_mixer.h>

#include "mixer_internal.h"
#include "tone.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace mixertest {

namespace fs = std::filesystem;

// The disk device sleeps this fraction of real time per buffer: 20 times
// faster than real time keeps every test's wait short.
inline constexpr const char *kDiskTimescale = "0.05";
// A safety stop for waits on the audio thread; no test measures time.
inline constexpr Uint64 kGiveUpMs = 10000;

struct Stretch {
    size_t start = 0;
    size_t length = 0;
};

inline void writeWav(const fs::path &path, int rate, const std::vector<Sint16> &samples) {
    const auto le32 = [](std::ofstream &out, Uint32 v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        out.write(b, 4);
    };
    const auto le16 = [](std::ofstream &out, Uint16 v) {
        const char b[2] = {char(v), char(v >> 8)};
        out.write(b, 2);
    };
    const Uint32 dataBytes = static_cast<Uint32>(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    le32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    le32(out, 16);
    le16(out, 1);  // PCM
    le16(out, 1);  // mono
    le32(out, static_cast<Uint32>(rate));
    le32(out, static_cast<Uint32>(rate * 2));
    le16(out, 2);
    le16(out, 16);
    out.write("data", 4);
    le32(out, dataBytes);
    for (Sint16 s : samples) le16(out, static_cast<Uint16>(s));
}

inline Sint16 toS16(float level) { return static_cast<Sint16>(std::lround(level * 32767.0f)); }

inline std::vector<Sint16> constantLevel(size_t frames, float level) { return std::vector<Sint16>(frames, toS16(level)); }

inline std::vector<Sint16> sineTone(size_t frames, int rate, float hz, float amplitude) {
    std::vector<Sint16> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = toS16(amplitude * std::sin(2.0f * std::numbers::pi_v<float> * hz * float(i) / float(rate)));
    return s;
}

// Stretches of consecutive samples within tolerance of a level.
inline std::vector<Stretch> runsNear(const std::vector<float> &samples, float level, float tolerance) {
    std::vector<Stretch> runs;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i] - level) > tolerance) continue;
        if (!runs.empty() && runs.back().start + runs.back().length == i)
            ++runs.back().length;
        else
            runs.push_back({i, 1});
    }
    return runs;
}

inline float rms(const std::vector<float> &samples, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count; ++i) sum += double(samples[i]) * samples[i];
    return static_cast<float>(std::sqrt(sum / double(count)));
}

inline bool waitUntil(const std::function<bool()> &done) {
    const Uint64 giveUp = SDL_GetTicks() + kGiveUpMs;
    while (!done()) {
        if (SDL_GetTicks() > giveUp) return false;
        SDL_Delay(1);
    }
    return true;
}

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = fs::temp_directory_path() / ("mixer_tests_" + std::to_string(getpid()) + "_" + name);
        fs::create_directories(dir);
        output = dir / "played.raw";
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "disk", SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, output.c_str(), SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_TIMESCALE, kDiskTimescale, SDL_HINT_OVERRIDE);
        ASSERT_TRUE(MIX_Init()) << SDL_GetError();
        initialised = true;
        mixer = MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
        ASSERT_NE(mixer, nullptr) << SDL_GetError();
        ASSERT_TRUE(SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &device, nullptr)) << SDL_GetError();
    }

    void TearDown() override {
        stop();
        fs::remove_all(dir);
    }

    void stop() {
        MIX_DestroyMixer(mixer);
        mixer = nullptr;
        if (initialised) MIX_Quit();
        initialised = false;
    }

    size_t frames(double seconds) const { return static_cast<size_t>(seconds * device.freq); }

    // A mono 16-bit WAV at the given rate, loaded into the mixer.
    MIX_Audio *load(const std::string &name, int rate, const std::vector<Sint16> &samples) {
        const fs::path path = dir / name;
        writeWav(path, rate, samples);
        MIX_Audio *audio = MIX_LoadAudio(mixer, path.c_str(), false);
        EXPECT_NE(audio, nullptr) << SDL_GetError();
        return audio;
    }

    size_t framesPlayed() const {
        std::error_code ec;
        const auto bytes = fs::file_size(output, ec);
        return ec ? 0 : static_cast<size_t>(bytes) / SDL_AUDIO_FRAMESIZE(device);
    }

    // Lets the device play at least this many more frames (the file lags
    // behind by its write buffer, hence the margin).
    bool playFor(size_t count) {
        const size_t target = framesPlayed() + count + 8192;
        return waitUntil([&] { return framesPlayed() >= target; });
    }

    bool waitForLiveVoices(int count) {
        return waitUntil([&] { return MIX_Internal_LiveVoices(mixer) == count; });
    }

    // Stops the device and returns the first channel of what it played.
    std::vector<float> played() {
        stop();
        std::ifstream in(output, std::ios::binary);
        return firstChannel({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, device);
    }

    SDL_PropertiesID loopOptions(Sint64 loops) {
        props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, loops);
        return props;
    }

    ~MixerTest() override {
        if (props) SDL_DestroyProperties(props);
    }

    fs::path dir;
    fs::path output;
    bool initialised = false;
    MIX_Mixer *mixer = nullptr;
    SDL_AudioSpec device{};
    SDL_PropertiesID props = 0;
};

}  // namespace mixertest
