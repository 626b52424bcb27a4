// Looking inside a mixer, for the tests.
#pragma once

#include <SDL3_mixer/SDL_mixer.h>

// Tracks that are playing plus one-shot plays not yet finished; -1 for a
// null mixer.
int MIX_Internal_LiveVoices(MIX_Mixer *mixer);

// Decodes the whole sound through a decoder of its own, as a voice would:
// the frames it holds in its own format, or -1 when its data is damaged.
Sint64 MIX_Internal_DecodeAll(const MIX_Audio *audio);

// Holds the mixer's device still (nothing more is mixed) or lets it go on,
// so that plays started meanwhile begin on the same sample.
bool MIX_Internal_PauseMixer(MIX_Mixer *mixer, bool paused);
