#pragma once
// Collision, spawn, view and angle functions shared by the client, the
// physics and the match server.

#include "struct.hpp"

#include <cmath>

// The first solid ground cell that the box touches, scanning the 3 by 3
// cells around the box's centre column by column, top to bottom.
PotentialPosition isTouchingTile(Position pos, BoxCollider col);

// Whether two centred boxes overlap.
bool isTouching(Position posA, BoxCollider colA, Position posB, BoxCollider colB);

// A random "Spawn" entity of the level, moved half a tile right and down.
Position getSpawnPos();

// Level point to screen point through Ctx::camera, and back.
SDL_FPoint getRenderPoint(SDL_FPoint point);
SDL_FPoint getInverseRenderPoint(SDL_FPoint point);

// An angle in degrees snapped to the nearest of `axis` equal steps, in
// degrees, strictly between -360 and 360 and of the sign of the input.
float snapDegress(float deg, int axis);

// The box of an entity: its collider centred on its position.
inline SDL_FRect boxOf(Position pos, BoxCollider col)
{
    return {pos.x - col.width / 2, pos.y - col.height / 2, col.width, col.height};
}

// A box that SDL_HasRectIntersectionFloat takes at face value: no NaN, and
// nothing so large that SDL refuses it for fear of overflow.
inline bool isOrdinaryBox(const SDL_FRect& box)
{
    constexpr float limit = 1 << 30;  // SDL's own bound for float rectangles
    // Bitwise: four comparisons and no branch, for tests made per pair.
    return (std::fabs(box.x) < limit) & (std::fabs(box.y) < limit) & (box.w < limit) & (box.h < limit);
}

// Whether one box lies wholly to a side of the other, by the very sums and
// comparisons SDL_HasRectIntersectionFloat makes, so that SDL would report
// them apart as well.
inline bool liesBeside(const SDL_FRect& a, const SDL_FRect& b)
{
    return (b.x > a.x + a.w) | (a.x > b.x + b.w) | (b.y > a.y + a.h) | (a.y > b.y + b.h);
}

// A cheap exact pre-test: true only for boxes that cannot touch. Every other
// pair, and any box with NaN or huge values, goes to SDL, which judges it.
inline bool surelyApart(const SDL_FRect& a, const SDL_FRect& b)
{
    return isOrdinaryBox(a) && isOrdinaryBox(b) && liesBeside(a, b);
}
