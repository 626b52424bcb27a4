#pragma once
// A complete, small set of the game's resource files written into a fresh
// working directory, so a start-up test changes only the file it is about:
// a sound table with two short WAV sounds, a two-weapon table, the small
// room level, three tiny images and an address file with a numeric address.

#include "support/game.hpp"

#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace startup {

namespace fs = std::filesystem;
using testsupport::writeText;

inline const char* const TWO_WEAPONS = R"([
  {"timeBetweenFires": 200, "type": 1, "accuracy": 0.05, "bulletSpeed": 300, "srcx": 48,
   "burst": 3, "fireSound": "ice", "ammo": 50, "damage": 12},
  {"timeBetweenFires": 90, "type": 2, "accuracy": 0.1, "bulletSpeed": 500, "srcx": 64,
   "burst": 1, "fireSound": "fire", "ammo": 200, "damage": 25}
])";

inline const char* const SOUNDS = R"({"jump": "res/jump.wav", "music": "res/music.wav"})";

// 16-bit mono PCM at 22050 Hz: a square wave of the given amplitude, or
// silence at amplitude 0.
inline void writeWav(const fs::path& path, int amplitude, int frames = 2205)
{
    std::vector<std::int16_t> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; i++)
        samples[static_cast<size_t>(i)] = static_cast<std::int16_t>((i / 25) % 2 ? amplitude : -amplitude);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t));
    std::string wav;
    const auto put = [&wav](std::uint32_t value, int bytes) {
        for (int b = 0; b < bytes; b++)
            wav += static_cast<char>((value >> (8 * b)) & 0xFF);
    };
    wav += "RIFF";
    put(36 + dataBytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);          // PCM
    put(1, 2);          // mono
    put(22050, 4);      // frames per second
    put(22050 * 2, 4);  // bytes per second
    put(2, 2);          // bytes per frame
    put(16, 2);         // bits per sample
    wav += "data";
    put(dataBytes, 4);
    wav.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    writeText(path, wav);
}

inline void writePng(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    SDL_Surface* surface = SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_FillSurfaceRect(surface, nullptr, 0xFF8040C0);
    ASSERT_TRUE(IMG_SavePNG(surface, path.string().c_str())) << SDL_GetError();
    SDL_DestroySurface(surface);
}

struct Drivers {
    const char* video = "dummy";
    const char* audio = "dummy";
    const char* render = nullptr;  // SDL's choice
};

// Makes a fresh working directory holding the whole resource set and the
// small room level, and enters it. The drivers are picked first: SDL reads
// the environment once, at its first call (writing the images is one).
inline fs::path enterGameDir(Drivers drivers = {})
{
    setenv("SDL_VIDEO_DRIVER", drivers.video, 1);
    setenv("SDL_AUDIO_DRIVER", drivers.audio, 1);
    if (drivers.render)
        setenv("SDL_RENDER_DRIVER", drivers.render, 1);
    fs::path dir = testsupport::enterWorkdir(false);
    writeText("res/audio.json", SOUNDS);
    writeWav("res/jump.wav", 8000);
    writeWav("res/music.wav", 8000);
    writeText("res/guns.json", TWO_WEAPONS);
    testsupport::writeLevel(testsupport::smallRoom());
    writePng("res/main-tileset.png");
    writePng("res/entity.png");
    writePng("res/light.png");
    writeText("res/ip.txt", "127.0.0.1\n");
    return dir;
}

// Starts the game once in this process; SDL_AppQuit follows at the end of
// the test as it follows every start-up, failed or not, and the working
// directory goes with it.
class StartedGame : public testing::Test {
protected:
    fs::path enterGameDir(Drivers drivers = {})
    {
        dir_ = startup::enterGameDir(drivers);
        return dir_;
    }

    SDL_AppResult start()
    {
        started_ = true;
        return testsupport::startGame();
    }

    // Starts the game and keeps what it wrote to standard error.
    SDL_AppResult startCapturingErrors(std::string& errors)
    {
        testing::internal::CaptureStderr();
        const SDL_AppResult result = start();
        errors = testing::internal::GetCapturedStderr();
        return result;
    }

    void TearDown() override
    {
        if (started_)
            SDL_AppQuit(nullptr, SDL_APP_SUCCESS);
        if (!dir_.empty()) {
            std::error_code ignored;
            fs::current_path(fs::temp_directory_path());
            fs::remove_all(dir_, ignored);
        }
    }

private:
    bool started_ = false;
    fs::path dir_;
};

template <class T>
int countOf(flecs::world& world)
{
    int count = 0;
    world.query<T>().each([&](flecs::entity, T&) { count++; });
    return count;
}

// The one entity of Ctx::world with T; fails the test unless there is one.
template <class T>
flecs::entity onlyEntityWith()
{
    flecs::entity found;
    int count = 0;
    Ctx::world.query<T>().each([&](flecs::entity entity, T&) {
        found = entity;
        count++;
    });
    EXPECT_EQ(count, 1);
    return found;
}

}  // namespace startup
