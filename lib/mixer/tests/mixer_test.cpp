// Mixing, looping and clean-up of the mixer, heard through SDL's disk audio
// driver: what the device plays lands in a raw file that the tests read back.
#include "mixer_fixture.hpp"

#include <ostream>

namespace {

using namespace mixertest;

// Plays a 0.2 s tone on an endless loop for ten of its lengths, then checks that one voice is
// still live and that the level never drops out across the loop's seams.
TEST_F(MixerTest, EndlessLoopKeepsPlayingWellPastItsLength) {
    // A tone at another rate than the device's, so it is resampled on load.
    const int rate = device.freq == 22050 ? 16000 : 22050;
    // rate / 5 frames at rate is 0.2 s; at 22050 that is 4410 frames, and at 16000 it is 3200.
    MIX_Audio *tone = load("tone.wav", rate, sineTone(rate / 5, rate, 440.0f, 0.5f));
    MIX_Track *music = MIX_CreateTrack(mixer);
    ASSERT_TRUE(MIX_SetTrackAudio(music, tone));
    ASSERT_TRUE(MIX_PlayTrack(music, loopOptions(-1))) << SDL_GetError();

    // Counted at the device's rate, because the tone was resampled on load; on a 48000 Hz device
    // this is 9600 frames.
    const size_t toneLength = frames(0.2);
    ASSERT_TRUE(playFor(10 * toneLength));
    // Still exactly one voice, since a track looping with -1 never finishes.
    EXPECT_EQ(MIX_Internal_LiveVoices(mixer), 1);
    const std::vector<float> out = played();

    // The first sample above 0.05 marks where the tone begins in the output.
    const auto first = std::find_if(out.begin(), out.end(), [](float s) { return std::fabs(s) > 0.05f; });
    ASSERT_NE(first, out.end()) << "the tone never played";
    const size_t start = static_cast<size_t>(first - out.begin());
    // Only eight of the ten lengths waited for are checked, which leaves room for the delay before
    // the track starts.
    ASSERT_GE(out.size(), start + 8 * toneLength);
    const size_t window = frames(0.05);
    // Each 0.05 s window holds exactly 22 cycles of 440 Hz, so its RMS is 0.5 / √2 ≈ 0.354 at any
    // phase; a gap at a seam would pull one window below that.
    for (size_t at = start; at + window <= start + 8 * toneLength; at += window)
        EXPECT_NEAR(rms(out, at, window), 0.5f / std::numbers::sqrt2_v<float>, 0.05f) << "at frame " << at;
}

// One loop count, paired with how many times the audio should be heard in a row.
struct LoopCase {
    const char *name;
    Sint64 loops;  // negative: no options at all
    // Loops N gives N + 1 passes: one play plus N repeats.
    size_t passes;
};

// Lets the test framework name each case by its name field in test names and failure output.
void PrintTo(const LoopCase &c, std::ostream *os) { *os << c.name; }

class TrackLoops : public MixerTest, public ::testing::WithParamInterface<LoopCase> {};

// A constant 0.25 level at the device's rate plays back-to-back into one unbroken run, so a gap
// between passes would split it into several runs and an extra or missing pass would change its
// length.
TEST_P(TrackLoops, PlaysTheAudioAsOftenAsAsked) {
    const LoopCase &c = GetParam();
    // At the device's own rate, so the level comes through sample-exact.
    const size_t length = frames(0.05);
    MIX_Audio *level = load("level.wav", device.freq, constantLevel(length, 0.25f));
    MIX_Track *track = MIX_CreateTrack(mixer);
    ASSERT_TRUE(MIX_SetTrackAudio(track, level));
    // A properties ID of 0 plays the track with no options at all, which covers the NoOptions
    // case.
    ASSERT_TRUE(MIX_PlayTrack(track, c.loops < 0 ? 0 : loopOptions(c.loops))) << SDL_GetError();

    // First every voice must finish, then a little more is played so the end of the sound reaches
    // the file before it is read.
    ASSERT_TRUE(waitForLiveVoices(0));
    ASSERT_TRUE(playFor(length));
    // The 0.002 tolerance lets through the small error from converting the 16-bit level to float.
    const std::vector<Stretch> runs = runsNear(played(), 0.25f, 0.002f);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].length, c.passes * length);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackLoops,
                         ::testing::Values(LoopCase{"NoOptions", -1, 1}, LoopCase{"NoLoops", 0, 1},
                                           LoopCase{"TwoMoreLoops", 2, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// Music at 0.1 loops while a 0.05 s jump at 0.4 plays once; only where both are mixed does the
// output reach 0.5.
TEST_F(MixerTest, OneShotSoundIsMixedOnceIntoTheMusic) {
    const size_t jumpLength = frames(0.05);
    MIX_Audio *musicLevel = load("music.wav", device.freq, constantLevel(frames(0.1), 0.1f));
    MIX_Audio *jump = load("jump.wav", device.freq, constantLevel(jumpLength, 0.4f));
    MIX_Track *music = MIX_CreateTrack(mixer);
    ASSERT_TRUE(MIX_SetTrackAudio(music, musicLevel));
    ASSERT_TRUE(MIX_PlayTrack(music, loopOptions(-1)));
    // Starting the jump 0.1 s into the music puts music on both sides of it.
    ASSERT_TRUE(playFor(frames(0.1)));

    ASSERT_TRUE(MIX_PlayAudio(mixer, jump)) << SDL_GetError();
    // One live voice left means the jump has finished and only the looping music remains.
    ASSERT_TRUE(waitForLiveVoices(1));
    ASSERT_TRUE(playFor(frames(0.1)));
    const std::vector<float> out = played();

    // Exactly one run at 0.5, as long as the jump itself, shows it was mixed once and
    // sample-exact.
    const std::vector<Stretch> both = runsNear(out, 0.5f, 0.002f);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].length, jumpLength);
    // Both bounds are asserted so that the neighbours read below are inside the output.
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
    // Counts the music track's voice, so that the clicks can be told apart from it.
    const int before = MIX_Internal_LiveVoices(mixer);

    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(MIX_PlayAudio(mixer, click));
    // Right after queuing, at least some of the thousand clicks are still live.
    EXPECT_GT(MIX_Internal_LiveVoices(mixer), before);
    // Waits until every click has ended; the count must then stay at the music's own voice.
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
    // Both voices end as soon as the audio is destroyed, without waiting for the audio thread.
    EXPECT_EQ(MIX_Internal_LiveVoices(mixer), 0);
    // Destroying the audio also clears it from the track, so the track has nothing left to play.
    EXPECT_FALSE(MIX_PlayTrack(track, 0)) << "the track must have no audio left";
    ASSERT_TRUE(playFor(frames(0.05)));  // the audio thread carries on without it
}

TEST_F(MixerTest, UnloadableFilesGiveNullAndNameTheFile) {
    const fs::path garbage = dir / "garbage.wav";
    // Covers a file that is missing, garbage, empty, a cut-off header, and a directory given as a
    // path.
    std::ofstream(garbage) << "this is not a wave file at all, not even close";
    const fs::path empty = dir / "empty.wav";
    // The temporary stream creates the file and closes it at once, leaving it with no bytes.
    std::ofstream{empty};
    const fs::path truncated = dir / "truncated.wav";
    writeWav(truncated, 22050, constantLevel(100, 0.1f));
    // The 16-byte fmt body spans bytes 20 to 36, so a 30-byte cut ends inside it.
    fs::resize_file(truncated, 30);

    for (const fs::path &path : {dir / "missing.wav", garbage, empty, truncated, dir}) {
        SCOPED_TRACE(path.string());
        // Clearing first means any path found in the error comes from this load.
        SDL_ClearError();
        EXPECT_EQ(MIX_LoadAudio(mixer, path.c_str(), false), nullptr);
        EXPECT_NE(std::string(SDL_GetError()).find(path.string()), std::string::npos) << SDL_GetError();
    }
}

TEST_F(MixerTest, NullHandlesFailWithAnErrorAndHarmNothing) {
    MIX_Audio *audio = load("level.wav", device.freq, constantLevel(100, 0.1f));
    MIX_Track *track = MIX_CreateTrack(mixer);
    const fs::path path = dir / "level.wav";

    // Each call returns true only on success, so every case must return false and leave an error
    // message.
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
    // Setting a null audio is allowed and detaches the audio; playing the track then fails as if
    // none had been set.
    EXPECT_TRUE(MIX_SetTrackAudio(track, nullptr));
    EXPECT_FALSE(MIX_PlayTrack(track, 0));
    // A null mixer reports -1 instead of a voice count.
    EXPECT_EQ(MIX_Internal_LiveVoices(nullptr), -1);
    MIX_DestroyAudio(nullptr);
    MIX_DestroyTrack(nullptr);
    MIX_DestroyMixer(nullptr);
    // No voice was left over from any of the failed calls.
    EXPECT_EQ(MIX_Internal_LiveVoices(mixer), 0);
}

TEST_F(MixerTest, AudioOfAnotherMixerIsRefused) {
    MIX_Audio *audio = load("level.wav", device.freq, constantLevel(100, 0.1f));
    MIX_Mixer *other = MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    MIX_Track *otherTrack = MIX_CreateTrack(other);

    // Audio loaded into the fixture's mixer cannot be played or set on a track by another mixer.
    EXPECT_FALSE(MIX_PlayAudio(other, audio));
    EXPECT_FALSE(MIX_SetTrackAudio(otherTrack, audio));
    EXPECT_EQ(MIX_Internal_LiveVoices(other), 0);
    MIX_DestroyMixer(other);
}

// The game quits SDL with its music looping and a sound or two playing, and
// never shuts the mixer down: SDL then destroys every audio stream while
// the audio thread may be mixing. Many sounds at once make the pool of
// voice streams grow first.
TEST(MixerShutdown, QuittingSdlWhileSoundsPlayIsSafe) {
    // This test sets up SDL itself, so it makes its own directory; the process id in the name
    // keeps parallel runs apart.
    const fs::path dir = fs::temp_directory_path() / ("mixer_quit_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path tone = dir / "tone.wav";
    writeWav(tone, 22050, sineTone(22050, 22050, 440, 0.3f));
    // Each run waits between 0 and 7 ms (run % 8) before quitting, so SDL_Quit meets the mixing at
    // different points.
    for (int run = 0; run < 40; ++run) {
        // The disk driver at a fraction of real time keeps the audio thread
        // mixing nearly all the time, so SDL_Quit meets it mid-callback.
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "disk", SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, (dir / "played.raw").c_str(), SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_TIMESCALE, "0.01", SDL_HINT_OVERRIDE);
        ASSERT_TRUE(MIX_Init()) << SDL_GetError();
        MIX_Mixer *mixer = MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
        ASSERT_NE(mixer, nullptr) << SDL_GetError();
        MIX_Audio *audio = MIX_LoadAudio(mixer, tone.c_str(), false);
        ASSERT_NE(audio, nullptr) << SDL_GetError();
        MIX_Track *music = MIX_CreateTrack(mixer);
        ASSERT_TRUE(MIX_SetTrackAudio(music, audio));
        const SDL_PropertiesID loop = SDL_CreateProperties();
        SDL_SetNumberProperty(loop, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
        ASSERT_TRUE(MIX_PlayTrack(music, loop));
        SDL_DestroyProperties(loop);
        // Forty one-shots at once make the pool of voice streams grow before the quit.
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(MIX_PlayAudio(mixer, audio)) << SDL_GetError();
        SDL_Delay(static_cast<Uint32>(run % 8));
        // The mixer is never destroyed and MIX_Quit is never called; the next run starts again
        // from MIX_Init.
        SDL_Quit();
    }
    fs::remove_all(dir);
}

}  // namespace
