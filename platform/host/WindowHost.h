// What the window host's files share: the state of the window, the pen and the controllers, and
// the calls one file makes into another. Only the window host's files include it.
#pragma once

#include "platform/DeviceInternal.h"
#include "platform/host/ButtonRepeat.h"

#include <SDL.h>
#include <atomic>
#include <vector>

constexpr int MaxControllers = 8;
constexpr Uint32 NoWakeEvent = static_cast<Uint32>(-1);

// What one key or button gives: a key code, or a hardware button 1..5 (keys 193..197, which
// reach the program only while it holds the game input open).
struct Press {
    int key;
    int hardwareButton;
};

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

extern WindowHostState windowState;

// The window (WindowHost.cpp): the last framebuffer shown again, and a shown position turned
// back to the device's pixels.
void RedrawWindow();
void DeviceFromShown(int shownX, int shownY, int* x, int* y);

// Controllers (WindowControllers.cpp).
void OpenControllers();
void CloseControllers();
void OpenController(int deviceIndex);
void CloseController(SDL_JoystickID id);
void PadPressed(Uint8 button);
void RepeatHeldPad();

// Input (WindowInput.cpp): one event given to the program, and the pen's gathered move.
void DeliverPress(const Press& press, bool repeated);
void HandleEvent(const SDL_Event& event);
void FlushPenMove();

// The wait and the clock (WindowWait.cpp).
void WindowWaitForEvents(bool hasDeadline, uint32_t deadlineMs);
uint32_t WindowNow();
void WindowSleep(uint32_t milliseconds);
bool WindowCloseWaiting();
void WindowWake();
