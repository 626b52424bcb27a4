// One SDL audio stream per mixer, bound to its device. SDL asks the stream for
// data on its audio thread; the stream's get-callback then mixes every playing
// voice (tracks and one-shot plays) into a buffer in the device's format.
// Each voice decodes its sound as it plays, through an audio stream of its own
// that turns the sound's format into the mixer's; a loop goes on feeding the
// same stream from the sound's start, so the seam has no gap.
// The voices' streams come from a pool made before the mixer's own stream.
// SDL_Quit destroys every audio stream, newest first: the mixer's stream goes
// first, and with it the callback (SDL waits for a running one), so no voice's
// stream is destroyed while the callback still reads it. When more sounds
// play at once than the pool holds, the pool doubles and the mixer's stream
// is made anew after it.
// Everything the callback reads is changed only under the stream's lock, which
// SDL holds around the callback.
#include <SDL3_mixer/SDL_mixer.h>

#include "decoders.h"
#include "mixer_internal.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The voices' streams, made up front; the lent ones come back when their
// voice goes, on whichever thread that happens.
struct StreamPool {
    std::mutex mutex;
    std::vector<SDL_AudioStream *> all;
    std::vector<SDL_AudioStream *> free;

    StreamPool() = default;
    StreamPool(const StreamPool &) = delete;
    StreamPool &operator=(const StreamPool &) = delete;
    ~StreamPool() {
        for (SDL_AudioStream *s : all) SDL_DestroyAudioStream(s);
    }
};

// A stream lent by the pool, given back emptied when it goes.
class PooledStream {
public:
    PooledStream() = default;
    PooledStream(SDL_AudioStream *s, StreamPool *p) : stream_(s), pool_(p) {}
    PooledStream(PooledStream &&other) noexcept { swap(other); }
    PooledStream &operator=(PooledStream &&other) noexcept {
        PooledStream(std::move(other)).swap(*this);
        return *this;
    }
    ~PooledStream() {
        if (!stream_) return;
        SDL_ClearAudioStream(stream_);
        const std::lock_guard lock(pool_->mutex);
        pool_->free.push_back(stream_);  // never grows: room for every stream was kept
    }
    SDL_AudioStream *get() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }

private:
    void swap(PooledStream &other) noexcept {
        std::swap(stream_, other.stream_);
        std::swap(pool_, other.pool_);
    }
    SDL_AudioStream *stream_ = nullptr;
    StreamPool *pool_ = nullptr;
};

struct Voice {
    const MIX_Audio *audio = nullptr;
    DecoderPtr decoder{};
    PooledStream stream{};  // the sound's format in, the mixer's out
    SDL_AudioSpec input{};                                     // the stream's input format now
    Sint64 loopsLeft = 0;       // passes still to come after this one; negative: no end
    bool passHadSound = false;  // an empty pass must not loop in place
    bool decoded = false;       // all that will play is in the stream
    bool playing = false;
};

struct StreamLock {
    explicit StreamLock(SDL_AudioStream *s) : stream(s) { SDL_LockAudioStream(stream); }
    ~StreamLock() { SDL_UnlockAudioStream(stream); }
    StreamLock(const StreamLock &) = delete;
    StreamLock &operator=(const StreamLock &) = delete;
    SDL_AudioStream *stream;
};

}  // namespace

struct MIX_Audio {
    MIX_Mixer *mixer = nullptr;
    std::unique_ptr<SoundData> sound;
};

struct MIX_Track {
    MIX_Mixer *mixer = nullptr;
    Voice voice;  // voice.audio is the track's audio, playing or not
};

struct MIX_Mixer {
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec spec{};
    StreamPool voiceStreams;  // destroyed after every voice below has given its stream back
    SDL_AudioStream *stream = nullptr;
    int frameSize = 0;
    int silence = 0;
    std::vector<Uint8> mixBuffer;    // sized up front; grow only if SDL asks for more
    std::vector<Uint8> voiceBuffer;
    std::vector<Voice> oneShots;
    std::vector<std::unique_ptr<MIX_Track>> tracks;
    std::vector<std::unique_ptr<MIX_Audio>> audios;

    MIX_Mixer() = default;
    MIX_Mixer(const MIX_Mixer &) = delete;
    MIX_Mixer &operator=(const MIX_Mixer &) = delete;
    // The stream goes first: once it is destroyed no callback can still be
    // reading the voices, tracks and audio destroyed after it.
    ~MIX_Mixer() {
        if (stream) SDL_DestroyAudioStream(stream);
        if (device) SDL_CloseAudioDevice(device);
    }
};

namespace {

// Mixers alive, so that MIX_Quit can close their devices.
struct Registry {
    std::mutex mutex;
    int initCount = 0;
    std::vector<std::unique_ptr<MIX_Mixer>> mixers;
};

// Never destroyed: a mixer still open at exit must not be closed from static
// destruction, after the program may already have shut SDL down.
Registry &registry() {
    static Registry &r = *new Registry;
    return r;
}

bool sameFormat(const SDL_AudioSpec &a, const SDL_AudioSpec &b) {
    return a.format == b.format && a.channels == b.channels && a.freq == b.freq;
}

// Nothing more will be decoded: what the stream holds still plays.
void finishDecoding(Voice &v) {
    SDL_FlushAudioStream(v.stream.get());
    v.decoded = true;
}

void decodeMore(Voice &v) {
    Chunk chunk;
    switch (readChunk(*v.decoder, chunk)) {
    case ReadResult::Sound:
        if (chunk.bytes == 0) return;
        if (!sameFormat(chunk.spec, v.input)) {
            if (!SDL_SetAudioStreamFormat(v.stream.get(), &chunk.spec, nullptr)) return finishDecoding(v);
            v.input = chunk.spec;
        }
        if (!SDL_PutAudioStreamData(v.stream.get(), chunk.data, chunk.bytes)) return finishDecoding(v);
        v.passHadSound = true;
        return;
    case ReadResult::End:
        if (v.loopsLeft != 0 && v.passHadSound && rewind(*v.decoder)) {
            if (v.loopsLeft > 0) --v.loopsLeft;
            v.passHadSound = false;
            return;
        }
        return finishDecoding(v);
    case ReadResult::Broken:
        // Damage found while playing ends the voice, quietly.
        return finishDecoding(v);
    }
}

void mixVoice(Voice &v, Uint8 *dst, Uint8 *scratch, int len, SDL_AudioFormat format) {
    while (!v.decoded && SDL_GetAudioStreamAvailable(v.stream.get()) < len) decodeMore(v);
    const int got = SDL_GetAudioStreamData(v.stream.get(), scratch, len);
    if (got > 0) SDL_MixAudio(dst, scratch, format, static_cast<Uint32>(got), 1.0f);
    if (got < 0 || (v.decoded && SDL_GetAudioStreamAvailable(v.stream.get()) <= 0)) v.playing = false;
}

void SDLCALL feedDevice(void *userdata, SDL_AudioStream *stream, int additional, int total);

// The mixer's stream, made anew: the newest of all streams again. Mixing
// pauses between the two for a moment.
bool renewMixerStream(MIX_Mixer &m) {
    SDL_AudioStream *fresh = SDL_CreateAudioStream(&m.spec, &m.spec);
    if (!fresh) return false;
    if (!SDL_SetAudioStreamGetCallback(fresh, feedDevice, &m)) {
        SDL_DestroyAudioStream(fresh);
        return false;
    }
    SDL_UnbindAudioStream(m.stream);  // waits for a callback that runs
    SDL_DestroyAudioStream(m.stream);
    m.stream = fresh;
    return SDL_BindAudioStream(m.device, m.stream);
}

// Called on the thread that plays sounds, never inside the callback.
bool addVoiceStreams(MIX_Mixer &m, size_t count) {
    std::vector<SDL_AudioStream *> added;
    for (size_t i = 0; i < count; ++i) {
        SDL_AudioStream *s = SDL_CreateAudioStream(&m.spec, &m.spec);
        if (!s) break;
        added.push_back(s);
    }
    {
        const std::lock_guard lock(m.voiceStreams.mutex);
        const size_t total = m.voiceStreams.all.size() + added.size();
        m.voiceStreams.all.insert(m.voiceStreams.all.end(), added.begin(), added.end());
        m.voiceStreams.free.reserve(total);  // giving a stream back never allocates
        m.voiceStreams.free.insert(m.voiceStreams.free.end(), added.begin(), added.end());
    }
    return added.size() == count;
}

// A free stream of the pool, or none.
PooledStream lendVoiceStream(MIX_Mixer &m) {
    const std::lock_guard lock(m.voiceStreams.mutex);
    if (m.voiceStreams.free.empty()) return {};
    PooledStream lent(m.voiceStreams.free.back(), &m.voiceStreams);
    m.voiceStreams.free.pop_back();
    return lent;
}

// Only this thread adds streams, so the pool's size can be read unlocked.
PooledStream takeVoiceStream(MIX_Mixer &m) {
    if (PooledStream lent = lendVoiceStream(m)) return lent;
    if (!addVoiceStreams(m, m.voiceStreams.all.size()) || !renewMixerStream(m)) return {};
    return lendVoiceStream(m);
}

// A voice at the sound's start, made outside the mixer's lock: opening a
// decoder reads the sound's headers. Not playing, with SDL's error set, on failure.
Voice startVoice(MIX_Mixer &m, const MIX_Audio &audio, Sint64 loops) {
    Voice v{.audio = &audio, .input = audio.sound->spec, .loopsLeft = loops};
    v.decoder = openDecoder(*audio.sound);
    if (!v.decoder) return v;
    v.stream = takeVoiceStream(m);
    v.playing = v.stream && SDL_SetAudioStreamFormat(v.stream.get(), &v.input, &m.spec);
    return v;
}

bool anyPlaying(const MIX_Mixer &m) {
    return !m.oneShots.empty() ||
           std::any_of(m.tracks.begin(), m.tracks.end(), [](const auto &t) { return t->voice.playing; });
}

// Runs on SDL's audio thread with the stream locked.
void SDLCALL feedDevice(void *userdata, SDL_AudioStream *stream, int additional, int /*total*/) {
    MIX_Mixer &m = *static_cast<MIX_Mixer *>(userdata);
    if (additional <= 0 || !anyPlaying(m)) return;  // SDL plays silence by itself
    const int len = (additional + m.frameSize - 1) / m.frameSize * m.frameSize;
    if (m.mixBuffer.size() < static_cast<size_t>(len)) {
        m.mixBuffer.resize(len);
        m.voiceBuffer.resize(len);
    }
    Uint8 *buf = m.mixBuffer.data();
    SDL_memset(buf, m.silence, len);
    for (auto &track : m.tracks)
        if (track->voice.playing) mixVoice(track->voice, buf, m.voiceBuffer.data(), len, m.spec.format);
    for (size_t i = 0; i < m.oneShots.size();) {
        mixVoice(m.oneShots[i], buf, m.voiceBuffer.data(), len, m.spec.format);
        if (m.oneShots[i].playing) {
            ++i;
        } else {
            m.oneShots[i] = std::move(m.oneShots.back());
            m.oneShots.pop_back();
        }
    }
    SDL_PutAudioStreamData(stream, buf, len);
}

// Sounds that may play at once before the pool grows, tracks included.
constexpr size_t FIRST_VOICE_STREAMS = 16;

std::unique_ptr<MIX_Mixer> openMixer(SDL_AudioDeviceID devid, const SDL_AudioSpec *spec) {
    auto m = std::make_unique<MIX_Mixer>();
    m->device = SDL_OpenAudioDevice(devid, spec);
    if (!m->device) return nullptr;
    if (!SDL_IsAudioDevicePlayback(m->device)) {
        SDL_SetError("Audio device %u is not a playback device", static_cast<unsigned>(devid));
        return nullptr;
    }
    int deviceFrames = 0;
    if (!SDL_GetAudioDeviceFormat(m->device, &m->spec, &deviceFrames)) return nullptr;
    m->frameSize = SDL_AUDIO_FRAMESIZE(m->spec);
    m->silence = SDL_GetSilenceValueForFormat(m->spec.format);
    // Room for a few device buffers, so the audio thread need not allocate.
    m->mixBuffer.resize(static_cast<size_t>(std::max(deviceFrames, 1024)) * m->frameSize * 4);
    m->voiceBuffer.resize(m->mixBuffer.size());
    m->oneShots.reserve(32);
    // Before the mixer's own stream: see the top of this file.
    if (!addVoiceStreams(*m, FIRST_VOICE_STREAMS)) return nullptr;
    m->stream = SDL_CreateAudioStream(&m->spec, &m->spec);
    if (!m->stream) return nullptr;
    if (!SDL_SetAudioStreamGetCallback(m->stream, feedDevice, m.get())) return nullptr;
    if (!SDL_BindAudioStream(m->device, m->stream)) return nullptr;
    return m;
}

// A malformed file's error names the file; SDL's own text may not.
void prefixErrorWithPath(const char *path) {
    const std::string reason = SDL_GetError();
    if (reason.find(path) == std::string::npos) SDL_SetError("%s: %s", path, reason.c_str());
}

}  // namespace

int MIX_Internal_LiveVoices(MIX_Mixer *mixer) {
    if (!mixer) return -1;
    StreamLock lock(mixer->stream);
    const auto playingTracks =
        std::count_if(mixer->tracks.begin(), mixer->tracks.end(), [](const auto &t) { return t->voice.playing; });
    return static_cast<int>(mixer->oneShots.size() + playingTracks);
}

bool MIX_Internal_PauseMixer(MIX_Mixer *mixer, bool paused) {
    if (!mixer) return SDL_InvalidParamError("mixer");
    return paused ? SDL_PauseAudioDevice(mixer->device) : SDL_ResumeAudioDevice(mixer->device);
}

Sint64 MIX_Internal_DecodeAll(const MIX_Audio *audio) {
    if (!audio) return -1;
    const DecoderPtr decoder = openDecoder(*audio->sound);
    if (!decoder) return -1;
    Sint64 frames = 0;
    for (Chunk chunk;;) {
        switch (readChunk(*decoder, chunk)) {
        case ReadResult::Sound:
            if (chunk.bytes > 0) frames += chunk.bytes / SDL_AUDIO_FRAMESIZE(chunk.spec);
            break;
        case ReadResult::End: return frames;
        case ReadResult::Broken: return -1;
        }
    }
}

extern "C" {

bool MIX_Init(void) {
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return false;
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    ++r.initCount;
    return true;
}

void MIX_Quit(void) {
    Registry &r = registry();
    std::vector<std::unique_ptr<MIX_Mixer>> closing;
    {
        const std::lock_guard lock(r.mutex);
        if (r.initCount == 0) return;
        if (--r.initCount == 0) closing.swap(r.mixers);
    }
    closing.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

MIX_Mixer *MIX_CreateMixerDevice(SDL_AudioDeviceID devid, const SDL_AudioSpec *spec) {
    std::unique_ptr<MIX_Mixer> mixer = openMixer(devid, spec);
    if (!mixer) return nullptr;
    MIX_Mixer *handle = mixer.get();
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    r.mixers.push_back(std::move(mixer));
    return handle;
}

void MIX_DestroyMixer(MIX_Mixer *mixer) {
    if (!mixer) return;
    std::unique_ptr<MIX_Mixer> closing;
    Registry &r = registry();
    {
        const std::lock_guard lock(r.mutex);
        const auto it = std::find_if(r.mixers.begin(), r.mixers.end(),
                                     [mixer](const auto &m) { return m.get() == mixer; });
        if (it == r.mixers.end()) return;
        closing = std::move(*it);
        r.mixers.erase(it);
    }
}

// Never decoded ahead, predecode or not: a sound keeps its file's bytes.
MIX_Audio *MIX_LoadAudio(MIX_Mixer *mixer, const char *path, bool /*predecode*/) {
    if (!mixer) {
        SDL_InvalidParamError("mixer");
        return nullptr;
    }
    if (!path) {
        SDL_InvalidParamError("path");
        return nullptr;
    }
    std::unique_ptr<SoundData> sound = loadSound(path);
    if (!sound) {
        prefixErrorWithPath(path);
        return nullptr;
    }
    auto audio = std::make_unique<MIX_Audio>(MIX_Audio{.mixer = mixer, .sound = std::move(sound)});
    MIX_Audio *handle = audio.get();
    StreamLock lock(mixer->stream);
    mixer->audios.push_back(std::move(audio));
    return handle;
}

void MIX_DestroyAudio(MIX_Audio *audio) {
    if (!audio) return;
    MIX_Mixer &m = *audio->mixer;
    std::unique_ptr<MIX_Audio> freed;  // freed after the lock is let go
    StreamLock lock(m.stream);
    std::erase_if(m.oneShots, [audio](const Voice &v) { return v.audio == audio; });
    for (auto &track : m.tracks)
        if (track->voice.audio == audio) track->voice = {};
    const auto it = std::find_if(m.audios.begin(), m.audios.end(), [audio](const auto &a) { return a.get() == audio; });
    freed = std::move(*it);
    m.audios.erase(it);
}

MIX_Track *MIX_CreateTrack(MIX_Mixer *mixer) {
    if (!mixer) {
        SDL_InvalidParamError("mixer");
        return nullptr;
    }
    auto track = std::make_unique<MIX_Track>();
    track->mixer = mixer;
    MIX_Track *handle = track.get();
    StreamLock lock(mixer->stream);
    mixer->tracks.push_back(std::move(track));
    return handle;
}

void MIX_DestroyTrack(MIX_Track *track) {
    if (!track) return;
    MIX_Mixer &m = *track->mixer;
    std::unique_ptr<MIX_Track> freed;
    StreamLock lock(m.stream);
    const auto it = std::find_if(m.tracks.begin(), m.tracks.end(), [track](const auto &t) { return t.get() == track; });
    freed = std::move(*it);
    m.tracks.erase(it);
}

bool MIX_SetTrackAudio(MIX_Track *track, MIX_Audio *audio) {
    if (!track) return SDL_InvalidParamError("track");
    if (audio && audio->mixer != track->mixer) return SDL_SetError("Audio was loaded for another mixer");
    StreamLock lock(track->mixer->stream);
    track->voice = Voice{.audio = audio};
    return true;
}

bool MIX_PlayTrack(MIX_Track *track, SDL_PropertiesID options) {
    if (!track) return SDL_InvalidParamError("track");
    const Sint64 loops = SDL_GetNumberProperty(options, MIX_PROP_PLAY_LOOPS_NUMBER, 0);
    // Only calls like this one change the track's audio; the audio thread
    // leaves it alone, so it can be read without the lock.
    const MIX_Audio *audio = track->voice.audio;
    if (!audio) return SDL_SetError("Track has no audio to play");
    Voice v = startVoice(*track->mixer, *audio, loops);
    if (!v.playing) return false;
    StreamLock lock(track->mixer->stream);
    std::swap(track->voice, v);  // the old voice goes after the lock is let go
    return true;
}

bool MIX_PlayAudio(MIX_Mixer *mixer, MIX_Audio *audio) {
    if (!mixer) return SDL_InvalidParamError("mixer");
    if (!audio) return SDL_InvalidParamError("audio");
    if (audio->mixer != mixer) return SDL_SetError("Audio was loaded for another mixer");
    Voice v = startVoice(*mixer, *audio, 0);
    if (!v.playing) return false;
    StreamLock lock(mixer->stream);
    mixer->oneShots.push_back(std::move(v));
    return true;
}

}  // extern "C"
