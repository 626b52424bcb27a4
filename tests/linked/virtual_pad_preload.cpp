// Preloaded into a game program by the tests (LD_PRELOAD): once SDL's
// gamepad subsystem is up, a virtual gamepad is attached, as if a player had
// plugged one in, so the program makes a local player that sends input.
// With TARVOK_TEST_HOST set the S key is pressed, so the copy hosts the
// match; with TARVOK_TEST_FIRE set the right trigger is pulled after the
// first frame and held (SDL takes an axis's first value as its rest).

#include "support/gamepad.hpp"

#include <dlfcn.h>

namespace {

testsupport::VirtualGamepad pad;

template <class Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void pressS()
{
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.key = SDLK_S;
    event.key.scancode = SDL_SCANCODE_S;
    event.key.down = true;
    SDL_PushEvent(&event);
}

}  // namespace

extern "C" bool SDL_Init(SDL_InitFlags flags)
{
    static const auto sdlInit = next<bool (*)(SDL_InitFlags)>("SDL_Init");
    const bool started = sdlInit(flags);
    if (started && (flags & SDL_INIT_GAMEPAD)) {
        pad = testsupport::attachGamepad();
        if (SDL_getenv("TARVOK_TEST_HOST"))
            pressS();
    }
    return started;
}

extern "C" bool SDL_RenderPresent(SDL_Renderer* renderer)
{
    static const auto sdlRenderPresent = next<bool (*)(SDL_Renderer*)>("SDL_RenderPresent");
    static bool pulled = false;
    if (!pulled && pad.joystick && SDL_getenv("TARVOK_TEST_FIRE")) {
        pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, true);
        pulled = true;
    }
    return sdlRenderPresent(renderer);
}
