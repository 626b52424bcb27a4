#include <SDL3/SDL.h>

namespace {
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
}

extern "C" SDL_AppResult SDL_AppInit(void**, int, char*[])
{
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD))
        return SDL_APP_FAILURE;
    if (!SDL_CreateWindowAndRenderer("Tarvok", 1920, 1080, SDL_WINDOW_RESIZABLE, &window, &renderer))
        return SDL_APP_FAILURE;
    return SDL_APP_CONTINUE;
}

extern "C" SDL_AppResult SDL_AppEvent(void*, SDL_Event* event)
{
    return event->type == SDL_EVENT_QUIT ? SDL_APP_SUCCESS : SDL_APP_CONTINUE;
}

extern "C" SDL_AppResult SDL_AppIterate(void*)
{
    SDL_SetRenderDrawColor(renderer, 20, 20, 20, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    return SDL_APP_CONTINUE;
}

extern "C" void SDL_AppQuit(void*, SDL_AppResult)
{
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}
