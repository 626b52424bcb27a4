#pragma once
// Moves bodies by their velocities and stops them at the ground tiles.

#include "struct.hpp"

// Registers the one physics system on Ctx::world.
void physicsSystems();

// Each axis on its own: move, then put the box against the first solid tile
// it touches, on the side that its velocity chooses.
void moveAndCollideSystem(flecs::entity entity, Position& pos, BoxCollider& col, Velocity& vel);
