#pragma once
// Start-up, resource loading and shut-down.

#include <SDL3/SDL_init.h>
#include <SDL3_net/SDL_net.h>

#include <exception>
#include <stdexcept>
#include <string>

inline constexpr const char* AUDIO_TABLE_FILE = "res/audio.json";
inline constexpr const char* LEVEL_FILE = "res/tarvok.ldtk";

// Fills Ctx::audioTable from "res/audio.json"; needs Ctx::mixer.
void loadAudioTable();

// Loads the level, the images and the weapon table, starts the music and
// makes the shadow filter; needs Ctx::renderer, Ctx::mixer and the sound table.
void loadAssets();

// Opens one of the game's UDP ports on all local addresses; null, with the
// reason as SDL's error, when any socket on this machine already holds it.
NET_DatagramSocket* openGameSocket(Uint16 port);

// Makes the level's ladders, weapon pickups and lights in Ctx::world.
void createLevelEntities();

// Ends a callback on an error: the message on standard error, and the
// failure result that makes SDL end the program.
SDL_AppResult failOn(const std::exception& error);

// Runs a reader, naming its file in any error that the reader raises.
template <class Read>
void readingFile(const char* path, Read&& read)
{
    try {
        read();
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string(path) + ": " + error.what());
    }
}
