/*
 * Moves every entity that has a position, box and velocity by velocity times the step's delta
 * time. It moves the x axis first, then y. After each axis it asks isTouchingTile for a ground
 * tile the box now overlaps, pushes the box back beside it and zeroes that axis's velocity.
 */
#include "systems/physicsSystems.hpp"

#include "utils.hpp"

namespace {

// The gap left between a stopped box and the tile it stopped at.
constexpr float smallAdj = 0.001f;

}  // namespace

void moveAndCollideSystem(flecs::entity, Position& pos, BoxCollider& col, Velocity& vel)
{
    const float dt = Ctx::world.delta_time();

    pos.x = vel.x * dt + pos.x;
    PotentialPosition touched = isTouchingTile(pos, col);
    if (touched.exists) {
        // Example: moving right with width 16 into a tile at x 64 leaves pos.x at 64 - 8 - 0.001 =
        // 55.999. With zero velocity on this axis, only the speed is cleared.
        if (vel.x > 0)
            pos.x = touched.x - col.width / 2 - smallAdj;
        else if (vel.x < 0)
            pos.x = touched.x + Ctx::TILE_SIZE + col.width / 2 + smallAdj;
        vel.x = 0;
    }

    pos.y = vel.y * dt + pos.y;
    touched = isTouchingTile(pos, col);
    if (touched.exists) {
        if (vel.y > 0)
            pos.y = touched.y - col.height / 2 - smallAdj;
        else if (vel.y < 0)
            pos.y = touched.y + Ctx::TILE_SIZE + col.height / 2 + smallAdj;
        vel.y = 0;
    }
}

void physicsSystems()
{
    Ctx::world.system<Position, BoxCollider, Velocity>().each(moveAndCollideSystem);
}
