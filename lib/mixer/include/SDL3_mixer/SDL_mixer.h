/*
 * The part of SDL3_mixer's API that tarvok uses: a mixer on one playback
 * device, sounds in WAV, Ogg Vorbis, Opus, MP3 or FLAC decoded as they play
 * and converted to the device's format, tracks that play a sound once or in
 * a loop, and fire-and-forget plays of a sound.
 *
 * Ownership: a mixer owns the audio loaded for it and the tracks created on
 * it; destroying the mixer destroys them too. Every function takes null
 * handles without harm and then fails with SDL's error set.
 */
#ifndef SDL3_MIXER_SDL_MIXER_H
#define SDL3_MIXER_SDL_MIXER_H

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_stdinc.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MIX_Mixer MIX_Mixer;
typedef struct MIX_Audio MIX_Audio;
typedef struct MIX_Track MIX_Track;

/* Number property of MIX_PlayTrack's options: how many more times the audio
 * plays after the first time; -1 (or any negative number): without end. */
#define MIX_PROP_PLAY_LOOPS_NUMBER "SDL_mixer.play.loops"

/* Brings up SDL's audio subsystem; false with SDL's error set on failure. */
bool MIX_Init(void);

/* Destroys every mixer still alive once each MIX_Init has its MIX_Quit, and
 * lets go of the audio subsystem. */
void MIX_Quit(void);

/* Opens a playback device (spec is a request and may be null: the device's
 * own format) and mixes into it in the device's format. */
MIX_Mixer *MIX_CreateMixerDevice(SDL_AudioDeviceID devid, const SDL_AudioSpec *spec);
void MIX_DestroyMixer(MIX_Mixer *mixer);

/* Reads a sound file into memory: WAV, Ogg Vorbis, Opus, MP3 or FLAC, told
 * apart by its content, not its name. The sound keeps the file's bytes (for
 * WAV, its samples) and every play decodes them as it goes, so predecode
 * changes nothing. Null, with SDL's error naming the file, when the file
 * cannot be read, is of none of these formats, or its start does not decode.
 * Damage found later, while playing, ends that play quietly. */
MIX_Audio *MIX_LoadAudio(MIX_Mixer *mixer, const char *path, bool predecode);

/* Stops whatever plays this audio, then frees it. */
void MIX_DestroyAudio(MIX_Audio *audio);

MIX_Track *MIX_CreateTrack(MIX_Mixer *mixer);
void MIX_DestroyTrack(MIX_Track *track);

/* Gives the track its audio (null: nothing to play) and stops the track. */
bool MIX_SetTrackAudio(MIX_Track *track, MIX_Audio *audio);

/* Plays the track's audio from its start, once, or as often as the options'
 * MIX_PROP_PLAY_LOOPS_NUMBER says (options 0: once). Restarts a track that
 * is already playing. */
bool MIX_PlayTrack(MIX_Track *track, SDL_PropertiesID options);

/* Plays the audio once alongside everything else; nothing to manage after. */
bool MIX_PlayAudio(MIX_Mixer *mixer, MIX_Audio *audio);

#ifdef __cplusplus
}
#endif

#endif /* SDL3_MIXER_SDL_MIXER_H */
