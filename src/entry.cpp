// SDL supplies the program's entry function and calls the game's four
// application callbacks, which live in the game library.
#define SDL_MAIN_USE_CALLBACKS
#include <SDL3/SDL_main.h>
