// Mixing, looping and clean-up of the mixer, heard through SDL's disk audio
// driver: what the device plays lands in a raw file that the tests read back.
#include <SDL3_mixer/SDL_mixer.h>

#include "mixer_internal.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The disk device sleeps this fraction of real time per buffer: 20 times
// faster than real time keeps every test's wait short.
constexpr const char *kDiskTimescale = "0.05";
// A safety stop for waits on the audio thread; no test measures time.
constexpr Uint64 kGiveUpMs = 10000;

struct Stretch {
    size_t start = 0;
    size_t length = 0;
};

void writeWav(const fs::path &path, int rate, const std::vector<Sint16> &samples) {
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

Sint16 toS16(float level) { return static_cast<Sint16>(std::lround(level * 32767.0f)); }

std::vector<Sint16> constantLevel(size_t frames, float level) { return std::vector<Sint16>(frames, toS16(level)); }

std::vector<Sint16> sineTone(size_t frames, int rate, float hz, float amplitude) {
    std::vector<Sint16> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = toS16(amplitude * std::sin(2.0f * std::numbers::pi_v<float> * hz * float(i) / float(rate)));
    return s;
}

// Stretches of consecutive samples within tolerance of a level.
std::vector<Stretch> runsNear(const std::vector<float> &samples, float level, float tolerance) {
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

float rms(const std::vector<float> &samples, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count; ++i) sum += double(samples[i]) * samples[i];
    return static_cast<float>(std::sqrt(sum / double(count)));
}

bool waitUntil(const std::function<bool()> &done) {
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
        const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const SDL_AudioSpec asFloat{SDL_AUDIO_F32, device.channels, device.freq};
        Uint8 *converted = nullptr;
        int convertedLen = 0;
        EXPECT_TRUE(SDL_ConvertAudioSamples(&device, reinterpret_cast<const Uint8 *>(raw.data()),
                                            static_cast<int>(raw.size()), &asFloat, &converted, &convertedLen))
            << SDL_GetError();
        std::vector<float> channel0;
        const auto *f = reinterpret_cast<const float *>(converted);
        for (size_t i = 0; i + device.channels <= convertedLen / sizeof(float); i += device.channels)
            channel0.push_back(f[i]);
        SDL_free(converted);
        return channel0;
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

TEST_F(MixerTest, EndlessLoopKeepsPlayingWellPastItsLength) {
    // A tone at another rate than the device's, so it is resampled on load.
    const int rate = device.freq == 22050 ? 16000 : 22050;
    MIX_Audio *tone = load("tone.wav", rate, sineTone(rate / 5, rate, 440.0f, 0.5f));
    MIX_Track *music = MIX_CreateTrack(mixer);
    ASSERT_TRUE(MIX_SetTrackAudio(music, tone));
    ASSERT_TRUE(MIX_PlayTrack(music, loopOptions(-1))) << SDL_GetError();

    const size_t toneLength = frames(0.2);
    ASSERT_TRUE(playFor(10 * toneLength));
    EXPECT_EQ(MIX_Internal_LiveVoices(mixer), 1);
    const std::vector<float> out = played();

    const auto first = std::find_if(out.begin(), out.end(), [](float s) { return std::fabs(s) > 0.05f; });
    ASSERT_NE(first, out.end()) << "the tone never played";
    const size_t start = static_cast<size_t>(first - out.begin());
    ASSERT_GE(out.size(), start + 8 * toneLength);
    const size_t window = frames(0.05);
    for (size_t at = start; at + window <= start + 8 * toneLength; at += window)
        EXPECT_NEAR(rms(out, at, window), 0.5f / std::numbers::sqrt2_v<float>, 0.05f) << "at frame " << at;
}

struct LoopCase {
    const char *name;
    Sint64 loops;  // negative: no options at all
    size_t passes;
};

void PrintTo(const LoopCase &c, std::ostream *os) { *os << c.name; }

class TrackLoops : public MixerTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(TrackLoops, PlaysTheAudioAsOftenAsAsked) {
    const LoopCase &c = GetParam();
    // At the device's own rate, so the level comes through sample-exact.
    const size_t length = frames(0.05);
    MIX_Audio *level = load("level.wav", device.freq, constantLevel(length, 0.25f));
    MIX_Track *track = MIX_CreateTrack(mixer);
    ASSERT_TRUE(MIX_SetTrackAudio(track, level));
    ASSERT_TRUE(MIX_PlayTrack(track, c.loops < 0 ? 0 : loopOptions(c.loops))) << SDL_GetError();

    ASSERT_TRUE(waitForLiveVoices(0));
    ASSERT_TRUE(playFor(length));
    const std::vector<Stretch> runs = runsNear(played(), 0.25f, 0.002f);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].length, c.passes * length);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackLoops,
                         ::testing::Values(LoopCase{"NoOptions", -1, 1}, LoopCase{"NoLoops", 0, 1},
                                           LoopCase{"TwoMoreLoops", 2, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MixerTest, OneShotSoundIsMixedOnceIntoTheMusic) {
    const size_t jumpLength = frames(0.05);
    MIX_Audio *musicLevel = load("music.wav", device.freq, constantLevel(frames(0.1), 0.1f));
    MIX_Audio *jump = load("jump.wav", device.freq, constantLevel(jumpLength, 0.4f));
    MIX_Track *music = MIX_CreateTrack(mixer);
    ASSERT_TRUE(MIX_SetTrackAudio(music, musicLevel));
    ASSERT_TRUE(MIX_PlayTrack(music, loopOptions(-1)));
    ASSERT_TRUE(playFor(frames(0.1)));

    ASSERT_TRUE(MIX_PlayAudio(mixer, jump)) << SDL_GetError();
    ASSERT_TRUE(waitForLiveVoices(1));
    ASSERT_TRUE(playFor(frames(0.1)));
    const std::vector<float> out = played();

    const std::vector<Stretch> both = runsNear(out, 0.5f, 0.002f);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].length, jumpLength);
    ASSERT_GT(both[0].start, 0u);
    ASSERT_LT(both[0].start + both[0].length, out.size());
    EXPECT_NEAR(out[both[0].start - 1], 0.1f, 0.002f);
    EXPECT_NEAR(out[both[0].start + both[0].length], 0.1f, 0.002f);
}

TEST_F(MixerTest, ThousandOneShotsLeaveNoVoicesBehind) {
    MIX_Audio *musicLevel = load("music.wav", device.freq, constantLevel(frames(0.1), 0.1f));
    MIX_Audio *click = load("click.wav", device.freq, constantLevel(frames(0.01), 0.01f));
    MIX_Track *music = MIX_CreateTrack(mixer);
    ASSERT_TRUE(MIX_SetTrackAudio(music, musicLevel));
    ASSERT_TRUE(MIX_PlayTrack(music, loopOptions(-1)));
    const int before = MIX_Internal_LiveVoices(mixer);

    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(MIX_PlayAudio(mixer, click));
    EXPECT_GT(MIX_Internal_LiveVoices(mixer), before);
    EXPECT_TRUE(waitForLiveVoices(before));
    EXPECT_EQ(MIX_Internal_LiveVoices(mixer), before);
}

TEST_F(MixerTest, DestroyingAudioStopsWhatPlaysIt) {
    MIX_Audio *level = load("level.wav", device.freq, constantLevel(frames(0.1), 0.2f));
    MIX_Track *track = MIX_CreateTrack(mixer);
    ASSERT_TRUE(MIX_SetTrackAudio(track, level));
    ASSERT_TRUE(MIX_PlayTrack(track, loopOptions(-1)));
    ASSERT_TRUE(MIX_PlayAudio(mixer, level));
    ASSERT_TRUE(playFor(frames(0.05)));

    MIX_DestroyAudio(level);
    EXPECT_EQ(MIX_Internal_LiveVoices(mixer), 0);
    EXPECT_FALSE(MIX_PlayTrack(track, 0)) << "the track must have no audio left";
    ASSERT_TRUE(playFor(frames(0.05)));  // the audio thread carries on without it
}

TEST_F(MixerTest, UnloadableFilesGiveNullAndNameTheFile) {
    const fs::path garbage = dir / "garbage.wav";
    std::ofstream(garbage) << "this is not a wave file at all, not even close";
    const fs::path empty = dir / "empty.wav";
    std::ofstream{empty};
    const fs::path truncated = dir / "truncated.wav";
    writeWav(truncated, 22050, constantLevel(100, 0.1f));
    fs::resize_file(truncated, 30);

    for (const fs::path &path : {dir / "missing.wav", garbage, empty, truncated, dir}) {
        SCOPED_TRACE(path.string());
        SDL_ClearError();
        EXPECT_EQ(MIX_LoadAudio(mixer, path.c_str(), false), nullptr);
        EXPECT_NE(std::string(SDL_GetError()).find(path.string()), std::string::npos) << SDL_GetError();
    }
}

TEST_F(MixerTest, NullHandlesFailWithAnErrorAndHarmNothing) {
    MIX_Audio *audio = load("level.wav", device.freq, constantLevel(100, 0.1f));
    MIX_Track *track = MIX_CreateTrack(mixer);
    const fs::path path = dir / "level.wav";

    const std::vector<std::pair<const char *, std::function<bool()>>> calls = {
        {"LoadAudio without mixer", [&] { return MIX_LoadAudio(nullptr, path.c_str(), false) != nullptr; }},
        {"LoadAudio without path", [&] { return MIX_LoadAudio(mixer, nullptr, false) != nullptr; }},
        {"CreateTrack without mixer", [&] { return MIX_CreateTrack(nullptr) != nullptr; }},
        {"SetTrackAudio without track", [&] { return MIX_SetTrackAudio(nullptr, audio); }},
        {"PlayTrack without track", [&] { return MIX_PlayTrack(nullptr, 0); }},
        {"PlayTrack with no audio set", [&] { return MIX_PlayTrack(track, 0); }},
        {"PlayAudio without mixer", [&] { return MIX_PlayAudio(nullptr, audio); }},
        {"PlayAudio without audio", [&] { return MIX_PlayAudio(mixer, nullptr); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        SDL_ClearError();
        EXPECT_FALSE(call());
        EXPECT_STRNE(SDL_GetError(), "");
    }

    EXPECT_TRUE(MIX_SetTrackAudio(track, audio));
    EXPECT_TRUE(MIX_SetTrackAudio(track, nullptr));
    EXPECT_FALSE(MIX_PlayTrack(track, 0));
    EXPECT_EQ(MIX_Internal_LiveVoices(nullptr), -1);
    MIX_DestroyAudio(nullptr);
    MIX_DestroyTrack(nullptr);
    MIX_DestroyMixer(nullptr);
    EXPECT_EQ(MIX_Internal_LiveVoices(mixer), 0);
}

TEST_F(MixerTest, AudioOfAnotherMixerIsRefused) {
    MIX_Audio *audio = load("level.wav", device.freq, constantLevel(100, 0.1f));
    MIX_Mixer *other = MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    MIX_Track *otherTrack = MIX_CreateTrack(other);

    EXPECT_FALSE(MIX_PlayAudio(other, audio));
    EXPECT_FALSE(MIX_SetTrackAudio(otherTrack, audio));
    EXPECT_EQ(MIX_Internal_LiveVoices(other), 0);
    MIX_DestroyMixer(other);
}

}  // namespace
