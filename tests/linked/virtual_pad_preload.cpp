// Preloaded into a game program by the tests (LD_PRELOAD): once SDL's
// gamepad subsystem is up, a virtual gamepad is attached, as if a player had
// plugged one in, so the program makes a local player that sends input.

#include "support/gamepad.hpp"

#include <dlfcn.h>

extern "C" bool SDL_Init(SDL_InitFlags flags)
{
    using Init = bool (*)(SDL_InitFlags);
    static const auto sdlInit = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "SDL_Init"));
    const bool started = sdlInit(flags);
    if (started && (flags & SDL_INIT_GAMEPAD))
        testsupport::attachGamepad();
    return started;
}
