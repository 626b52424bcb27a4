// Event handling: quitting, hosting the match on the S key, and a local
// player for every gamepad that arrives.

#include "main.hpp"
#include "server/ServerSystems.hpp"
#include "struct.hpp"
#include "utils.hpp"

#include <cstdio>

namespace {

// One server per copy: a further S (a second press or auto-repeat) finds
// IamServer set and does nothing. When the server port cannot be opened the
// copy does not host, and a later S tries again.
void startServer()
{
    if (IamServer)
        return;
    NET_DatagramSocket* socket = openGameSocket(static_cast<Uint16>(Ctx::SERVER_PORT));
    if (!socket) {
        std::fprintf(stderr, "tarvok: cannot host the match: UDP port %d cannot be opened: %s\n", Ctx::SERVER_PORT,
                     SDL_GetError());
        return;
    }
    flecs::entity server = SERVER.entity();
    server.set(Server{socket, {}});
    serverSystems();
    std::fputs("Server started\n", stdout);
    std::fflush(stdout);
    IamServer = true;
}

// SDL announces a virtual gamepad twice under one instance id; a gamepad is
// one player, so the repeat is ignored. A re-plugged gamepad gets a new id.
bool drivesLocalPlayer(SDL_JoystickID which)
{
    bool found = false;
    auto players = Ctx::world.query<PlayerController>();
    players.each([&](flecs::entity, PlayerController& controller) {
        if (controller.gamepad && SDL_GetGamepadID(controller.gamepad) == which)
            found = true;
    });
    players.destruct();
    return found;
}

void addLocalPlayer(SDL_JoystickID which)
{
    if (drivesLocalPlayer(which))
        return;
    flecs::entity player = Ctx::world.entity();
    player.set(getSpawnPos());
    player.set(Velocity{0, 0}).set(BoxCollider{16, 16});
    player.set(PlayerController{SDL_OpenGamepad(which), false, false, 0, 0, 0});
    player.set(Weapon{}).add<PlayerHealth>().set(Light{200});
}

}  // namespace

extern "C" SDL_AppResult SDL_AppEvent(void*, SDL_Event* event)
{
    try {
        switch (event->type) {
        case SDL_EVENT_QUIT:
            return SDL_APP_SUCCESS;
        case SDL_EVENT_KEY_DOWN:
            if (event->key.key == SDLK_S)
                startServer();
            break;
        case SDL_EVENT_GAMEPAD_ADDED:
            addLocalPlayer(event->gdevice.which);
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        return failOn(error);
    }
    return SDL_APP_CONTINUE;
}
