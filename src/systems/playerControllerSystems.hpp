#pragma once
// The local players: running, jumping, aiming, ladders, and the input each
// sends to the match server every step.

#include "struct.hpp"

// Registers the seven player systems on Ctx::world, in their order.
void playerControllerSystems();

void runAndJumpSystem(flecs::entity entity, PlayerController& controller, Velocity& velocity, Position& position,
                      BoxCollider& collider);
void aimAngleSystem(flecs::entity entity, PlayerController& controller);
void sendInputSystem(flecs::entity entity, PlayerController& controller, Position& position, Weapon& weapon,
                     PlayerHealth& health);
void ladderSystem(flecs::entity entity, PlayerController& controller, Velocity& velocity, Position& position,
                  BoxCollider& collider);
void climbLadder(const SDL_FRect& ladder, Position& position, BoxCollider& collider, Velocity& velocity,
                 PlayerController& controller);
void changeHatSystem(flecs::entity entity, PlayerController& controller, Hat& hat);
void fallDeathSystem(flecs::entity entity, PlayerController& controller, Position& position, PlayerHealth& health);
void healthCheckSystem(flecs::entity entity, PlayerHealth& health, Position& position);
