// The window host's input: the pen from the left mouse button or a touch screen's first finger,
// keys from the keyboard and the mouse wheel, and the dispatch of SDL's events to them.
#include "platform/host/WindowHost.h"

namespace {

// Held down, a key or button repeats, each repeat flagged as one (KeyWasDown): the page that
// gets it says whether it acts on it.
struct KeyBinding {
    SDL_Keycode sym;
    Press press;
};

// Left and Right step as the d-pad's left and right do.
const KeyBinding keyBindings[] = {
    {SDLK_ESCAPE, {KeyEscape, 0}},
    {SDLK_SPACE, {KeySpace, 0}},
    {SDLK_UP, {KeyUp, 0}},
    {SDLK_LEFT, {KeyUp, 0}},
    {SDLK_DOWN, {KeyDown, 0}},
    {SDLK_RIGHT, {KeyDown, 0}},
    {SDLK_PLUS, {KeyZoomIn, 0}},
    {SDLK_EQUALS, {KeyZoomIn, 0}},
    {SDLK_KP_PLUS, {KeyZoomIn, 0}},
    {SDLK_MINUS, {KeyZoomOut, 0}},
    {SDLK_KP_MINUS, {KeyZoomOut, 0}},
    {SDLK_F1, {0, 1}},
    {SDLK_F2, {0, 2}},
    {SDLK_F3, {0, 3}},
    {SDLK_F4, {0, 4}},
    {SDLK_F5, {0, 5}},
};

// A position on the shown screen, in shown pixels (the renderer's logical size): outside it, in
// the letterbox, it is held to the edge, then turned back to the device's pixels.
void PenAt(uint32_t message, int shownX, int shownY)
{
    int right = windowState.shownWidth - 1;
    int bottom = windowState.shownHeight - 1;
    shownX = shownX < 0 ? 0 : shownX > right ? right : shownX;
    shownY = shownY < 0 ? 0 : shownY > bottom ? bottom : shownY;
    int x, y;
    DeviceFromShown(shownX, shownY, &x, &y);
    DeliverPen(message, x, y);
}

// SDL gives a finger's position from 0 to 1 over the shown screen (its renderer takes the
// letterbox off); in shown pixels, 1 is the far edge, held inside by PenAt.
void FingerAt(uint32_t message, const SDL_TouchFingerEvent& finger)
{
    PenAt(message, static_cast<int>(finger.x * windowState.shownWidth),
          static_cast<int>(finger.y * windowState.shownHeight));
}

// `repeated`: SDL's repeat of a key held down, not a press of its own.
void KeyPressed(SDL_Keycode sym, bool repeated)
{
    for (const KeyBinding& binding : keyBindings)
        if (binding.sym == sym) {
            DeliverPress(binding.press, repeated);
            return;
        }
}

// A notch of the wheel is the page's Up or Down key; sideways notches are ignored. SDL counts
// notches away from the user as positive unless the system flips them.
void WheelTurned(const SDL_MouseWheelEvent& wheel)
{
    int notches = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
    for (int i = 0; i < notches; i++)
        DeliverKey(WheelUpKey);
    for (int i = 0; i > notches; i--)
        DeliverKey(WheelDownKey);
}

// A real mouse shows itself by moving or pressing; on a whole display its cursor appears then.
void MouseSeen()
{
    if (windowState.wholeDisplay && !windowState.mouseSeen)
        SDL_ShowCursor(SDL_ENABLE);
    windowState.mouseSeen = true;
}

bool IsFirstFinger(const SDL_TouchFingerEvent& finger)
{
    return windowState.pen == PenSource::Finger && finger.touchId == windowState.touch &&
           finger.fingerId == windowState.finger;
}

// Mouse events SDL makes from touches are dropped (the touch itself is the pen), and so are the
// touches SDL can make from the mouse: one press is one pen, not two.
bool FromTouch(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_MOUSEMOTION:
        return event.motion.which == SDL_TOUCH_MOUSEID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return event.button.which == SDL_TOUCH_MOUSEID;
    case SDL_MOUSEWHEEL:
        return event.wheel.which == SDL_TOUCH_MOUSEID;
    default:
        return false;
    }
}

// [SECTION] The events, one handler per kind

void MouseButtonDown(const SDL_MouseButtonEvent& button)
{
    MouseSeen();
    if (button.button == SDL_BUTTON_LEFT && windowState.pen == PenSource::None) {
        windowState.pen = PenSource::Mouse;
        SDL_CaptureMouse(SDL_TRUE);  // moves and the release outside the window still count
        PenAt(MessagePenDown, button.x, button.y);
    }
}

void MouseMoved(const SDL_MouseMotionEvent& motion)
{
    MouseSeen();
    if (windowState.pen == PenSource::Mouse) {
        windowState.movePending = true;
        windowState.moveX = motion.x;
        windowState.moveY = motion.y;
    }
}

void MouseButtonUp(const SDL_MouseButtonEvent& button)
{
    if (button.button == SDL_BUTTON_LEFT && windowState.pen == PenSource::Mouse) {
        windowState.pen = PenSource::None;
        SDL_CaptureMouse(SDL_FALSE);
        PenAt(MessagePenUp, button.x, button.y);
    }
}

void FingerDown(const SDL_TouchFingerEvent& finger)
{
    if (finger.touchId != SDL_MOUSE_TOUCHID && windowState.pen == PenSource::None) {
        windowState.pen = PenSource::Finger;
        windowState.touch = finger.touchId;
        windowState.finger = finger.fingerId;
        FingerAt(MessagePenDown, finger);
    }
}

void FingerMoved(const SDL_TouchFingerEvent& finger)
{
    if (IsFirstFinger(finger)) {
        windowState.movePending = true;
        windowState.moveX = static_cast<int>(finger.x * windowState.shownWidth);
        windowState.moveY = static_cast<int>(finger.y * windowState.shownHeight);
    }
}

void FingerUp(const SDL_TouchFingerEvent& finger)
{
    if (IsFirstFinger(finger)) {
        windowState.pen = PenSource::None;
        FingerAt(MessagePenUp, finger);
    }
}

void ControllerRemoved(const SDL_ControllerDeviceEvent& controller)
{
    CloseController(controller.which);
    StopButtonRepeat(&windowState.padRepeat);
}

void WindowChanged(const SDL_WindowEvent& window)
{
    if (window.event == SDL_WINDOWEVENT_EXPOSED || window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        RedrawWindow();
}

}  // namespace

void DeliverPress(const Press& press, bool repeated)
{
    if (press.hardwareButton)
        DeliverHardwareButton(press.hardwareButton, repeated);
    else
        DeliverKey(press.key, repeated);
}

void FlushPenMove()
{
    if (windowState.movePending)
        PenAt(MessagePenMove, windowState.moveX, windowState.moveY);
    windowState.movePending = false;
}

void HandleEvent(const SDL_Event& event)
{
    if (FromTouch(event))
        return;
    if (event.type != SDL_MOUSEMOTION && event.type != SDL_FINGERMOTION)
        FlushPenMove();
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
        MouseButtonDown(event.button);
        break;
    case SDL_MOUSEMOTION:
        MouseMoved(event.motion);
        break;
    case SDL_MOUSEBUTTONUP:
        MouseButtonUp(event.button);
        break;
    case SDL_MOUSEWHEEL:
        MouseSeen();
        WheelTurned(event.wheel);
        break;
    case SDL_FINGERDOWN:
        FingerDown(event.tfinger);
        break;
    case SDL_FINGERMOTION:
        FingerMoved(event.tfinger);
        break;
    case SDL_FINGERUP:
        FingerUp(event.tfinger);
        break;
    case SDL_KEYDOWN:
        KeyPressed(event.key.keysym.sym, event.key.repeat != 0);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        PadPressed(event.cbutton.button);
        break;
    case SDL_CONTROLLERBUTTONUP:
        ReleaseButton(&windowState.padRepeat, event.cbutton.button);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        OpenController(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        ControllerRemoved(event.cdevice);
        break;
    case SDL_QUIT:
        DeliverClose();
        break;
    case SDL_WINDOWEVENT:
        WindowChanged(event.window);
        break;
    default:
        break;  // the wake event only ends the wait
    }
}
