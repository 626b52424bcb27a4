/*
 * Collision between centred boxes and the ground tiles of the starting level, spawn choice, camera
 * mapping and angle snapping. Boxes come from boxOf and are pre-tested with surelyApart; only then
 * do they go to SDL's intersection test. Tile tests look only at the nine cells around the box
 * centre, so a box must fit within them to be judged against every tile it covers.
 */
#include "utils.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Positions reach the server from the network: a centre that is no cell of
// int range (NaN, infinite, huge) touches no tile instead of overflowing.
bool isCellCoordinate(float cell)
{
    // Half the int range leaves room for the neighbours: a centre cell of INT_MAX / 2 still has
    // cellX + 1 within int.
    return cell >= static_cast<float>(INT_MIN / 2) && cell <= static_cast<float>(INT_MAX / 2);
}

}  // namespace

PotentialPosition isTouchingTile(Position pos, BoxCollider col)
{
    const SDL_FRect box = boxOf(pos, col);
    // floor puts negative coordinates in the cell below zero: x just under 0 is column -1, not 0.
    const float columnOfCentre = std::floor(pos.x / Ctx::TILE_SIZE);
    const float rowOfCentre = std::floor(pos.y / Ctx::TILE_SIZE);
    if (!isCellCoordinate(columnOfCentre) || !isCellCoordinate(rowOfCentre))
        return {false, 0, 0};
    const int cellX = static_cast<int>(columnOfCentre);
    const int cellY = static_cast<int>(rowOfCentre);
    // The level cannot change during the scan, so one look-up serves all nine cells.
    const ldtk::Layer& ground = Ctx::ldtk.getWorld().allLevels()[Ctx::STARTING_LEVEL].getLayer("Ground");
    for (int x = cellX - 1; x <= cellX + 1; ++x) {
        for (int y = cellY - 1; y <= cellY + 1; ++y) {
            if (ground.getTile(x, y) == ldtk::Tile::None)
                continue;
            const SDL_FRect tileRect = {static_cast<float>(x) * Ctx::TILE_SIZE, static_cast<float>(y) * Ctx::TILE_SIZE,
                                        Ctx::TILE_SIZE, Ctx::TILE_SIZE};
            if (!surelyApart(box, tileRect) && SDL_HasRectIntersectionFloat(&box, &tileRect))
                return {true, tileRect.x, tileRect.y};
        }
    }
    return {false, 0, 0};
}

bool isTouching(Position posA, BoxCollider colA, Position posB, BoxCollider colB)
{
    const SDL_FRect rectA = boxOf(posA, colA);
    const SDL_FRect rectB = boxOf(posB, colB);
    return !surelyApart(rectA, rectB) && SDL_HasRectIntersectionFloat(&rectA, &rectB);
}

Position getSpawnPos()
{
    const auto spawns = Ctx::mainLevel->getLayer("Entities").getEntitiesByName("Spawn");
    // std::rand picks an index from 0 to size - 1, so the choice follows the srand seed.
    const std::uint64_t index = static_cast<std::uint64_t>(std::rand()) % spawns.size();
    const ldtk::IntPoint entityPos = spawns[index].get().getPosition();
    return {static_cast<float>(entityPos.x) + Ctx::TILE_SIZE / 2, static_cast<float>(entityPos.y) + Ctx::TILE_SIZE / 2};
}

SDL_FPoint getRenderPoint(SDL_FPoint point)
{
    return {(point.x - Ctx::camera.x) * Ctx::camera.zoom + static_cast<float>(Ctx::WINDOW_WIDTH) / 2,
            (point.y - Ctx::camera.y) * Ctx::camera.zoom + static_cast<float>(Ctx::WINDOW_HEIGHT) / 2};
}

SDL_FPoint getInverseRenderPoint(SDL_FPoint point)
{
    // Inverse of getRenderPoint. With zoom 2, camera x 100 and width 800, level x 110 maps to (110
    // - 100) * 2 + 400 = 420, and 420 maps back to 100 + 20 / 2 = 110.
    return {Ctx::camera.x + (point.x - static_cast<float>(Ctx::WINDOW_WIDTH) / 2) / Ctx::camera.zoom,
            Ctx::camera.y + (point.y - static_cast<float>(Ctx::WINDOW_HEIGHT) / 2) / Ctx::camera.zoom};
}

float snapDegress(float deg, int axis)
{
    const double step = 360.0 / axis;
    // Example with axis 8: 100 degrees gives round(2.22) = 2, which is 90 degrees. -200 gives -4,
    // which is -180. 350 gives 8, which % 8 turns into 0.
    const float steps = std::round(static_cast<float>(axis) * deg / 360.0f);
    // Aim comes from the network: NaN or an absurd angle has no step to snap to.
    if (!(std::fabs(steps) < 1e9f))
        return 0;
    const int k = static_cast<int>(steps);
    const int r = k % axis;
    return static_cast<float>(r * step);
}
