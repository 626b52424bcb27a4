#pragma once
// The client world's systems: their order, and the level systems.

#include "struct.hpp"

// Registers every system of Ctx::world, in the order they run in each step.
void loadSystems();

// The rendering systems' registration; there are none of their own yet.
void renderingSystems();

void drawLadderSystem(flecs::entity entity, Ladder ladder, SDL_FRect& area);
void reloadPickupSystem(flecs::entity entity, WeaponPickup& pickup);
void togglePickupSpriteSystem(flecs::entity entity, WeaponPickup& pickup, Sprite& sprite);

// A level point on screen, as the ground and the ladders are drawn: the half
// view and the sum in double precision.
inline SDL_FPoint viewPointOf(float x, float y)
{
    return {static_cast<float>(Ctx::WINDOW_WIDTH / 2.0 + Ctx::camera.zoom * (x - Ctx::camera.x)),
            static_cast<float>(Ctx::WINDOW_HEIGHT / 2.0 + Ctx::camera.zoom * (y - Ctx::camera.y))};
}
