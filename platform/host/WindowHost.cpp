// The window host: an SDL2 window showing the framebuffer pixel for pixel, scaled by a whole
// factor with nearest filtering, turned when the panel is mounted turned. The left mouse button
// and a touch screen's first finger are the pen; the keyboard, the mouse wheel and a game
// controller give keys and, while the program holds the game input, the hardware buttons.
// Without a desktop (a console's driver) the window is the whole display.
#include "platform/DeviceInternal.h"
#include "platform/host/ButtonRepeat.h"
#include "platform/host/WindowIcon.h"

#include <SDL.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr int MaxControllers = 8;
constexpr Uint32 NoWakeEvent = static_cast<Uint32>(-1);
constexpr uint32_t SleepPumpStepMs = 10;

// What one key or button gives: a key code, or a hardware button 1..5 (keys 193..197, which
// reach the program only while it holds the game input open).
struct Press {
    int key;
    int hardwareButton;
};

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

// Video drivers whose windows share a desktop with others. On any other (kmsdrm on a console,
// a board's own driver, the dummy driver) nothing else is shown: the window is the display.
const char* const desktopDrivers[] = {"x11", "wayland", "cocoa", "windows"};

enum class PenSource { None, Mouse, Finger };

struct WindowHostState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Cursor* arrow = nullptr;
    SDL_Cursor* wait = nullptr;
    std::atomic<Uint32> wakeEvent{NoWakeEvent};  // read by WindowWake on any thread
    std::atomic<SDL_threadID> windowThread{0};   // that opened the window; 0: none open
    SDL_GameController* controllers[MaxControllers] = {};
    ButtonRepeat padRepeat;  // the controller button held down, if it repeats

    // The screen as the display shows it: turned clockwise by `rotation` degrees, so shown
    // width and height swap at 90 and 270. `turned` holds the turned framebuffer.
    int rotation = 0;
    int shownWidth = 0;
    int shownHeight = 0;
    std::vector<uint16_t> turned;

    bool wholeDisplay = false;  // no desktop: full screen, the cursor hidden until a mouse moves
    bool mouseSeen = false;

    // One pen, from the mouse or from the first finger down. Moves are gathered while events
    // are drained: the program sees the last position, once, as a pen moved on the device
    // would report it, not every event in between. Positions are shown pixels.
    PenSource pen = PenSource::None;
    SDL_TouchID touch = 0;
    SDL_FingerID finger = 0;
    bool movePending = false;
    int moveX = 0;
    int moveY = 0;
};

WindowHostState state;

// The largest whole factor that fits the desktop, or the one asked for while it fits: a window
// larger than the desktop would be placed with its title bar off the screen, so a larger factor
// asked for is brought down to that, and the user told.
int ChooseScale(int width, int height, int asked)
{
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return asked > 0 ? asked : 1;
    int fits = usable.w / width < usable.h / height ? usable.w / width : usable.h / height;
    fits = fits < 1 ? 1 : fits;
    if (asked <= 0)
        return fits;
    if (asked > fits && !state.wholeDisplay) {
        fprintf(stderr,
                "varnok-viewer: --scale %d does not fit the desktop (%dx%d usable): using %d\n",
                asked, usable.w, usable.h, fits);
        return fits;
    }
    return asked;
}

// The window class's icon, at every size the artwork draws for its number.
void WindowSetIcon(const ResourceEntry* entry)
{
    if (state.window && entry)
        GiveWindowIcon(state.window, entry->identifier);
}

void WindowClose();

// On a text console (standard input is a virtual terminal, /dev/ttyN, as a kiosk's service
// gives) SDL may pick a console driver by itself.
bool OnTextConsole()
{
    static const char consolePrefix[] = "/dev/tty";
    constexpr size_t prefixLength = sizeof consolePrefix - 1;
    const char* name = ttyname(STDIN_FILENO);
    return name && std::strncmp(name, consolePrefix, prefixLength) == 0 &&
           name[prefixLength] >= '0' && name[prefixLength] <= '9';
}

// A display to open: X11 or Wayland, a console's, or a driver the user names in
// SDL_VIDEODRIVER. Without one SDL would fall back to drawing into memory, which nobody would
// see.
bool DisplayAvailable()
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool named = asked && asked[0];
    if (!named && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !OnTextConsole())
        return false;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the device's own (runtime/Termination.cpp)
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    bool invisible =
        driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (invisible && !(named && SDL_strcasecmp(asked, driver) == 0)) {
        SDL_Quit();
        return false;
    }
    return true;
}

bool OnDesktop()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    for (const char* desktop : desktopDrivers)
        if (driver && SDL_strcasecmp(driver, desktop) == 0)
            return true;
    return false;
}

// [SECTION] Controllers: opened when present at the start and when plugged in later.

void OpenController(int deviceIndex)
{
    if (!SDL_IsGameController(deviceIndex))
        return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (SDL_GameController* controller : state.controllers)
        if (controller && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) == id)
            return;  // SDL announces the controllers present at the start once more
    for (SDL_GameController*& slot : state.controllers)
        if (!slot) {
            slot = SDL_GameControllerOpen(deviceIndex);
            return;
        }
}

void CloseController(SDL_JoystickID id)
{
    for (SDL_GameController*& slot : state.controllers)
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
    for (SDL_GameController*& slot : state.controllers) {
        if (slot)
            SDL_GameControllerClose(slot);
        slot = nullptr;
    }
}

// [SECTION] Opening and showing

bool WindowOpen(const DeviceOptions* options)
{
    if (!DisplayAvailable()) {
        fprintf(stderr,
                "varnok-viewer: no display available (use --headless to run without one)\n");
        return false;
    }
    int width = options->screenWidth;
    int height = options->screenHeight;
    bool quarterTurn = options->rotation == 90 || options->rotation == 270;
    state.rotation = options->rotation == 90 || options->rotation == 180 || options->rotation == 270
                         ? options->rotation
                         : 0;
    state.shownWidth = quarterTurn ? height : width;
    state.shownHeight = quarterTurn ? width : height;
    state.turned.assign(state.rotation ? static_cast<size_t>(width) * height : 0, 0);
    state.wholeDisplay = !OnDesktop();
    state.mouseSeen = false;
    state.pen = PenSource::None;
    state.movePending = false;

    int scale = ChooseScale(state.shownWidth, state.shownHeight, options->scale);
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN |
                   (state.wholeDisplay ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_RESIZABLE);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    state.window = SDL_CreateWindow("Varnok Viewer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    state.shownWidth * scale, state.shownHeight * scale, flags);
    if (state.window)
        state.renderer = SDL_CreateRenderer(state.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (state.renderer)
        state.texture =
            SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                              state.shownWidth, state.shownHeight);
    if (!state.texture) {
        fprintf(stderr, "varnok-viewer: cannot open a window: %s\n", SDL_GetError());
        WindowClose();
        return false;
    }
    // The logical size and the whole-number scale keep every device pixel a sharp square on a
    // high-density display, in a resized window and on a whole display: the largest whole
    // factor that fits, the rest black. SDL maps mouse and touch positions through the same.
    SDL_RenderSetLogicalSize(state.renderer, state.shownWidth, state.shownHeight);
    SDL_RenderSetIntegerScale(state.renderer, SDL_TRUE);
    SDL_SetTextureScaleMode(state.texture, SDL_ScaleModeNearest);
    SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
    SDL_RenderClear(state.renderer);
    SDL_RenderPresent(state.renderer);
    if (!state.wholeDisplay)
        SDL_SetWindowMinimumSize(state.window, state.shownWidth, state.shownHeight);
    if (state.wholeDisplay)
        SDL_ShowCursor(SDL_DISABLE);  // until a mouse shows itself
    SDL_ShowWindow(state.window);
    state.wakeEvent = SDL_RegisterEvents(1);
    state.windowThread = SDL_ThreadID();
    state.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    state.wait = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    OpenControllers();
    return true;
}

void WindowClose()
{
    CloseControllers();
    StopButtonRepeat(&state.padRepeat);
    for (SDL_Cursor** cursor : {&state.arrow, &state.wait}) {
        if (*cursor)
            SDL_FreeCursor(*cursor);
        *cursor = nullptr;
    }
    if (state.texture)
        SDL_DestroyTexture(state.texture);
    if (state.renderer)
        SDL_DestroyRenderer(state.renderer);
    if (state.window)
        SDL_DestroyWindow(state.window);
    state.texture = nullptr;
    state.renderer = nullptr;
    state.window = nullptr;
    state.wakeEvent = NoWakeEvent;
    state.windowThread = 0;
    state.pen = PenSource::None;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    SDL_Quit();
}

void Redraw()
{
    SDL_RenderClear(state.renderer);
    SDL_RenderCopy(state.renderer, state.texture, nullptr, nullptr);
    SDL_RenderPresent(state.renderer);
}

// Where device pixel (x, y) lies on the shown (turned) screen, and back.
void ShownFromDevice(int x, int y, int* shownX, int* shownY)
{
    int right = device.options.screenWidth - 1;
    int bottom = device.options.screenHeight - 1;
    switch (state.rotation) {
    case 90:
        *shownX = bottom - y, *shownY = x;
        return;
    case 180:
        *shownX = right - x, *shownY = bottom - y;
        return;
    case 270:
        *shownX = y, *shownY = right - x;
        return;
    default:
        *shownX = x, *shownY = y;
        return;
    }
}

void DeviceFromShown(int shownX, int shownY, int* x, int* y)
{
    int right = device.options.screenWidth - 1;
    int bottom = device.options.screenHeight - 1;
    switch (state.rotation) {
    case 90:
        *x = shownY, *y = bottom - shownX;
        return;
    case 180:
        *x = right - shownX, *y = bottom - shownY;
        return;
    case 270:
        *x = right - shownY, *y = shownX;
        return;
    default:
        *x = shownX, *y = shownY;
        return;
    }
}

void WindowPresent(const Surface* screen)
{
    if (!state.texture || screen->rowStep <= 0)
        return;
    if (state.rotation == 0) {
        SDL_UpdateTexture(state.texture, nullptr, screen->top, screen->rowStep * 2);
    } else {
        for (int y = 0; y < screen->height; y++) {
            const uint16_t* row = screen->top + static_cast<ptrdiff_t>(y) * screen->rowStep;
            for (int x = 0; x < screen->width; x++) {
                int shownX, shownY;
                ShownFromDevice(x, y, &shownX, &shownY);
                state.turned[static_cast<size_t>(shownY) * state.shownWidth + shownX] = row[x];
            }
        }
        SDL_UpdateTexture(state.texture, nullptr, state.turned.data(), state.shownWidth * 2);
    }
    Redraw();
}

// [SECTION] Input

// A position on the shown screen, in shown pixels (the renderer's logical size): outside it, in
// the letterbox, it is held to the edge, then turned back to the device's pixels.
void PenAt(uint32_t message, int shownX, int shownY)
{
    int right = state.shownWidth - 1;
    int bottom = state.shownHeight - 1;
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
    PenAt(message, static_cast<int>(finger.x * state.shownWidth),
          static_cast<int>(finger.y * state.shownHeight));
}

void Deliver(const Press& press, bool repeated)
{
    if (press.hardwareButton)
        DeliverHardwareButton(press.hardwareButton, repeated);
    else
        DeliverKey(press.key, repeated);
}

// `repeated`: SDL's repeat of a key held down, not a press of its own.
void KeyPressed(SDL_Keycode sym, bool repeated)
{
    for (const KeyBinding& binding : keyBindings)
        if (binding.sym == sym) {
            Deliver(binding.press, repeated);
            return;
        }
}

const PadBinding* PadBindingOf(int button)
{
    for (const PadBinding& binding : padBindings)
        if (binding.button == button)
            return &binding;
    return nullptr;
}

void PadPressed(Uint8 button)
{
    const PadBinding* binding = PadBindingOf(button);
    if (!binding)
        return;
    Deliver(binding->press, false);
    HoldButton(&state.padRepeat, button, SDL_GetTicks());
}

// The held button's repeat, when it is due.
void RepeatHeldPad()
{
    if (!TakeButtonRepeat(&state.padRepeat, SDL_GetTicks()))
        return;
    if (const PadBinding* binding = PadBindingOf(state.padRepeat.button))
        Deliver(binding->press, true);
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
    if (state.wholeDisplay && !state.mouseSeen)
        SDL_ShowCursor(SDL_ENABLE);
    state.mouseSeen = true;
}

void FlushMove()
{
    if (state.movePending)
        PenAt(MessagePenMove, state.moveX, state.moveY);
    state.movePending = false;
}

bool IsFirstFinger(const SDL_TouchFingerEvent& finger)
{
    return state.pen == PenSource::Finger && finger.touchId == state.touch &&
           finger.fingerId == state.finger;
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

void Handle(const SDL_Event& event)
{
    if (FromTouch(event))
        return;
    if (event.type != SDL_MOUSEMOTION && event.type != SDL_FINGERMOTION)
        FlushMove();
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
        MouseSeen();
        if (event.button.button == SDL_BUTTON_LEFT && state.pen == PenSource::None) {
            state.pen = PenSource::Mouse;
            SDL_CaptureMouse(SDL_TRUE);  // moves and the release outside the window still count
            PenAt(MessagePenDown, event.button.x, event.button.y);
        }
        break;
    case SDL_MOUSEMOTION:
        MouseSeen();
        if (state.pen == PenSource::Mouse) {
            state.movePending = true;
            state.moveX = event.motion.x;
            state.moveY = event.motion.y;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && state.pen == PenSource::Mouse) {
            state.pen = PenSource::None;
            SDL_CaptureMouse(SDL_FALSE);
            PenAt(MessagePenUp, event.button.x, event.button.y);
        }
        break;
    case SDL_MOUSEWHEEL:
        MouseSeen();
        WheelTurned(event.wheel);
        break;
    case SDL_FINGERDOWN:
        if (event.tfinger.touchId != SDL_MOUSE_TOUCHID && state.pen == PenSource::None) {
            state.pen = PenSource::Finger;
            state.touch = event.tfinger.touchId;
            state.finger = event.tfinger.fingerId;
            FingerAt(MessagePenDown, event.tfinger);
        }
        break;
    case SDL_FINGERMOTION:
        if (IsFirstFinger(event.tfinger)) {
            state.movePending = true;
            state.moveX = static_cast<int>(event.tfinger.x * state.shownWidth);
            state.moveY = static_cast<int>(event.tfinger.y * state.shownHeight);
        }
        break;
    case SDL_FINGERUP:
        if (IsFirstFinger(event.tfinger)) {
            state.pen = PenSource::None;
            FingerAt(MessagePenUp, event.tfinger);
        }
        break;
    case SDL_KEYDOWN:
        KeyPressed(event.key.keysym.sym, event.key.repeat != 0);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        PadPressed(event.cbutton.button);
        break;
    case SDL_CONTROLLERBUTTONUP:
        ReleaseButton(&state.padRepeat, event.cbutton.button);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        OpenController(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        CloseController(event.cdevice.which);
        StopButtonRepeat(&state.padRepeat);
        break;
    case SDL_QUIT:
        DeliverClose();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            Redraw();
        break;
    default:
        break;  // the wake event only ends the wait
    }
}

void WindowWaitForEvents(bool hasDeadline, uint32_t deadlineMs)
{
    // A held button's next repeat ends the wait too, as the program's own deadline does.
    uint32_t repeatMs = 0;
    bool repeats = NextButtonRepeat(state.padRepeat, &repeatMs);
    if (repeats && (!hasDeadline || static_cast<int32_t>(repeatMs - deadlineMs) < 0)) {
        hasDeadline = true;
        deadlineMs = repeatMs;
    }
    SDL_Event event;
    bool got;
    if (hasDeadline) {
        int32_t left = static_cast<int32_t>(deadlineMs - SDL_GetTicks());
        got = left > 0 && SDL_WaitEventTimeout(&event, left) != 0;
    } else {
        got = SDL_WaitEvent(&event) != 0;
    }
    if (got) {
        Handle(event);
        while (SDL_PollEvent(&event))
            Handle(event);
        FlushMove();
    }
    RepeatHeldPad();
}

uint32_t WindowNow()
{
    return SDL_GetTicks();
}

// A sleep on the window's thread (the splash) still gathers the display's events into SDL's
// queue as they come, to be handled after it. Gathered only at the next wait instead, the
// focus the window got when shown would be taken in with a click made after the sleep, and
// SDL drops a click that comes within a few milliseconds of focus as the click that gave it.
void WindowSleep(uint32_t milliseconds)
{
    if (SDL_ThreadID() != state.windowThread) {
        SDL_Delay(milliseconds);
        return;
    }
    uint32_t end = SDL_GetTicks() + milliseconds;
    for (;;) {
        SDL_PumpEvents();
        int32_t left = static_cast<int32_t>(end - SDL_GetTicks());
        if (left <= 0 || EndRequested())  // a termination signal: the loop's quit comes next
            return;
        SDL_Delay(static_cast<uint32_t>(left) < SleepPumpStepMs ? static_cast<uint32_t>(left)
                                                                : SleepPumpStepMs);
    }
}

void WindowSetCursor(int identifier)
{
    SDL_Cursor* cursor = identifier == CursorWait ? state.wait : state.arrow;
    if (cursor)
        SDL_SetCursor(cursor);
}

// The display's events gathered into SDL's queue (handled at the next wait, in order), and a
// close among them looked for.
bool WindowCloseWaiting()
{
    if (SDL_ThreadID() != state.windowThread)
        return false;
    SDL_PumpEvents();
    SDL_Event event;
    return SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

void WindowWake()
{
    Uint32 type = state.wakeEvent;
    if (type == NoWakeEvent)
        return;
    SDL_Event event = {};
    event.type = type;
    SDL_PushEvent(&event);  // safe from any thread
}

}  // namespace

void WindowSetTitle(const char* title)
{
    if (state.window)
        SDL_SetWindowTitle(state.window, title);
}

void WindowLibraryVersion(int* major, int* minor, int* patch)
{
    SDL_version version;
    SDL_GetVersion(&version);
    *major = version.major;
    *minor = version.minor;
    *patch = version.patch;
}

const HostOps windowHost = {
    "window",      WindowOpen,     WindowClose,   WindowWaitForEvents,
    WindowPresent, WindowNow,      WindowSleep,   WindowSetCursor,
    WindowWake,    WindowSetTitle, WindowSetIcon, WindowCloseWaiting,
};
