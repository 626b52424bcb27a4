/*
 * Drives each local player from its own gamepad: running, gravity and a held jump, aiming,
 * ladders, hat choice and death by falling. It also sends the pad's state and the player's
 * position to the server's port every step. flecs runs the systems registered at the bottom in
 * that order within their phase, so the ladder system's vertical speed replaces the one that
 * run-and-jump set. The jump state carried from step to step lives in PlayerController: jumping,
 * startY and jumpDownLastFrame.
 */
#include "systems/playerControllerSystems.hpp"

#include "main.hpp"
#include "utils.hpp"

#include <cmath>
#include <cstring>

namespace {

// Stick axes run from -32768 to 32767, and a tilt must pass 8000 either way to count.
constexpr float STICK_DEAD_ZONE = 8000;
constexpr float RUN_SPEED = 100;
constexpr float TRIGGER_THRESHOLD = 8000;
// HAT_GATE is in milliseconds, compared against SDL_GetTicks; HAT_STEP is how far srcx moves per
// press.
constexpr float HAT_GATE = 300;
constexpr float HAT_STEP = 16;
constexpr float HAT_LAST_COLUMN = 112;
// Larger y is lower on screen, as getRenderPoint maps it; past this the fall system sets health to
// 0.
constexpr float FALL_LIMIT = 700;

float axis(const PlayerController& controller, SDL_GamepadAxis which)
{
    return static_cast<float>(SDL_GetGamepadAxis(controller.gamepad, which));
}

bool button(const PlayerController& controller, SDL_GamepadButton which)
{
    return SDL_GetGamepadButton(controller.gamepad, which);
}

// A missing "jump" sound is an error of the sound table, which names it.
MIX_Audio* jumpSound()
{
    const auto found = Ctx::audioTable.find("jump");
    if (found == Ctx::audioTable.end())
        throw std::runtime_error(std::string(AUDIO_TABLE_FILE) + ": no sound named \"jump\"");
    return found->second;
}

// The ground probe reaches 8 pixels below the box and is a pixel narrower,
// so a wall beside the player is no ground to jump from.
bool standsOnGround(const Position& position, const BoxCollider& collider)
{
    return isTouchingTile({position.x, position.y + 8}, {collider.width - 1, collider.height}).exists;
}

}  // namespace

void runAndJumpSystem(flecs::entity, PlayerController& controller, Velocity& velocity, Position& position,
                      BoxCollider& collider)
{
    const float dt = Ctx::world.delta_time();
    // A tilt past the dead zone gives plus or minus RUN_SPEED, anything in between gives 0. The x
    // speed is replaced every step, so running keeps no momentum.
    float speed = 0;
    if (axis(controller, SDL_GAMEPAD_AXIS_LEFTX) < -STICK_DEAD_ZONE)
        speed = -RUN_SPEED;
    if (axis(controller, SDL_GAMEPAD_AXIS_LEFTX) > STICK_DEAD_ZONE)
        speed = RUN_SPEED;
    velocity.x = speed;

    // Gravity builds up on y every step; while the jump lasts, the net change per step is (GRAVITY
    // - JUMP_INCREASE) * dt.
    velocity.y = velocity.y + Ctx::GRAVITY * dt;
    if (controller.jumping) {
        // The boost ends once the player is JUMP_HEIGHT above startY (y shrinks upwards), though
        // this step still receives it.
        if (controller.startY - position.y >= Ctx::JUMP_HEIGHT)
            controller.jumping = false;
        velocity.y = velocity.y - Ctx::JUMP_INCREASE * dt;
    }

    const bool jumpHeld = button(controller, SDL_GAMEPAD_BUTTON_SOUTH);
    // A jump starts only on the step the button goes down, not while it stays held, and only with
    // ground under the probe. Zeroing y drops the speed gathered while falling.
    if (!controller.jumpDownLastFrame && jumpHeld && standsOnGround(position, collider)) {
        MIX_PlayAudio(Ctx::mixer, jumpSound());
        velocity.y = 0;
        controller.jumping = true;
        controller.startY = position.y;
    }
    // Letting go ends the boost early, so a short press gives a short hop.
    if (!jumpHeld)
        controller.jumping = false;
    controller.jumpDownLastFrame = jumpHeld;
}

void aimAngleSystem(flecs::entity, PlayerController& controller)
{
    // Radians from atan2(y, x) of the raw right stick; a stick at rest (0, 0) gives 0, aiming
    // along +x.
    controller.angle = static_cast<float>(std::atan2(static_cast<double>(axis(controller, SDL_GAMEPAD_AXIS_RIGHTY)),
                                                     static_cast<double>(axis(controller, SDL_GAMEPAD_AXIS_RIGHTX))));
}

void sendInputSystem(flecs::entity, PlayerController& controller, Position& position, Weapon&, PlayerHealth&)
{
    // Until the server's name has resolved, or when it never does, the input
    // is lost: the network layer would send it to this machine instead.
    if (NET_GetAddressStatus(Ctx::address) != NET_SUCCESS)
        return;
    ClientToServer input;
    std::memset(&input, 0, sizeof input);  // no stack bytes in the padding
    input.x = position.x;
    input.y = position.y;
    input.hor = axis(controller, SDL_GAMEPAD_AXIS_RIGHTX);
    input.var = axis(controller, SDL_GAMEPAD_AXIS_RIGHTY);
    // Any left-stick tilt above 0 counts as facing right, so a stick at rest reports false.
    input.facingRight = axis(controller, SDL_GAMEPAD_AXIS_LEFTX) > 0;
    // SDL triggers read 0 to 32767; past 8000 counts as firing.
    input.fire = axis(controller, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) > TRIGGER_THRESHOLD;
    input.pickup = button(controller, SDL_GAMEPAD_BUTTON_WEST);
    input.id = Ctx::clientID;
    // The whole zeroed struct goes out as one datagram to SERVER_PORT at the resolved address.
    NET_SendDatagram(Ctx::socket, Ctx::address, static_cast<Uint16>(Ctx::SERVER_PORT), &input, sizeof input);
}

void climbLadder(const SDL_FRect& ladder, Position& position, BoxCollider& collider, Velocity& velocity,
                 PlayerController& controller)
{
    const SDL_FRect box = boxOf(position, collider);
    // Only a ladder overlapping the player's box acts. On it, the gravity and jump speed are
    // cancelled and the left stick's y moves the player at LADDER_SPEED, positive being down.
    if (!SDL_HasRectIntersectionFloat(&box, &ladder))
        return;
    velocity.y = 0;
    const float stickY = axis(controller, SDL_GAMEPAD_AXIS_LEFTY);
    if (stickY > STICK_DEAD_ZONE)
        velocity.y = Ctx::LADDER_SPEED;
    if (stickY < -STICK_DEAD_ZONE)
        velocity.y = -Ctx::LADDER_SPEED;
}

void ladderSystem(flecs::entity, PlayerController& controller, Velocity& velocity, Position& position,
                  BoxCollider& collider)
{
    // The query is built and destroyed on each call, once per player per step. Every overlapping
    // ladder applies in turn, each writing the same result.
    auto ladders = Ctx::world.query<SDL_FRect, Ladder>();
    ladders.each([&](flecs::entity, SDL_FRect& ladder, Ladder) {
        climbLadder(ladder, position, collider, velocity, controller);
    });
    ladders.destruct();
}

void changeHatSystem(flecs::entity, PlayerController& controller, Hat& hat)
{
    const auto now = static_cast<float>(SDL_GetTicks());
    // A held d-pad repeats a change at most once every 300 ms.
    if (hat.timecheck + HAT_GATE > now)
        return;
    if (button(controller, SDL_GAMEPAD_BUTTON_DPAD_LEFT)) {
        // Going left stops at 0. Going right, reaching 128 from 112 snaps back to 112, so from 0
        // srcx runs through 16, 32 and on up to 112.
        hat.srcx -= HAT_STEP;
        if (hat.srcx <= 0)
            hat.srcx = 0;
        hat.timecheck = now;
    } else if (button(controller, SDL_GAMEPAD_BUTTON_DPAD_RIGHT)) {
        hat.srcx += HAT_STEP;
        if (hat.srcx >= HAT_LAST_COLUMN + HAT_STEP)
            hat.srcx = HAT_LAST_COLUMN;
        hat.timecheck = now;
    }
}

void fallDeathSystem(flecs::entity, PlayerController&, Position& position, PlayerHealth& health)
{
    if (position.y > FALL_LIMIT)
        health.health = 0;
}

// Looks at the health and changes nothing.
void healthCheckSystem(flecs::entity, PlayerHealth&, Position&) {}

void playerControllerSystems()
{
    Ctx::world.system<PlayerController, Velocity, Position, BoxCollider>().each(runAndJumpSystem);
    Ctx::world.system<PlayerController>().each(aimAngleSystem);
    Ctx::world.system<PlayerController, Position, Weapon, PlayerHealth>().each(sendInputSystem);
    Ctx::world.system<PlayerController, Velocity, Position, BoxCollider>().each(ladderSystem);
    Ctx::world.system<PlayerController, Hat>().each(changeHatSystem);
    Ctx::world.system<PlayerController, Position, PlayerHealth>().each(fallDeathSystem);
    Ctx::world.system<PlayerHealth, Position>().each(healthCheckSystem);
}
