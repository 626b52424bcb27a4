// Sounds in every format the mixer reads: each test sound is one second of a
// sine tone at its own pitch, rate and channel count, made once with Debian's
// encoders (sounds/make.sh).
#include "mixer_fixture.hpp"
#include "tone.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <random>
#include <vector>

namespace {

using namespace mixertest;
using namespace std::string_literals;

struct ToneFile {
    const char *name;  // in sounds/
    float hz;
    bool checksummed;  // damage in the data is found, not just heard
};

void PrintTo(const ToneFile &t, std::ostream *os) { *os << t.name; }

const ToneFile kTones[] = {{"tone.wav", 330, false},
                           {"tone.ogg", 440, true},
                           {"tone.opus", 550, true},
                           {"tone.mp3", 660, false},
                           {"tone.flac", 880, true}};

std::string testName(const ::testing::TestParamInfo<ToneFile> &info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

fs::path soundFile(const std::string &name) { return fs::path(MIXER_TEST_SOUNDS) / name; }

std::string readBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Where the played sound starts and ends: the first and last sample above a
// quiet level.
Stretch audible(const std::vector<float> &out) {
    const auto loud = [](float s) { return std::fabs(s) > 0.1f; };
    const auto first = std::find_if(out.begin(), out.end(), loud);
    if (first == out.end()) return {};
    const size_t start = static_cast<size_t>(first - out.begin());
    const size_t end = static_cast<size_t>(out.rend() - std::find_if(out.rbegin(), out.rend(), loud));
    return {start, end - start};
}

class Formats : public MixerTest, public ::testing::WithParamInterface<ToneFile> {
protected:
    MIX_Audio *loadTone() {
        MIX_Audio *audio = MIX_LoadAudio(mixer, soundFile(GetParam().name).c_str(), false);
        EXPECT_NE(audio, nullptr) << SDL_GetError();
        return audio;
    }

    // Plays the tone in full as often as asked and returns its audible stretch of output.
    Stretch playTone(Sint64 loops, std::vector<float> &out) {
        MIX_Audio *tone = loadTone();
        MIX_Track *track = MIX_CreateTrack(mixer);
        EXPECT_TRUE(MIX_SetTrackAudio(track, tone));
        EXPECT_TRUE(MIX_PlayTrack(track, loopOptions(loops))) << SDL_GetError();
        EXPECT_TRUE(waitForLiveVoices(0));
        EXPECT_TRUE(playFor(frames(0.05)));
        out = played();
        return audible(out);
    }
};

TEST_P(Formats, ToneIsHeardAtItsPitchForItsLength) {
    std::vector<float> out;
    const Stretch tone = playTone(0, out);
    ASSERT_GT(tone.length, 0u) << "nothing was heard";
    EXPECT_NEAR(double(tone.length), double(frames(1.0)), double(frames(0.02)));
    EXPECT_NEAR(dominantFrequency(out, tone.start + frames(0.1), frames(0.5), device.freq), GetParam().hz, 4.0f);
}

// Every tone holds a whole number of cycles, so a seamless loop is one
// unbroken tone: no stretch of silence, no step larger than the tone's own.
TEST_P(Formats, LoopingTrackRunsOverItsSeamsWithoutGapOrClick) {
    std::vector<float> out;
    const Stretch tone = playTone(2, out);
    ASSERT_GT(tone.length, 0u) << "nothing was heard";
    EXPECT_NEAR(double(tone.length), double(frames(3.0)), double(frames(0.03)));

    const float steepest = 2.0f * std::numbers::pi_v<float> * GetParam().hz * 0.5f / float(device.freq);
    const size_t gap = frames(0.001);
    size_t quiet = 0;
    for (size_t i = tone.start + 1; i < tone.start + tone.length; ++i) {
        quiet = std::fabs(out[i]) < 0.02f ? quiet + 1 : 0;
        ASSERT_LT(quiet, gap) << "a gap at " << double(i - tone.start) / device.freq << " s";
        ASSERT_LT(std::fabs(out[i] - out[i - 1]), 1.5f * steepest + 0.03f)
            << "a click at " << double(i - tone.start) / device.freq << " s";
    }
    for (double at : {0.9, 1.9})
        EXPECT_NEAR(dominantFrequency(out, tone.start + frames(at), frames(0.2), device.freq), GetParam().hz, 6.0f)
            << "across the seam at " << at + 0.1 << " s";
}

// A second play of a sound joins the first as a voice of its own rather
// than restarting it. Started together, the two sound as one tone of twice
// the amplitude.
TEST_P(Formats, PlaysOfOneSoundOverlap) {
    MIX_Audio *tone = loadTone();
    ASSERT_TRUE(MIX_Internal_PauseMixer(mixer, true)) << SDL_GetError();
    ASSERT_TRUE(MIX_PlayAudio(mixer, tone)) << SDL_GetError();
    ASSERT_TRUE(MIX_PlayAudio(mixer, tone));
    EXPECT_EQ(MIX_Internal_LiveVoices(mixer), 2);
    ASSERT_TRUE(MIX_Internal_PauseMixer(mixer, false)) << SDL_GetError();
    ASSERT_TRUE(waitForLiveVoices(0));
    ASSERT_TRUE(playFor(frames(0.05)));
    const std::vector<float> out = played();

    const Stretch both = audible(out);
    EXPECT_NEAR(double(both.length), double(frames(1.0)), double(frames(0.02)));
    EXPECT_NEAR(rms(out, both.start + frames(0.1), frames(0.8)), 2 * 0.5f / std::numbers::sqrt2_v<float>, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Sounds, Formats, ::testing::ValuesIn(kTones), testName);

// Five minutes of MP3 (one second of bare frames strung together) costs its
// file size, not the tens of megabytes it decodes to.
TEST_F(MixerTest, LongTrackKeepsItsFileNotItsSamples) {
    const std::string second = readBytes(soundFile("untagged.mp3"));
    std::string track;
    for (int i = 0; i < 300; ++i) track += second;
    const fs::path path = dir / "long.mp3";
    writeBytes(path, track);

    const auto heapInUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t before = heapInUse();
    MIX_Audio *audio = MIX_LoadAudio(mixer, path.c_str(), false);
    const size_t after = heapInUse();
    ASSERT_NE(audio, nullptr) << SDL_GetError();

    // The second holds the encoder's delay and padding, a little over a second.
    MIX_Audio *oneSecond = MIX_LoadAudio(mixer, soundFile("untagged.mp3").c_str(), false);
    const Sint64 frames = MIX_Internal_DecodeAll(audio);
    EXPECT_EQ(frames, 300 * MIX_Internal_DecodeAll(oneSecond));
    ASSERT_GT(frames, 300 * 22050);
    const double decodedBytes = double(frames) / 22050.0 * device.freq * SDL_AUDIO_FRAMESIZE(device);
    EXPECT_LT(after - before, track.size() + track.size() / 2);
    EXPECT_GT(decodedBytes, 20.0 * double(after - before));
}

TEST_F(MixerTest, FilesNoDecoderTakesGiveNullAndNameTheFile) {
    const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0"s;
    std::string oggOfAnotherKind = readBytes(soundFile("tone.ogg")).substr(0, 200);
    oggOfAnotherKind.replace(oggOfAnotherKind.find("vorbis"), 6, "theora");
    std::vector<std::pair<std::string, std::string>> files = {
        {"picture.ogg", png}, {"theora.ogg", oggOfAnotherKind}, {"text.mp3", "ID3 is not enough"}};
    for (const char *name : {"tone.ogg", "tone.opus", "tone.mp3", "tone.flac"})
        files.emplace_back(std::string("truncated-") + name, readBytes(soundFile(name)).substr(0, 100));

    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        writeBytes(path, bytes);
        SDL_ClearError();
        EXPECT_EQ(MIX_LoadAudio(mixer, path.c_str(), false), nullptr);
        EXPECT_NE(std::string(SDL_GetError()).find(path.string()), std::string::npos) << SDL_GetError();
    }
}

// Damage in the middle of a stream that checks its data: the sound loads
// (its start is sound), and the looping play ends where the damage is found.
// Without checksums (WAV, MP3) damage just sounds wrong.
class ChecksummedFormats : public Formats {};

std::vector<ToneFile> checksummedTones() {
    std::vector<ToneFile> tones;
    std::ranges::copy_if(kTones, std::back_inserter(tones), &ToneFile::checksummed);
    return tones;
}

TEST_P(ChecksummedFormats, DamageFoundWhilePlayingEndsThePlayQuietly) {
    std::string bytes = readBytes(soundFile(GetParam().name));
    bytes.replace(bytes.size() * 6 / 10, 4, "\x55\xAA\x55\xAA");
    const fs::path path = dir / GetParam().name;
    writeBytes(path, bytes);

    MIX_Audio *damaged = MIX_LoadAudio(mixer, path.c_str(), false);
    ASSERT_NE(damaged, nullptr) << SDL_GetError();
    EXPECT_EQ(MIX_Internal_DecodeAll(damaged), -1);
    MIX_Track *track = MIX_CreateTrack(mixer);
    ASSERT_TRUE(MIX_SetTrackAudio(track, damaged));
    ASSERT_TRUE(MIX_PlayTrack(track, loopOptions(-1)));
    EXPECT_TRUE(waitForLiveVoices(0)) << "the damaged loop never ended";
    ASSERT_TRUE(playFor(frames(0.05)));  // the audio thread carries on without it
}

INSTANTIATE_TEST_SUITE_P(Sounds, ChecksummedFormats, ::testing::ValuesIn(checksummedTones()), testName);

// Truncations and overwritten bytes, mostly in the headers, where the
// decoders read sizes and counts: loading and decoding must never crash.
TEST_P(Formats, DamagedHeadersNeverCrash) {
    const std::string intact = readBytes(soundFile(GetParam().name));
    std::vector<std::string> damaged;
    for (size_t length : {size_t{1}, size_t{4}, size_t{12}, size_t{27}, size_t{44}, size_t{58}, size_t{150},
                          size_t{400}, intact.size() / 2, intact.size() - 1})
        damaged.push_back(intact.substr(0, length));
    for (size_t at = 0; at < std::min<size_t>(intact.size(), 200); at += 3)
        for (const unsigned char value : {0x00, 0xFF}) {
            damaged.push_back(intact);
            damaged.back()[at] = static_cast<char>(value);
        }
    std::mt19937 random(21);
    for (int i = 0; i < 20; ++i) {
        damaged.push_back(intact);
        for (int j = 0; j < 8; ++j) damaged.back()[random() % intact.size()] = static_cast<char>(random());
    }

    // Every one that loads is decoded to its end, and played.
    const fs::path path = dir / GetParam().name;
    std::vector<MIX_Audio *> loaded;
    for (const std::string &bytes : damaged) {
        writeBytes(path, bytes);
        if (MIX_Audio *audio = MIX_LoadAudio(mixer, path.c_str(), false)) loaded.push_back(audio);
    }
    RecordProperty("loaded", static_cast<int>(loaded.size()));
    for (MIX_Audio *audio : loaded) {
        MIX_Internal_DecodeAll(audio);
        EXPECT_TRUE(MIX_PlayAudio(mixer, audio)) << SDL_GetError();
    }
    EXPECT_TRUE(waitForLiveVoices(0));
}

}  // namespace
