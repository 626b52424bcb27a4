// Looking inside a mixer, for the tests.
#pragma once

#include <SDL3_mixer/SDL_mixer.h>

// Tracks that are playing plus one-shot plays not yet finished; -1 for a
// null mixer.
int MIX_Internal_LiveVoices(MIX_Mixer *mixer);
