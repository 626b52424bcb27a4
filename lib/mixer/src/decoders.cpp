/*
 * Decodes sounds held in memory for the mixer. loadSound reads the whole file, tells the format
 * apart by its leading bytes, turns WAV into raw samples through SDL at once, and checks that a
 * first non-empty chunk decodes, recording its spec. openDecoder then gives a play its own heap
 * Decoder over the shared SoundData: a Cursor into the sound's bytes that the library callbacks
 * read through, and a per-format reader held in a variant. readChunk hands out chunks in the
 * decoder's own format (32-bit float for the compressed formats) until End or Broken, and rewind
 * seeks back to the start. A chunk points into the sound's bytes or the reader's buffer, which the
 * next read reuses.
 */
#include "decoders.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <variant>

namespace {

// Frames asked of a decoder at a time: a few milliseconds of sound.
constexpr int kChunkFrames = 4096;
// Opus hands out up to 120 ms a read, at 48 kHz.
constexpr int kOpusFrames = 5760;
// A decoder that keeps answering without sound or progress is stuck on damage.
constexpr int kMaxEmptyReads = 256;

// Where one decoder reads in a sound's bytes.
struct Cursor {
    // The bytes belong to the SoundData; readFrom and seekIn keep pos within 0 to size.
    const Uint8 *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
};

size_t readFrom(Cursor &c, void *to, size_t want) {
    // At the end it copies nothing and leaves pos as it is. Example: size 10, pos 8, want 5 copies
    // 2 bytes and moves pos to 10.
    const size_t n = std::min(want, c.size - c.pos);
    if (n > 0) std::memcpy(to, c.data + c.pos, n);
    c.pos += n;
    return n;
}

// As lseek: the new position, or -1.
Sint64 seekIn(Cursor &c, Sint64 offset, int whence) {
    // The base is chosen by whence: 0 for SEEK_SET, pos for SEEK_CUR, size for SEEK_END; any other
    // whence fails.
    Sint64 base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<Sint64>(c.pos);
    else if (whence == SEEK_END)
        base = static_cast<Sint64>(c.size);
    else if (whence != SEEK_SET)
        return -1;
    // Positions before 0 or past size are refused. The bounds are compared against -base and size
    // - base, so base + offset is never computed out of range. Example: size 100, SEEK_END with
    // -30 gives 70; with +1 it fails.
    if (offset < -base || offset > static_cast<Sint64>(c.size) - base) return -1;
    c.pos = static_cast<size_t>(base + offset);
    return static_cast<Sint64>(c.pos);
}

// ov_clear frees the decoder state inside the struct; delete then frees the struct openVorbis
// allocated.
void closeVorbis(OggVorbis_File *file) {
    ov_clear(file);
    delete file;
}

// Lets a unique_ptr call a C library's free function named as a template argument, without storing
// any state.
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T *p) const {
        Free(p);
    }
};

struct WavReader {
    // Byte offset into the decoded samples that loadSound left in the SoundData.
    size_t pos = 0;
};

struct VorbisReader {
    std::unique_ptr<OggVorbis_File, FreeWith<closeVorbis>> file;
    std::vector<float> samples;  // interleaved
};

struct OpusReader {
    std::unique_ptr<OggOpusFile, FreeWith<op_free>> file;
    // openOpus sizes this buffer for kOpusFrames frames of up to 8 channels.
    std::vector<float> samples;
};

struct Mp3Reader {
    std::unique_ptr<mpg123_handle, FreeWith<mpg123_delete>> handle;
    // openMp3 sizes this buffer for kChunkFrames stereo frames.
    std::vector<float> samples;
};

// takeFlacFrame fills it from inside libFLAC; readFlac hands out what it holds.
struct FlacReader {
    std::unique_ptr<FLAC__StreamDecoder, FreeWith<FLAC__stream_decoder_delete>> decoder;
    std::vector<float> samples;  // the frame decoded last
    SDL_AudioSpec spec{};
    int frames = 0;  // frames of `samples` not handed out yet
    // Set by the error callback and never cleared, so every later read and rewind fails.
    bool damaged = false;
};

}  // namespace

// Lives on the heap and never moves: the libraries keep pointers to its cursor.
struct Decoder {
    // Borrowed: the SoundData must outlive the Decoder.
    const SoundData *sound = nullptr;
    Cursor cursor;
    // Counts Sound results without bytes in a row; data or a rewind resets it.
    int emptyReads = 0;
    // Starts as a WavReader; openDecoder replaces it with the reader of any other codec.
    std::variant<WavReader, VorbisReader, OpusReader, Mp3Reader, FlacReader> reader{};
};

void DecoderDeleter::operator()(Decoder *d) const { delete d; }

namespace {

// The libraries hand back the pointer given at open, which is the Decoder itself, so the cursor is
// reached from it.
Cursor &cursorOf(void *decoder) { return static_cast<Decoder *>(decoder)->cursor; }

Chunk floatChunk(int channels, int rate, const std::vector<float> &samples, int frames) {
    // Bytes are frames × channels × 4; 4096 stereo frames come to 32768 bytes.
    return {{SDL_AUDIO_F32, channels, rate}, samples.data(), frames * channels * static_cast<int>(sizeof(float))};
}

// ---- WAV: SDL decodes it at load; a voice reads the samples ---------------------

ReadResult readWav(const SoundData &sound, WavReader &r, Chunk &chunk) {
    // Chunks are slices of the sound's own bytes, without copying. readWavSamples cut the size to
    // whole frames, so every slice holds whole frames; for 16-bit stereo, 4-byte frames, a full
    // chunk is 16384 bytes.
    if (r.pos >= sound.size) return ReadResult::End;
    const size_t frame = SDL_AUDIO_FRAMESIZE(sound.spec);
    const size_t bytes = std::min(sound.size - r.pos, frame * kChunkFrames);
    chunk = {sound.spec, sound.bytes.get() + r.pos, static_cast<int>(bytes)};
    r.pos += bytes;
    return ReadResult::Sound;
}

// ---- Ogg Vorbis -------------------------------------------------------------------

size_t readVorbisBytes(void *to, size_t size, size_t count, void *decoder) {
    // A zero item size returns early, before it could be used as a divisor; the result counts
    // whole items, as fread does.
    if (size == 0) return 0;
    return readFrom(cursorOf(decoder), to, size * count) / size;
}

int seekVorbisBytes(void *decoder, ogg_int64_t offset, int whence) {
    // vorbisfile wants 0 or -1, not the new position.
    return seekIn(cursorOf(decoder), offset, whence) < 0 ? -1 : 0;
}

long tellVorbisBytes(void *decoder) { return static_cast<long>(cursorOf(decoder).pos); }

bool openVorbis(Decoder &d) {
    // Until the open succeeds, the unique_ptr owns the struct and deletes it on the early return.
    auto file = std::make_unique<OggVorbis_File>();
    // The close callback is null because the cursor owns nothing that needs freeing.
    const ov_callbacks io{readVorbisBytes, seekVorbisBytes, nullptr, tellVorbisBytes};
    // On failure vorbisfile has already cleaned the struct up.
    if (const int err = ov_open_callbacks(&d, file.get(), nullptr, 0, io); err < 0)
        return SDL_SetError("not a readable Ogg Vorbis stream (vorbisfile error %d)", err);
    auto &r = d.reader.emplace<VorbisReader>();
    r.file.reset(file.release());
    return true;
}

ReadResult readVorbis(VorbisReader &r, Chunk &chunk) {
    float **channels = nullptr;
    int link = 0;
    // vorbisfile hands out planar arrays, one per channel; a negative count is a decoding error.
    const long frames = ov_read_float(r.file.get(), &channels, kChunkFrames, &link);
    if (frames == 0) return ReadResult::End;
    // The info is looked up for the link just read, since a chained stream can change channels and
    // rate between links.
    const vorbis_info *info = frames > 0 ? ov_info(r.file.get(), link) : nullptr;
    if (!info || info->channels < 1) return ReadResult::Broken;
    const int count = info->channels;
    r.samples.resize(static_cast<size_t>(frames) * count);
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < count; ++c) r.samples[i * count + c] = channels[c][i];
    chunk = floatChunk(count, static_cast<int>(info->rate), r.samples, static_cast<int>(frames));
    return ReadResult::Sound;
}

// ---- Opus -------------------------------------------------------------------------

bool openOpus(Decoder &d) {
    int err = 0;
    // opusfile reads the sound's bytes directly, so the cursor goes unused for Opus.
    OggOpusFile *file = op_open_memory(d.cursor.data, d.cursor.size, &err);
    if (!file) return SDL_SetError("not a readable Opus stream (opusfile error %d)", err);
    auto &r = d.reader.emplace<OpusReader>();
    r.file.reset(file);
    // 5760 frames × 8 channels is 46080 floats; op_read_float takes the buffer's size in samples
    // of all channels together.
    r.samples.resize(static_cast<size_t>(kOpusFrames) * 8);
    return true;
}

ReadResult readOpus(OpusReader &r, Chunk &chunk) {
    int link = 0;
    const int frames = op_read_float(r.file.get(), r.samples.data(), static_cast<int>(r.samples.size()), &link);
    if (frames == 0) return ReadResult::End;
    if (frames < 0) return ReadResult::Broken;
    // opusfile always decodes at 48 kHz; the channel count comes from the link just read.
    chunk = floatChunk(op_channel_count(r.file.get(), link), 48000, r.samples, frames);
    return ReadResult::Sound;
}

// ---- MP3 --------------------------------------------------------------------------

mpg123_ssize_t readMp3Bytes(void *decoder, void *to, size_t bytes) {
    return static_cast<mpg123_ssize_t>(readFrom(cursorOf(decoder), to, bytes));
}

off_t seekMp3Bytes(void *decoder, off_t offset, int whence) {
    return static_cast<off_t>(seekIn(cursorOf(decoder), offset, whence));
}

bool openMp3(Decoder &d) {
    static std::once_flag initialised;
    // The library is set up once per process, even when several decoders open at the same time.
    std::call_once(initialised, [] { mpg123_init(); });
    int err = MPG123_OK;
    mpg123_handle *handle = mpg123_new(nullptr, &err);
    if (!handle) return SDL_SetError("cannot start the MP3 decoder: %s", mpg123_plain_strerror(err));
    auto &r = d.reader.emplace<Mp3Reader>();
    r.handle.reset(handle);
    // Quiet: a damaged file is ours to report, not the library's to print.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // Every format is cleared, then only 32-bit float in mono or stereo is allowed at each rate
    // the library supports, so output is always float at the stream's own rate.
    mpg123_format_none(handle);
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    // The reader callbacks must be in place before opening; &d becomes the handle that the
    // callbacks receive.
    if (mpg123_replace_reader_handle(handle, readMp3Bytes, seekMp3Bytes, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, &d) != MPG123_OK)
        return SDL_SetError("not a readable MP3 stream: %s", mpg123_strerror(handle));
    r.samples.resize(static_cast<size_t>(kChunkFrames) * 2);
    return true;
}

ReadResult readMp3(Mp3Reader &r, Chunk &chunk) {
    size_t bytes = 0;
    // The buffer size is given in bytes.
    const int err = mpg123_read(r.handle.get(), r.samples.data(), r.samples.size() * sizeof(float), &bytes);
    // DONE with bytes, or NEW_FORMAT, still hands out what was decoded in that call.
    if (err == MPG123_DONE && bytes == 0) return ReadResult::End;
    if (err != MPG123_OK && err != MPG123_NEW_FORMAT && err != MPG123_DONE) return ReadResult::Broken;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // Without a known format, an empty Sound chunk is returned, so readChunk's count of empty
    // reads ends a stall.
    if (mpg123_getformat(r.handle.get(), &rate, &channels, &encoding) != MPG123_OK) {
        if (bytes > 0) return ReadResult::Broken;
        chunk = {};
        return ReadResult::Sound;
    }
    // max guards the division; 8192 bytes of stereo come to 8192 / 8 = 1024 frames.
    const int frames = static_cast<int>(bytes / (sizeof(float) * std::max(channels, 1)));
    chunk = floatChunk(channels, static_cast<int>(rate), r.samples, frames);
    return ReadResult::Sound;
}

// ---- FLAC -------------------------------------------------------------------------

FlacReader &flacOf(void *decoder) { return std::get<FlacReader>(static_cast<Decoder *>(decoder)->reader); }

FLAC__StreamDecoderReadStatus readFlacBytes(const FLAC__StreamDecoder *, FLAC__byte *to, size_t *bytes,
                                            void *decoder) {
    // libFLAC never asks for zero bytes on a healthy stream, so that request aborts; reading
    // nothing reports the end of the stream.
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    *bytes = readFrom(cursorOf(decoder), to, *bytes);
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seekFlacBytes(const FLAC__StreamDecoder *, FLAC__uint64 offset, void *decoder) {
    // Only absolute positions up to the end are accepted, which keeps pos within size.
    if (offset > cursorOf(decoder).size) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    cursorOf(decoder).pos = static_cast<size_t>(offset);
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tellFlacBytes(const FLAC__StreamDecoder *, FLAC__uint64 *offset, void *decoder) {
    *offset = cursorOf(decoder).pos;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus flacLength(const FLAC__StreamDecoder *, FLAC__uint64 *length, void *decoder) {
    *length = cursorOf(decoder).size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool flacAtEnd(const FLAC__StreamDecoder *, void *decoder) {
    return cursorOf(decoder).pos >= cursorOf(decoder).size;
}

FLAC__StreamDecoderWriteStatus takeFlacFrame(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                             const FLAC__int32 *const channels[], void *decoder) {
    // Runs inside libFLAC's process calls and leaves one frame waiting for readFlac.
    FlacReader &r = flacOf(decoder);
    const FLAC__FrameHeader &h = frame->header;
    // The header checks keep the shift below within range and the spec valid.
    if (h.bits_per_sample < 1 || h.bits_per_sample > 32 || h.sample_rate == 0 || h.channels < 1)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    // Scales integers to about -1 to 1: for 16-bit samples the scale is 1/32768, so 32767 becomes
    // about 0.99997.
    const float scale = 1.0f / static_cast<float>(Uint64{1} << (h.bits_per_sample - 1));
    const unsigned count = h.channels;
    r.samples.resize(static_cast<size_t>(h.blocksize) * count);
    for (unsigned i = 0; i < h.blocksize; ++i)
        for (unsigned c = 0; c < count; ++c) r.samples[i * count + c] = static_cast<float>(channels[c][i]) * scale;
    r.spec = {SDL_AUDIO_F32, static_cast<int>(count), static_cast<int>(h.sample_rate)};
    r.frames = static_cast<int>(h.blocksize);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void noteFlacDamage(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *decoder) {
    // Any error status counts as damage.
    flacOf(decoder).damaged = true;
}

bool openFlac(Decoder &d) {
    // The reader is placed before init because metadata processing already calls back, and flacOf
    // would throw if the variant held anything else.
    auto &r = d.reader.emplace<FlacReader>();
    r.decoder.reset(FLAC__stream_decoder_new());
    if (!r.decoder) return SDL_OutOfMemory();
    const auto status =
        FLAC__stream_decoder_init_stream(r.decoder.get(), readFlacBytes, seekFlacBytes, tellFlacBytes, flacLength,
                                         flacAtEnd, takeFlacFrame, nullptr, noteFlacDamage, &d);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return SDL_SetError("cannot start the FLAC decoder: %s", FLAC__StreamDecoderInitStatusString[status]);
    // Metadata is read now, so a stream that fails before any audio is refused at open.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(r.decoder.get()) || r.damaged)
        return SDL_SetError("not a readable FLAC stream: %s",
                            FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(r.decoder.get())]);
    return true;
}

ReadResult readFlac(FlacReader &r, Chunk &chunk) {
    // A seek leaves the frame it lands in waiting.
    if (r.frames == 0) {
        // Decodes only once the waiting frame has been handed out; one call may decode metadata or
        // nothing, which gives an empty Sound chunk.
        if (!FLAC__stream_decoder_process_single(r.decoder.get())) return ReadResult::Broken;
        // End only when the stream is over and no frame arrived.
        if (r.frames == 0 &&
            FLAC__stream_decoder_get_state(r.decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM)
            return r.damaged ? ReadResult::Broken : ReadResult::End;
    }
    if (r.damaged) return ReadResult::Broken;
    chunk = r.frames ? Chunk{r.spec, r.samples.data(), r.frames * r.spec.channels * static_cast<int>(sizeof(float))}
                     : Chunk{};
    // Zeroed so the next read decodes the next frame; the chunk still points at samples until
    // then.
    r.frames = 0;
    return ReadResult::Sound;
}

// ---- telling the formats apart ----------------------------------------------------

bool hasAt(const Uint8 *bytes, size_t size, size_t offset, std::string_view magic) {
    // The offset is checked first, so size - offset cannot wrap.
    return offset <= size && size - offset >= magic.size() && std::memcmp(bytes + offset, magic.data(), magic.size()) == 0;
}

std::optional<Codec> codecOf(const Uint8 *b, size_t size) {
    if (hasAt(b, size, 0, "RIFF") && hasAt(b, size, 8, "WAVE")) return Codec::Wav;
    if (hasAt(b, size, 0, "OggS")) {
        // An Ogg page header is 27 bytes; byte 26 counts the segment table's bytes, so with 1
        // segment the first packet starts at byte 28.
        if (size < 27) return std::nullopt;
        const size_t firstPacket = 27 + size_t{b[26]};  // after the page's segment table
        if (hasAt(b, size, firstPacket, "\x01" "vorbis")) return Codec::Vorbis;
        if (hasAt(b, size, firstPacket, "OpusHead")) return Codec::Opus;
        return std::nullopt;
    }
    if (hasAt(b, size, 0, "fLaC")) return Codec::Flac;
    // Example: size bytes 00 00 02 01 give (2 << 7) | 1 = 257, so the tag ends at byte 10 + 257 =
    // 267, or 277 when flag bit 0x10 says a footer follows. Anything after the tag other than fLaC
    // is taken as MP3.
    if (hasAt(b, size, 0, "ID3") && size >= 10) {
        // An ID3v2 tag leads MP3 files and sometimes FLAC ones; its size is
        // stored seven bits a byte.
        const size_t tag = 10 + (size_t{b[6] & 0x7Fu} << 21 | size_t{b[7] & 0x7Fu} << 14 |
                                 size_t{b[8] & 0x7Fu} << 7 | size_t{b[9] & 0x7Fu}) +
                           ((b[5] & 0x10) ? 10 : 0);
        return hasAt(b, size, tag, "fLaC") ? Codec::Flac : Codec::Mp3;
    }
    // An MPEG audio frame header: eleven set sync bits, then a layer other than 0.
    if (size >= 4 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) != 0) return Codec::Mp3;
    // Neither the formats' markers nor a frame header was found.
    return std::nullopt;
}

Uint16 le16At(const Uint8 *bytes, size_t at) {
    Uint16 value;
    // memcpy avoids an unaligned read; each caller has checked that the bytes lie within the file.
    std::memcpy(&value, bytes + at, sizeof value);
    return SDL_Swap16LE(value);
}

Uint32 le32At(const Uint8 *bytes, size_t at) {
    Uint32 value;
    std::memcpy(&value, bytes + at, sizeof value);
    return SDL_Swap32LE(value);
}

// Where a WAV's first "fmt " and "data" chunks begin (0: none), found as
// SDL's reader finds them: chunk after chunk from the one after "WAVE", each
// padded to an even length, up to the end the RIFF chunk declares (no end
// when it declares 0), never past the file's bytes.
struct WavChunks {
    size_t format = 0;
    // Zero means not found; no chunk can start at 0 because the scan starts at byte 12.
    size_t data = 0;
};

WavChunks findWavChunks(const Uint8 *bytes, size_t size) {
    WavChunks found;
    const Uint32 riffLength = le32At(bytes, 4);
    // The RIFF length counts the bytes after its 8-byte header.
    const Uint64 riffEnd = riffLength == 0 ? SDL_MAX_UINT64 : Uint64{8} + riffLength;
    // 64-bit arithmetic keeps the offsets from overflowing. The loop stops once both chunks are
    // found, at the declared end, or when a chunk header no longer fits.
    for (Uint64 at = 12; at < riffEnd && at + 8 <= size && !(found.format && found.data);) {
        if (!found.format && hasAt(bytes, size, at, "fmt ")) found.format = at;
        if (!found.data && hasAt(bytes, size, at, "data")) found.data = at;
        const Uint32 length = le32At(bytes, at + 4);
        // Example: "fmt " at 12 with length 16 puts the next chunk at 36; an odd length of 17 puts
        // it at 38.
        at += 8 + Uint64{length} + (length & 1);
    }
    return found;
}

// SDL's WAV reader trusts the header: for 24-bit data it sizes its output by
// the whole channel field but reports only the field's low byte, and it
// reserves all the data a chunk declares, however little the file holds. So
// the channel count is judged here, and a data chunk that runs past the end
// of the file is cut, in the loaded bytes, to what the file holds.
bool judgeWavHeader(Uint8 *bytes, size_t size) {
    const WavChunks chunks = findWavChunks(bytes, size);
    // The channel field sits at offset 10: 4 bytes of id, 4 of length and 2 of format tag come
    // before it.
    if (chunks.format && chunks.format + 12 <= size) {
        const unsigned channels = le16At(bytes, chunks.format + 10);
        if (channels < 1 || channels > 8)
            return SDL_SetError("its format chunk gives %u channels; the mixer plays 1 to 8", channels);
    }
    if (chunks.data) {
        // Bytes after the data chunk's header. Example: in a 1000-byte file with data at 36, 956
        // are held, so a declared 100000 is rewritten as 956.
        const size_t held = size - std::min(size, chunks.data + 8);
        if (le32At(bytes, chunks.data + 4) > held) {
            // Written little-endian into the loaded copy; the file itself is untouched.
            const Uint32 length = SDL_Swap32LE(static_cast<Uint32>(held));
            std::memcpy(bytes + chunks.data + 4, &length, sizeof length);
        }
    }
    return true;
}

bool readWavSamples(SoundData &sound) {
    if (!judgeWavHeader(sound.bytes.get(), sound.size)) return false;
    SDL_IOStream *io = SDL_IOFromConstMem(sound.bytes.get(), sound.size);
    if (!io) return false;
    Uint8 *samples = nullptr;
    Uint32 length = 0;
    // SDL closes the stream (true) and puts the decoded samples in a new allocation that then
    // replaces the file's bytes.
    if (!SDL_LoadWAV_IO(io, true, &sound.spec, &samples, &length)) return false;
    sound.bytes.reset(samples);
    const size_t frame = SDL_AUDIO_FRAMESIZE(sound.spec);
    // Cut to whole frames: 1003 bytes of 4-byte frames keep 1000. A zero frame size leaves 0
    // bytes, which the first read reports as holding no sound.
    sound.size = frame ? length / frame * frame : 0;
    return true;
}

// SDL's audio streams convert up to eight channels; a rate outside what any
// encoder writes is a damaged header.
bool supported(const SDL_AudioSpec &spec) {
    // Example: 2 channels at 44100 Hz pass; 0 channels or 500 Hz fail.
    return spec.channels >= 1 && spec.channels <= 8 && spec.freq >= 1000 && spec.freq <= 768000;
}

}  // namespace

DecoderPtr openDecoder(const SoundData &sound) {
    // On the heap, so the address given to the libraries stays fixed for the Decoder's life.
    DecoderPtr d(new Decoder{.sound = &sound, .cursor = {sound.bytes.get(), sound.size, 0}});
    bool opened = true;
    switch (sound.codec) {
    case Codec::Wav: break;
    case Codec::Vorbis: opened = openVorbis(*d); break;
    case Codec::Opus: opened = openOpus(*d); break;
    case Codec::Mp3: opened = openMp3(*d); break;
    case Codec::Flac: opened = openFlac(*d); break;
    }
    // A failed open has already set SDL's error; WAV needs no library and always opens.
    return opened ? std::move(d) : nullptr;
}

ReadResult readChunk(Decoder &d, Chunk &chunk) {
    // Cleared first, so a reader that returns without setting it gives an empty chunk.
    chunk = {};
    const ReadResult result = std::visit(
        [&](auto &r) {
            using Reader = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<Reader, WavReader>)
                return readWav(*d.sound, r, chunk);
            else if constexpr (std::is_same_v<Reader, VorbisReader>)
                return readVorbis(r, chunk);
            else if constexpr (std::is_same_v<Reader, OpusReader>)
                return readOpus(r, chunk);
            else if constexpr (std::is_same_v<Reader, Mp3Reader>)
                return readMp3(r, chunk);
            else
                return readFlac(r, chunk);
        },
        d.reader);
    // End and Broken pass through without touching the count.
    if (result != ReadResult::Sound) return result;
    // The 257th empty Sound result in a row turns into Broken.
    if (chunk.bytes > 0)
        d.emptyReads = 0;
    else if (++d.emptyReads > kMaxEmptyReads)
        return ReadResult::Broken;
    return result;
}

bool rewind(Decoder &d) {
    // Each format seeks to its first sample. For FLAC the waiting frame is dropped first, and a
    // damaged stream refuses to rewind.
    d.emptyReads = 0;
    return std::visit(
        [](auto &r) {
            using Reader = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<Reader, WavReader>) {
                r.pos = 0;
                return true;
            } else if constexpr (std::is_same_v<Reader, VorbisReader>) {
                return ov_pcm_seek(r.file.get(), 0) == 0;
            } else if constexpr (std::is_same_v<Reader, OpusReader>) {
                return op_pcm_seek(r.file.get(), 0) == 0;
            } else if constexpr (std::is_same_v<Reader, Mp3Reader>) {
                return mpg123_seek(r.handle.get(), 0, SEEK_SET) >= 0;
            } else {
                r.frames = 0;
                return !r.damaged && FLAC__stream_decoder_seek_absolute(r.decoder.get(), 0);
            }
        },
        d.reader);
}

std::unique_ptr<SoundData> loadSound(const char *path) {
    auto sound = std::make_unique<SoundData>();
    // SDL_LoadFile sets SDL's error when the file cannot be read.
    sound->bytes.reset(static_cast<Uint8 *>(SDL_LoadFile(path, &sound->size)));
    if (!sound->bytes) return nullptr;
    const std::optional<Codec> codec = codecOf(sound->bytes.get(), sound->size);
    if (!codec) {
        SDL_SetError("not a sound file the mixer reads (WAV, Ogg Vorbis, Opus, MP3 or FLAC)");
        return nullptr;
    }
    sound->codec = *codec;
    // WAV is decoded to raw samples now; the other formats keep the file's bytes.
    if (sound->codec == Codec::Wav && !readWavSamples(*sound)) return nullptr;

    // The first sound must decode: that catches a damaged or truncated
    // start now, and tells the format voices start in.
    const DecoderPtr decoder = openDecoder(*sound);
    if (!decoder) return nullptr;
    Chunk chunk;
    // Empty chunks are skipped; readChunk ends an endless run of them with Broken.
    for (;;) {
        switch (readChunk(*decoder, chunk)) {
        case ReadResult::End: SDL_SetError("holds no sound"); return nullptr;
        case ReadResult::Broken: SDL_SetError("damaged sound data"); return nullptr;
        case ReadResult::Sound: break;
        }
        if (chunk.bytes > 0) break;
    }
    // Only the first chunk with bytes is judged; later chunks carry their own spec.
    if (!supported(chunk.spec)) {
        SDL_SetError("%d channels at %d Hz is no format the mixer plays", chunk.spec.channels, chunk.spec.freq);
        return nullptr;
    }
    sound->spec = chunk.spec;
    return sound;
}
