// The window host's game controllers: opened when present at the start and when plugged in
// later, their buttons as the program's keys, and the repeat of a button held down.
#include "platform/host/WindowHost.h"

namespace {

// A game controller, as a handheld's user would guess it (the README and the man page give the
// same table): the d-pad steps, B goes back, Start runs the slideshow, X and Y zoom, the
// shoulders are darker and lighter, Back is neutral, the right stick's press or Guide the fit.
// Held down, a button repeats as a held key does (ButtonRepeat.h gives the rate).
struct PadBinding {
    SDL_GameControllerButton button;
    Press press;
};

const PadBinding padBindings[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, {KeyUp, 0}},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, {KeyUp, 0}},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, {KeyDown, 0}},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {KeyDown, 0}},
    {SDL_CONTROLLER_BUTTON_B, {KeyEscape, 0}},
    {SDL_CONTROLLER_BUTTON_START, {KeySpace, 0}},
    {SDL_CONTROLLER_BUTTON_X, {KeyZoomIn, 0}},
    {SDL_CONTROLLER_BUTTON_Y, {KeyZoomOut, 0}},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {0, 1}},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, {0, 2}},
    {SDL_CONTROLLER_BUTTON_BACK, {0, 3}},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, {0, 5}},
    {SDL_CONTROLLER_BUTTON_GUIDE, {0, 5}},
};

const PadBinding* PadBindingOf(int button)
{
    for (const PadBinding& binding : padBindings)
        if (binding.button == button)
            return &binding;
    return nullptr;
}

}  // namespace

void OpenController(int deviceIndex)
{
    if (!SDL_IsGameController(deviceIndex))
        return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (SDL_GameController* controller : windowState.controllers)
        if (controller && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) == id)
            return;  // SDL announces the controllers present at the start once more
    for (SDL_GameController*& slot : windowState.controllers)
        if (!slot) {
            slot = SDL_GameControllerOpen(deviceIndex);
            return;
        }
}

void CloseController(SDL_JoystickID id)
{
    for (SDL_GameController*& slot : windowState.controllers)
        if (slot && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot)) == id) {
            SDL_GameControllerClose(slot);
            slot = nullptr;
        }
}

void OpenControllers()
{
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return;  // no controllers: the keyboard and the pen still work
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        OpenController(i);
}

void CloseControllers()
{
    for (SDL_GameController*& slot : windowState.controllers) {
        if (slot)
            SDL_GameControllerClose(slot);
        slot = nullptr;
    }
}

void PadPressed(Uint8 button)
{
    const PadBinding* binding = PadBindingOf(button);
    if (!binding)
        return;
    DeliverPress(binding->press, false);
    HoldButton(&windowState.padRepeat, button, SDL_GetTicks());
}

// The held button's repeat, when it is due.
void RepeatHeldPad()
{
    if (!TakeButtonRepeat(&windowState.padRepeat, SDL_GetTicks()))
        return;
    if (const PadBinding* binding = PadBindingOf(windowState.padRepeat.button))
        DeliverPress(binding->press, true);
}
