// The sound formats the mixer reads, each through its usual library:
// WAV through SDL, Ogg Vorbis through libvorbisfile, Opus through libopusfile,
// MP3 through libmpg123 and FLAC through libFLAC. A sound is told apart by
// its first bytes, never by its file name.
//
// A loaded sound keeps its file's bytes; every voice that plays it opens a
// decoder of its own over those bytes, so plays of one sound may overlap and
// a long track costs about its file size, not its decoded size.
#pragma once

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_stdinc.h>

#include <memory>
#include <vector>

enum class Codec { Wav, Vorbis, Opus, Mp3, Flac };

struct SdlFree {
    void operator()(void *p) const { SDL_free(p); }
};

// What a loaded sound holds: the file's bytes, or for WAV its samples (SDL
// reads WAV whole; its samples are about the size of the file).
struct SoundData {
    Codec codec = Codec::Wav;
    std::unique_ptr<Uint8, SdlFree> bytes;
    size_t size = 0;
    SDL_AudioSpec spec{};  // of the first decoded chunk: the format a voice starts in
};

struct Decoder;
struct DecoderDeleter {
    void operator()(Decoder *d) const;
};
using DecoderPtr = std::unique_ptr<Decoder, DecoderDeleter>;

// Samples a decoder handed out; valid until its next read or rewind.
struct Chunk {
    SDL_AudioSpec spec{};
    const void *data = nullptr;
    int bytes = 0;
};

enum class ReadResult { Sound, End, Broken };

// Reads a sound file into memory and checks that it decodes: null with SDL's
// error set when no decoder accepts it or its first sound cannot be decoded.
std::unique_ptr<SoundData> loadSound(const char *path);

// A decoder at the start of the sound; null with SDL's error set on failure.
// It reads the sound's bytes in place, so they must outlive it.
DecoderPtr openDecoder(const SoundData &sound);

// The next samples (Sound), the end of the stream (End), or damage found in
// it (Broken). A Sound chunk may be empty.
ReadResult readChunk(Decoder &decoder, Chunk &chunk);

// Back to the first sample, for the next pass of a loop.
bool rewind(Decoder &decoder);
