// WAV headers that ask for more than their file holds. SDL's WAV reader
// believes them: it sizes 24-bit output by the whole channel field, and
// reserves all the data a chunk declares. Each crafted file is loaded with
// SDL's allocations counted (every byte a WAV load takes comes from SDL's
// allocator), and may cost no more than a few times what it decodes to.
#include "mixer_fixture.hpp"

#include <malloc.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using namespace mixertest;

// SDL's allocator, counted: the usable size of every block while SDL holds
// it, and the most held at once. The blocks are plain malloc blocks, so one
// allocated before counting began is sized all the same when freed.
namespace counted {

SDL_malloc_func realMalloc = nullptr;
SDL_calloc_func realCalloc = nullptr;
SDL_realloc_func realRealloc = nullptr;
SDL_free_func realFree = nullptr;
std::atomic<Sint64> held{0};
std::atomic<Sint64> peak{0};

Sint64 sizeOf(void *block) { return block ? static_cast<Sint64>(malloc_usable_size(block)) : 0; }

void grew(Sint64 bytes) {
    const Sint64 now = held += bytes;
    Sint64 most = peak.load();
    while (now > most && !peak.compare_exchange_weak(most, now)) {
    }
}

void *SDLCALL allocate(size_t size) {
    void *block = realMalloc(size);
    grew(sizeOf(block));
    return block;
}

void *SDLCALL allocateZeroed(size_t count, size_t size) {
    void *block = realCalloc(count, size);
    grew(sizeOf(block));
    return block;
}

void *SDLCALL reallocate(void *old, size_t size) {
    const Sint64 before = sizeOf(old);
    void *block = realRealloc(old, size);
    if (block || size == 0) grew(sizeOf(block) - before);
    return block;
}

void SDLCALL release(void *block) {
    held -= sizeOf(block);
    realFree(block);
}

}  // namespace counted

struct CountedSdlAllocations {
    CountedSdlAllocations() {
        SDL_GetMemoryFunctions(&counted::realMalloc, &counted::realCalloc, &counted::realRealloc, &counted::realFree);
        SDL_SetMemoryFunctions(counted::allocate, counted::allocateZeroed, counted::reallocate, counted::release);
    }
    ~CountedSdlAllocations() {
        SDL_SetMemoryFunctions(counted::realMalloc, counted::realCalloc, counted::realRealloc, counted::realFree);
    }
    CountedSdlAllocations(const CountedSdlAllocations &) = delete;
    CountedSdlAllocations &operator=(const CountedSdlAllocations &) = delete;

    // The most SDL held at once while `run` ran, beyond what it held before.
    template <class Run>
    Sint64 peakGrowth(Run run) {
        const Sint64 before = counted::held.load();
        counted::peak = before;
        run();
        return counted::peak.load() - before;
    }
};

void appendLe(std::string &bytes, Uint32 value, int width) {
    for (int i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i));
}

// A 24-bit PCM WAV at 22,050 Hz holding `dataBytes` bytes of sound, with the
// channel field, block size and data length as given. An odd-sized chunk
// leads, so that its padding byte must be stepped over to find the format.
std::string wav24(Uint16 channelField, Uint16 blockAlign, Uint32 declaredData, size_t dataBytes) {
    std::string body = "WAVE";
    body += "JUNK";
    appendLe(body, 3, 4);
    body += std::string("abc\0", 4);
    body += "fmt ";
    appendLe(body, 16, 4);
    appendLe(body, 1, 2);  // PCM
    appendLe(body, channelField, 2);
    appendLe(body, 22050, 4);
    appendLe(body, 22050u * blockAlign, 4);
    appendLe(body, blockAlign, 2);
    appendLe(body, 24, 2);
    body += "data";
    appendLe(body, declaredData, 4);
    for (size_t i = 0; i < dataBytes; ++i) body += static_cast<char>(i * 37);
    std::string file = "RIFF";
    appendLe(file, static_cast<Uint32>(body.size()), 4);
    return file + body;
}

struct HeaderCase {
    const char *name;
    Uint16 channelField;
    Uint16 blockAlign;
    Uint32 declaredData;
    const char *error;  // what the refusal says, or null: it loads
};

constexpr size_t kDataBytes = 6000;
// What those bytes decode to as 24-bit samples, which SDL widens to 32 bits.
constexpr Sint64 kDecodedBytes = kDataBytes / 3 * 4;

TEST_F(MixerTest, WavHeadersAskingForMoreThanTheFileHoldsCostWhatTheFileHolds) {
    const std::vector<HeaderCase> cases = {
        {"no-channels", 0, 6, kDataBytes, "gives 0 channels"},
        {"nine-channels", 9, 27, kDataBytes, "gives 9 channels"},
        // Read by SDL as 2 channels, after widening for 65,282.
        {"channels-0xFF02", 0xFF02, 6, kDataBytes, "gives 65282 channels"},
        {"channels-0xFFFF", 0xFFFF, 3, kDataBytes, "gives 65535 channels"},
        {"data-twice-the-file", 2, 6, 2 * kDataBytes, nullptr},
        {"data-0xFFFFFFFF", 2, 6, 0xFFFFFFFF, nullptr},
        {"stereo-24-bit", 2, 6, kDataBytes, nullptr},
    };
    std::vector<MIX_Audio *> loaded;
    CountedSdlAllocations allocations;
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".wav");
        std::ofstream(path, std::ios::binary) << wav24(c.channelField, c.blockAlign, c.declaredData, kDataBytes);

        MIX_Audio *audio = nullptr;
        const Sint64 growth = allocations.peakGrowth([&] { audio = MIX_LoadAudio(mixer, path.c_str(), false); });
        RecordProperty(c.name, std::to_string(growth));
        EXPECT_LT(growth, 4 * kDecodedBytes + 16384);

        if (c.error) {
            EXPECT_EQ(audio, nullptr);
            const std::string error = SDL_GetError();
            EXPECT_NE(error.find(path.string()), std::string::npos) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            ASSERT_NE(audio, nullptr) << SDL_GetError();
            EXPECT_EQ(MIX_Internal_DecodeAll(audio), Sint64{kDataBytes / 6}) << "the frames the file holds";
            loaded.push_back(audio);
        }
    }
    // Played once every load is counted: a voice's first mix allocates on the audio thread.
    for (MIX_Audio *audio : loaded) EXPECT_TRUE(MIX_PlayAudio(mixer, audio)) << SDL_GetError();
    EXPECT_TRUE(waitForLiveVoices(0));
}

}  // namespace
