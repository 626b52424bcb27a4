#include "systems.hpp"

#include "systems/physicsSystems.hpp"
#include "systems/playerControllerSystems.hpp"

void renderingSystems() {}

void drawLadderSystem(flecs::entity, Ladder, SDL_FRect& area)
{
    const SDL_FPoint corner = viewPointOf(area.x, area.y);
    const SDL_FRect destination = {corner.x, corner.y, Ctx::camera.zoom * area.w, Ctx::camera.zoom * area.h};
    const SDL_FRect ladderCell = {96, 0, 32, 16};
    const float scale = destination.w / area.w;
    SDL_RenderTextureTiled(Ctx::renderer, Ctx::entityTexture, &ladderCell, scale, &destination);
}

void reloadPickupSystem(flecs::entity, WeaponPickup& pickup)
{
    if (static_cast<float>(SDL_GetTicks()) > pickup.timeCheck + Ctx::WEAPON_PICKUP_RELOAD_TIME)
        pickup.exists = true;
}

void togglePickupSpriteSystem(flecs::entity, WeaponPickup& pickup, Sprite& sprite)
{
    sprite.height = pickup.exists ? 16 : 0;
}

void loadSystems()
{
    renderingSystems();
    playerControllerSystems();
    physicsSystems();
    Ctx::world.system<Ladder, SDL_FRect>().each(drawLadderSystem);
    Ctx::world.system<WeaponPickup>().each(reloadPickupSystem);
    Ctx::world.system<WeaponPickup, Sprite>().each(togglePickupSpriteSystem);
}
