#pragma once
// The match server's systems: the network system that answers every input
// with a snapshot, and the match rules.

#include "struct.hpp"

// Registers the seven server systems on SERVER, in their order.
void serverSystems();

void receiveInputSystem(flecs::entity entity, Server& server);

void fireWeaponSystem(flecs::entity entity, ServerPlayerController& controller, ServerWeaponTimeTracker& tracker,
                      Position& position, Weapon& weapon);
void pickupWeaponSystem(flecs::entity entity, ServerPlayerController& controller, Position& position, Weapon& weapon);
void moveBulletSystem(flecs::entity entity, Bullet& bullet, Position& position);
void destroyOnWallSystem(flecs::entity entity, Position& position, Wallhater tag, BoxCollider& collider);
void disarmDeadPlayerSystem(flecs::entity entity, PlayerHealth& health, Weapon& weapon);
void bulletHitSystem(flecs::entity entity, PlayerHealth& health, Position& position, BoxCollider& collider);
