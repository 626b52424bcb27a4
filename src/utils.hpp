#pragma once
// Collision, spawn, view and angle functions shared by the client, the
// physics and the match server.

#include "struct.hpp"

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
SDL_FRect boxOf(Position pos, BoxCollider col);

// The two revisions' records differ (a new player's weapon), so a main unit
// links only with the utils unit of its own revision: it refers to this
// mark, which only that unit defines.
#ifdef TARVOK_DEBUG_REVISION
#define TARVOK_REVISION debugRevision
#else
#define TARVOK_REVISION releaseRevision
#endif
namespace TARVOK_REVISION {
extern const bool utilsUnit;
}
