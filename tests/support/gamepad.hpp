#pragma once
// A virtual gamepad, attached as a player plugs one in: SDL raises the same
// gamepad-added event as for a real one. Its axes and buttons are set through
// the joystick held open here, and SDL applies them at the next event pump.

#include <SDL3/SDL.h>

namespace testsupport {

struct VirtualGamepad {
    SDL_JoystickID id = 0;
    SDL_Joystick* joystick = nullptr;

    void axis(SDL_GamepadAxis which, Sint16 value) const { SDL_SetJoystickVirtualAxis(joystick, which, value); }
    void button(SDL_GamepadButton which, bool down) const { SDL_SetJoystickVirtualButton(joystick, which, down); }
    // Triggers read back 0..32767 from the full range set here.
    void trigger(SDL_GamepadAxis which, bool pulled) const { axis(which, pulled ? 32767 : -32768); }
};

// Attaches a gamepad at rest, both triggers released; a null joystick when
// SDL cannot make one.
inline VirtualGamepad attachGamepad()
{
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "tarvok virtual pad";
    VirtualGamepad pad;
    pad.id = SDL_AttachVirtualJoystick(&desc);
    pad.joystick = SDL_OpenJoystick(pad.id);
    if (pad.joystick) {
        pad.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, false);
        pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, false);
    }
    return pad;
}

}  // namespace testsupport
