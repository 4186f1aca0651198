// The window host, on SDL's dummy video driver: what the user does in the window (the mouse and
// touch pen, the keys, the wheel, a game controller, the hardware buttons, closing it) arrives
// as the device's messages, a message posted from another thread ends the wait for events, and
// a paint reaches the window's pixels, turned as the panel is.
#include "platform/DeviceInternal.h"
#include "platform/host/ButtonRepeat.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Seen {
    uint32_t message;
    uintptr_t first;
    intptr_t second;
};

std::vector<Seen> seen;
constexpr Colour PaintColour = 0x00F08010;  // red 0x10, green 0x80, blue 0xF0
constexpr uint32_t MessageFromThread = MessageUser + 1;
constexpr int ScreenWidth = 240;
constexpr int ScreenHeight = 320;

// The paint marks each corner of the screen with a colour of its own, so a turned or mirrored
// picture shows.
enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };
constexpr int MarkSize = 8;
constexpr Colour MarkColours[4] = {0x000000F8, 0x0000F800, 0x00F80000, 0x00F8F8F8};

uint16_t Rgb565(Colour colour)
{
    uint32_t red = colour & 0xFF, green = colour >> 8 & 0xFF, blue = colour >> 16 & 0xFF;
    return static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

void Fill(ContextHandle context, int left, int top, int right, int bottom, Colour colour)
{
    BrushHandle brush = CreateSolidBrush(colour);
    Rect area = {left, top, right, bottom};
    FillRectangle(context, &area, brush);
    DeleteDrawingObject(brush);
}

intptr_t Procedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second)
{
    switch (message) {
    case MessagePaint: {
        PaintRecord paint = {};
        ContextHandle context = BeginPaint(window, &paint);
        Fill(context, 0, 0, ScreenWidth, ScreenHeight, PaintColour);
        Fill(context, 0, 0, MarkSize, MarkSize, MarkColours[TopLeft]);
        Fill(context, ScreenWidth - MarkSize, 0, ScreenWidth, MarkSize, MarkColours[TopRight]);
        Fill(context, 0, ScreenHeight - MarkSize, MarkSize, ScreenHeight, MarkColours[BottomLeft]);
        Fill(context, ScreenWidth - MarkSize, ScreenHeight - MarkSize, ScreenWidth, ScreenHeight,
             MarkColours[BottomRight]);
        EndPaint(window, &paint);
        return 0;
    }
    case MessagePenDown:
    case MessagePenMove:
    case MessagePenUp:
    case MessageKeyDown:
    case MessageClose:
        seen.push_back({message, first, second});
        break;
    case MessageFromThread:
        seen.push_back({message, first, second});
        PostWindowMessage(window, MessageClose, 0, 0);
        return 0;
    case MessageDestroy:
        PostQuitRequest(0);
        break;
    default:
        break;
    }
    return DefaultWindowProcedure(window, message, first, second);
}

intptr_t Packed(int x, int y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFF) | static_cast<uint32_t>(y)
                                                                           << 16);
}

void Push(SDL_Event event)
{
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

SDL_Event Button(Uint32 type, int x, int y)
{
    SDL_Event event = {};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event Motion(int x, int y)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

// A key pressed, or (`repeated`) SDL's repeat of it while it is held down.
SDL_Event Key(SDL_Keycode key, bool repeated = false)
{
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeated ? 1 : 0;
    event.key.keysym.sym = key;
    return event;
}

SDL_Event Quit()
{
    SDL_Event event = {};
    event.type = SDL_QUIT;
    return event;
}

// A finger of touch screen 1 at (x, y), from 0 to 1 over the window.
SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y)
{
    SDL_Event event = {};
    event.type = type;
    event.tfinger.touchId = 1;
    event.tfinger.fingerId = finger;
    event.tfinger.x = x;
    event.tfinger.y = y;
    return event;
}

// The mouse event SDL makes from a touch as well.
SDL_Event FromTouch(SDL_Event event)
{
    if (event.type == SDL_MOUSEMOTION)
        event.motion.which = SDL_TOUCH_MOUSEID;
    else if (event.type == SDL_MOUSEWHEEL)
        event.wheel.which = SDL_TOUCH_MOUSEID;
    else
        event.button.which = SDL_TOUCH_MOUSEID;
    return event;
}

SDL_Event Wheel(int x, int y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.x = x;
    event.wheel.y = y;
    event.wheel.direction = direction;
    return event;
}

SDL_Event Pad(SDL_GameControllerButton button)
{
    SDL_Event event = {};
    event.type = SDL_CONTROLLERBUTTONDOWN;
    event.cbutton.button = static_cast<Uint8>(button);
    event.cbutton.state = SDL_PRESSED;
    return event;
}

SDL_Window* HostWindow()
{
    SDL_Window* found = nullptr;
    for (Uint32 id = 1; id < 64 && !found; id++)
        found = SDL_GetWindowFromID(id);
    return found;
}

// What the window shows: its pixels as RGB565, and the box of pixels that are not black.
struct Shown {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> pixels;
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive

    uint16_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Shown ReadWindow()
{
    Shown shown;
    SDL_Surface* surface = SDL_GetWindowSurface(HostWindow());
    EXPECT_NE(surface, nullptr) << SDL_GetError();
    if (!surface)
        return shown;
    shown.width = surface->w;
    shown.height = surface->h;
    shown.pixels.assign(static_cast<size_t>(shown.width) * shown.height, 0);
    EXPECT_EQ(SDL_ConvertPixels(shown.width, shown.height, surface->format->format, surface->pixels,
                                surface->pitch, SDL_PIXELFORMAT_RGB565, shown.pixels.data(),
                                shown.width * 2),
              0)
        << SDL_GetError();
    shown.left = shown.width;
    shown.top = shown.height;
    for (int y = 0; y < shown.height; y++)
        for (int x = 0; x < shown.width; x++)
            if (shown.At(x, y) != 0) {
                shown.left = std::min(shown.left, x);
                shown.right = std::max(shown.right, x);
                shown.top = std::min(shown.top, y);
                shown.bottom = std::max(shown.bottom, y);
            }
    return shown;
}

class WindowHostTest : public ::testing::Test {
protected:
    WindowHandle window = NoHandle;

    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Open(0);
    }
    void TearDown() override
    {
        CloseDevice();
        unsetenv("SDL_VIDEODRIVER");
    }

    void Open(int rotation)
    {
        seen.clear();
        DeviceOptions options = {};
        options.deviceRoot = ".";
        options.headless = false;
        options.scale = 1;
        options.rotation = rotation;
        ASSERT_TRUE(OpenDevice(&options));
        WindowClass windowClass = {};
        windowClass.procedure = Procedure;
        windowClass.className = u"HostTest";
        ASSERT_TRUE(RegisterWindowClass(&windowClass));
        window = CreateWindowOfClass(0, u"HostTest", u"HostTest", 0, 0, 0, ScreenWidth,
                                     ScreenHeight, NoHandle, NoHandle, ProgramInstance(), nullptr);
        ASSERT_NE(window, NoHandle);
        ShowWindowNow(window, 1);
        UpdateWindowNow(window);
    }

    void Reopen(int rotation)
    {
        CloseDevice();
        Open(rotation);
    }

    // The message loop, to the quit request.
    void Run()
    {
        Message message = {};
        int guard = 0;
        while (GetNextMessage(&message, NoHandle, 0, 0) && ++guard < 10000)
            DispatchToWindow(&message);
        EXPECT_LT(guard, 10000) << "the loop did not end";
    }

    // The host handles every event queued so far; the program's messages stay queued.
    void Drain() { host->waitForEvents(true, host->nowMs() + 1000); }
};

TEST_F(WindowHostTest, PenKeysAndClosingArriveAsMessages)
{
    Push(Button(SDL_MOUSEBUTTONDOWN, 10, 20));
    Push(Motion(30, 40));
    Push(Motion(31, 41));                       // moves gather: the last one is delivered
    Push(Button(SDL_MOUSEBUTTONUP, 300, 500));  // past the screen: held to its edge
    Push(Motion(5, 5));                         // the pen is up: no move
    Push(Key(SDLK_ESCAPE));
    Push(Key(SDLK_KP_PLUS));
    Push(Key(SDLK_F1));  // the shell's while game input is closed
    Push(Key(SDLK_a));   // no key of the device
    Push(Quit());
    Run();

    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].message, MessagePenDown);
    EXPECT_EQ(seen[0].first, 1u);
    EXPECT_EQ(seen[0].second, Packed(10, 20));
    EXPECT_EQ(seen[1].message, MessagePenMove);
    EXPECT_EQ(seen[1].second, Packed(31, 41));
    EXPECT_EQ(seen[2].message, MessagePenUp);
    EXPECT_EQ(seen[2].first, 0u);
    EXPECT_EQ(seen[2].second, Packed(239, 319));
    EXPECT_EQ(seen[3].message, MessageKeyDown);
    EXPECT_EQ(seen[3].first, 27u);
    EXPECT_EQ(seen[4].message, MessageKeyDown);
    EXPECT_EQ(seen[4].first, 43u);
    EXPECT_EQ(seen[5].message, MessageClose);
}

TEST_F(WindowHostTest, FunctionKeysAreTheHardwareButtonsWhileGameInputIsOpen)
{
    GXOpenInput();
    for (SDL_Keycode key : {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4, SDLK_F5})
        Push(Key(key));
    Push(Quit());
    Run();
    GXCloseInput();

    ASSERT_EQ(seen.size(), 6u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(seen[i].message, MessageKeyDown);
        EXPECT_EQ(seen[i].first, uintptr_t(193 + i));
    }
}

// A key held down: SDL sends its press, then repeats. Every repeat reaches the program flagged
// as one (KeyWasDown), for the page to act on or drop; a new press comes unflagged. Left and
// Right step as the d-pad does.
TEST_F(WindowHostTest, AHeldKeyRepeatsFlaggedAsARepeat)
{
    struct Case {
        SDL_Keycode key;
        uintptr_t code;
    };
    const Case cases[] = {
        {SDLK_ESCAPE, 27},  {SDLK_SPACE, 32}, {SDLK_UP, 38},       {SDLK_LEFT, 38},
        {SDLK_DOWN, 40},    {SDLK_RIGHT, 40}, {SDLK_PLUS, 43},     {SDLK_EQUALS, 43},
        {SDLK_KP_PLUS, 43}, {SDLK_MINUS, 45}, {SDLK_KP_MINUS, 45}, {SDLK_F1, 193},
        {SDLK_F2, 194},     {SDLK_F3, 195},   {SDLK_F4, 196},      {SDLK_F5, 197},
    };
    constexpr int RepeatsPerHold = 3;
    constexpr intptr_t OnePress = 1;
    GXOpenInput();
    std::vector<Seen> expected;
    for (const Case& c : cases)
        for (int press = 0; press < 2; press++) {
            Push(Key(c.key));
            expected.push_back({MessageKeyDown, c.code, OnePress});
            for (int i = 0; i < RepeatsPerHold; i++) {
                Push(Key(c.key, true));
                expected.push_back({MessageKeyDown, c.code, OnePress | KeyWasDown});
            }
        }
    Push(Key(SDLK_a, true));  // no key of the device, repeated or not
    Push(Key(SDLK_q));        // nor is q: Escape is the device's way out
    Push(Quit());
    Run();
    GXCloseInput();

    ASSERT_EQ(seen.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].message, MessageKeyDown);
        EXPECT_EQ(seen[i].first, expected[i].first);
        EXPECT_EQ(seen[i].second, expected[i].second);
    }
    EXPECT_EQ(seen.back().message, MessageClose);
}

TEST_F(WindowHostTest, AMessagePostedFromAnotherThreadEndsTheWait)
{
    // The loop waits for SDL's events; the posted message must end that wait itself. Should
    // it not, a watchdog ends the loop after ten seconds with a window close, and says so.
    std::mutex lock;
    std::condition_variable ended;
    bool loopEnded = false;
    bool watchdogFired = false;
    std::thread poster([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop is waiting
        PostWindowMessage(window, MessageFromThread, 5, 6);
    });
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!ended.wait_for(hold, std::chrono::seconds(10), [&] { return loopEnded; })) {
            watchdogFired = true;
            Push(Quit());
        }
    });
    Run();
    {
        std::lock_guard<std::mutex> hold(lock);
        loopEnded = true;
    }
    ended.notify_one();
    poster.join();
    watchdog.join();
    EXPECT_FALSE(watchdogFired) << "the posted message did not end the wait";
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, MessageFromThread);
    EXPECT_EQ(seen[0].first, 5u);
    EXPECT_EQ(seen[1].message, MessageClose);
}

// The dummy driver has no desktop, so the window is the whole display, as on a console: the
// largest whole scale that fits, the picture in the middle, the rest black. For each turn the
// paint's corners show where the turn puts them, and a pen or a touch on each shown corner
// arrives at the device's corner.
TEST_F(WindowHostTest, EachTurnShowsTheScreenTurnedAndMapsThePenBack)
{
    struct Turn {
        int rotation;
        Corner
            shownAt[4];  // where the device's top left, top right, bottom left, bottom right show
    };
    const Turn turns[] = {
        {0, {TopLeft, TopRight, BottomLeft, BottomRight}},
        {90, {TopRight, BottomRight, TopLeft, BottomLeft}},
        {180, {BottomRight, BottomLeft, TopRight, TopLeft}},
        {270, {BottomLeft, TopLeft, BottomRight, TopRight}},
    };
    const int deviceX[4] = {0, ScreenWidth - 1, 0, ScreenWidth - 1};
    const int deviceY[4] = {0, 0, ScreenHeight - 1, ScreenHeight - 1};
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.rotation);
        Reopen(turn.rotation);
        ASSERT_NE(HostWindow(), nullptr);
        EXPECT_TRUE(SDL_GetWindowFlags(HostWindow()) & SDL_WINDOW_FULLSCREEN);
        SDL_DisplayMode mode = {};
        ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);

        Shown shown = ReadWindow();
        ASSERT_EQ(shown.width, mode.w);
        ASSERT_EQ(shown.height, mode.h);
        bool quarter = turn.rotation == 90 || turn.rotation == 270;
        int shownWidth = quarter ? ScreenHeight : ScreenWidth;
        int shownHeight = quarter ? ScreenWidth : ScreenHeight;
        int scale = std::min(mode.w / shownWidth, mode.h / shownHeight);
        ASSERT_GE(scale, 1);
        ASSERT_EQ(shown.right - shown.left + 1, shownWidth * scale);
        ASSERT_EQ(shown.bottom - shown.top + 1, shownHeight * scale);
        EXPECT_LE(std::abs(shown.left - (mode.w - shownWidth * scale) / 2), scale);
        EXPECT_LE(std::abs(shown.top - (mode.h - shownHeight * scale) / 2), scale);
        EXPECT_EQ(
            shown.At(shown.left + shownWidth * scale / 2, shown.top + shownHeight * scale / 2),
            Rgb565(PaintColour));

        Uint32 windowId = SDL_GetWindowID(HostWindow());
        for (int corner = 0; corner < 4; corner++) {
            Corner at = turn.shownAt[corner];
            int shownX = at == TopRight || at == BottomRight ? shownWidth - 1 : 0;
            int shownY = at == BottomLeft || at == BottomRight ? shownHeight - 1 : 0;
            int windowX = shown.left + shownX * scale + scale / 2;
            int windowY = shown.top + shownY * scale + scale / 2;
            EXPECT_EQ(shown.At(windowX, windowY), Rgb565(MarkColours[corner]))
                << "corner " << corner;

            SDL_Event down = Button(SDL_MOUSEBUTTONDOWN, windowX, windowY);
            SDL_Event up = Button(SDL_MOUSEBUTTONUP, windowX, windowY);
            down.button.windowID = up.button.windowID = windowId;
            Push(down);
            Push(up);
            float touchX = (windowX + 0.5f) / mode.w;
            float touchY = (windowY + 0.5f) / mode.h;
            Push(Finger(SDL_FINGERDOWN, 7, touchX, touchY));
            Push(Finger(SDL_FINGERUP, 7, touchX, touchY));
        }
        Push(Quit());
        Run();
        ASSERT_EQ(seen.size(), 17u);
        for (int i = 0; i < 16; i++) {
            int corner = i / 4;
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i].message, i % 2 == 0 ? MessagePenDown : MessagePenUp);
            EXPECT_EQ(seen[i].second, Packed(deviceX[corner], deviceY[corner]));
        }
        EXPECT_EQ(seen[16].message, MessageClose);
    }
}

TEST_F(WindowHostTest, TheFirstFingerIsThePenAndOtherFingersAreIgnored)
{
    Shown shown = ReadWindow();
    ASSERT_GT(shown.right, shown.left);
    int scale = (shown.right - shown.left + 1) / ScreenWidth;
    // Window coordinates, from 0 to 1, of the middle of device pixel (x, y).
    auto touchX = [&](int x) { return (shown.left + x * scale + scale / 2.0f) / shown.width; };
    auto touchY = [&](int y) { return (shown.top + y * scale + scale / 2.0f) / shown.height; };
    SDL_Event fromMouse = Finger(SDL_FINGERDOWN, 1, touchX(1), touchY(1));
    fromMouse.tfinger.touchId = SDL_MOUSE_TOUCHID;  // a touch SDL makes from the mouse

    Push(fromMouse);
    Push(Finger(SDL_FINGERDOWN, 1, touchX(10), touchY(20)));
    Push(Finger(SDL_FINGERDOWN, 2, touchX(50), touchY(60)));    // a second finger
    Push(Finger(SDL_FINGERMOTION, 2, touchX(70), touchY(80)));  // moves nothing
    Push(Finger(SDL_FINGERMOTION, 1, touchX(30), touchY(40)));
    Push(Finger(SDL_FINGERMOTION, 1, touchX(31), touchY(41)));  // moves gather, as the mouse's
    Push(Button(SDL_MOUSEBUTTONDOWN, 100, 100));                // the pen is the finger's
    Push(Finger(SDL_FINGERUP, 2, touchX(70), touchY(80)));
    Push(Finger(SDL_FINGERUP, 1, 1.0f, 1.0f));    // lifted in the letterbox: held to the edge
    Push(Finger(SDL_FINGERDOWN, 3, 0.0f, 0.0f));  // the next touch is the pen again
    Push(Finger(SDL_FINGERUP, 3, touchX(2), touchY(3)));
    Push(Quit());
    Run();

    const Seen expected[] = {
        {MessagePenDown, 1, Packed(10, 20)},
        {MessagePenMove, 1, Packed(31, 41)},
        {MessagePenUp, 0, Packed(ScreenWidth - 1, ScreenHeight - 1)},
        {MessagePenDown, 1, Packed(0, 0)},
        {MessagePenUp, 0, Packed(2, 3)},
        {MessageClose, 0, 0},
    };
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].message, expected[i].message);
        if (expected[i].message != MessageClose) {
            EXPECT_EQ(seen[i].first, expected[i].first);
            EXPECT_EQ(seen[i].second, expected[i].second);
        }
    }
}

TEST_F(WindowHostTest, ATouchThatSdlAlsoReportsAsAClickIsOnePen)
{
    Shown shown = ReadWindow();
    int scale = (shown.right - shown.left + 1) / ScreenWidth;
    float x = (shown.left + 40 * scale + scale / 2.0f) / shown.width;
    float y = (shown.top + 50 * scale + scale / 2.0f) / shown.height;
    // In SDL's order: the mouse events it makes from a touch come before the touch's own.
    Push(FromTouch(Motion(40, 50)));
    Push(FromTouch(Button(SDL_MOUSEBUTTONDOWN, 40, 50)));
    Push(Finger(SDL_FINGERDOWN, 4, x, y));
    Push(FromTouch(Motion(41, 51)));
    Push(FromTouch(Button(SDL_MOUSEBUTTONUP, 41, 51)));
    Push(Finger(SDL_FINGERUP, 4, x, y));
    Push(Button(SDL_MOUSEBUTTONDOWN, 7, 8));  // a real mouse works as before
    Push(Button(SDL_MOUSEBUTTONUP, 7, 8));
    Push(Quit());
    Run();

    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].message, MessagePenDown);
    EXPECT_EQ(seen[0].second, Packed(40, 50));
    EXPECT_EQ(seen[1].message, MessagePenUp);
    EXPECT_EQ(seen[1].second, Packed(40, 50));
    EXPECT_EQ(seen[2].message, MessagePenDown);
    EXPECT_EQ(seen[2].second, Packed(7, 8));
    EXPECT_EQ(seen[3].message, MessagePenUp);
    EXPECT_EQ(seen[4].message, MessageClose);
}

TEST_F(WindowHostTest, TheCursorIsHiddenOnTheWholeDisplayUntilAMouseMoves)
{
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    Push(FromTouch(Motion(10, 10)));
    Push(FromTouch(Button(SDL_MOUSEBUTTONDOWN, 10, 10)));
    Drain();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "a touch is no mouse";
    Push(Motion(12, 12));
    Drain();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(WindowHostTest, WheelNotchesAreTheUpAndDownKeys)
{
    Push(Wheel(0, -1));  // toward the user: down
    Push(Wheel(0, 2));   // two notches away: up, up
    Push(Wheel(3, 0));   // sideways: nothing
    Push(Wheel(0, 1, SDL_MOUSEWHEEL_FLIPPED));
    Push(FromTouch(Wheel(0, 1)));
    Push(Quit());
    Run();

    const uintptr_t keys[] = {40, 38, 38, 40};
    ASSERT_EQ(seen.size(), std::size(keys) + 1);
    for (size_t i = 0; i < std::size(keys); i++) {
        EXPECT_EQ(seen[i].message, MessageKeyDown) << i;
        EXPECT_EQ(seen[i].first, keys[i]) << i;
    }
    EXPECT_EQ(seen.back().message, MessageClose);
}

// Held down, a controller button repeats its key after a delay, as a held key does, each repeat
// flagged as one, and stops when it comes up. Real time: the button is held 300 ms past the
// delay, and the loop runs 500 ms more before it is closed, which would give ten more repeats
// had the release not stopped them.
TEST_F(WindowHostTest, HeldControllerButtonsRepeatAsHeldKeysDo)
{
    constexpr uint32_t heldPastDelayMs = 300;
    constexpr uint32_t afterReleaseMs = 500;
    constexpr size_t repeatsWhileHeld = heldPastDelayMs / ButtonRepeatIntervalMs;
    struct Case {
        SDL_GameControllerButton button;
        uintptr_t key;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 40},
        {SDL_CONTROLLER_BUTTON_B, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Reopen(0);
        Push(Pad(c.button));
        std::thread releaser([&] {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(ButtonRepeatDelayMs + heldPastDelayMs));
            SDL_Event up = Pad(c.button);
            up.type = SDL_CONTROLLERBUTTONUP;
            up.cbutton.state = SDL_RELEASED;
            SDL_PushEvent(&up);
            std::this_thread::sleep_for(std::chrono::milliseconds(afterReleaseMs));
            SDL_Event quit = Quit();
            SDL_PushEvent(&quit);
        });
        Run();
        releaser.join();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().message, MessageClose);
        size_t keys = 0;
        for (const Seen& s : seen)
            if (s.message == MessageKeyDown) {
                EXPECT_EQ(s.first, c.key);
                EXPECT_EQ((s.second & KeyWasDown) != 0, keys > 0) << "only the first is a press";
                keys++;
            }
        EXPECT_GE(keys, 2u);  // the press and at least one repeat
        // A few more than the hold gives, for a release handled late on a busy machine.
        EXPECT_LE(keys, 1 + repeatsWhileHeld + 4);
    }
}

// The controller table: keys at any time, hardware buttons only while game input is open.
TEST_F(WindowHostTest, ControllerButtonsGiveKeysAndHardwareButtons)
{
    struct Case {
        SDL_GameControllerButton button;
        uintptr_t key;  // 0: nothing reaches the program
        bool hardware;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 38, false},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 40, false},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 38, false},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 40, false},
        {SDL_CONTROLLER_BUTTON_B, 27, false},
        {SDL_CONTROLLER_BUTTON_START, 32, false},
        {SDL_CONTROLLER_BUTTON_X, 43, false},
        {SDL_CONTROLLER_BUTTON_Y, 45, false},
        {SDL_CONTROLLER_BUTTON_A, 0, false},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 193, true},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 194, true},
        {SDL_CONTROLLER_BUTTON_BACK, 195, true},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 197, true},
        {SDL_CONTROLLER_BUTTON_GUIDE, 197, true},
    };
    for (bool gameInput : {false, true}) {
        SCOPED_TRACE(gameInput ? "game input open" : "game input closed");
        Reopen(0);
        if (gameInput)
            GXOpenInput();
        std::vector<uintptr_t> expected;
        for (const Case& c : cases) {
            Push(Pad(c.button));
            if (c.key && (gameInput || !c.hardware))
                expected.push_back(c.key);
        }
        Push(Quit());
        Run();
        if (gameInput)
            GXCloseInput();
        ASSERT_EQ(seen.size(), expected.size() + 1);
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_EQ(seen[i].message, MessageKeyDown) << i;
            EXPECT_EQ(seen[i].first, expected[i]) << i;
        }
        EXPECT_EQ(seen.back().message, MessageClose);
    }
}

// A controller plugged in while the program runs, and one present at the start: SDL reports
// its buttons as controller buttons only once the host has opened it.
TEST_F(WindowHostTest, AControllerPresentOrPluggedInLaterIsOpened)
{
    for (bool pluggedLater : {true, false}) {
        SCOPED_TRACE(pluggedLater ? "plugged in later" : "present at the start");
        if (!pluggedLater) {
            CloseDevice();
            ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        }
        // The dummy window never has the keyboard focus, without which SDL drops pad events.
        // (Closing SDL clears its hints: set it each time.)
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        int index =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index < 0)
            GTEST_SKIP() << "SDL gives no virtual joystick: " << SDL_GetError();
        if (!pluggedLater)
            Open(0);
        SDL_Joystick* stick = SDL_JoystickOpen(index);
        ASSERT_NE(stick, nullptr) << SDL_GetError();
        Drain();  // the host sees the controller arrive
        ASSERT_EQ(SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_START, SDL_PRESSED), 0);
        Drain();
        Push(Quit());
        Run();
        SDL_JoystickClose(stick);
        SDL_JoystickDetachVirtual(index);
        if (!pluggedLater)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);

        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].message, MessageKeyDown);
        EXPECT_EQ(seen[0].first, 32u);
        EXPECT_EQ(seen[1].message, MessageClose);
        Reopen(0);
    }
}

// The program's sleep on the window's thread (the splash) gathers the system's events as they
// come, as a wait does, to be handled after it: a controller's button here, as the display's
// focus on a desktop, which SDL must take in before the clicks that come after it.
TEST_F(WindowHostTest, ASleepGathersEventsAsTheyComeForLater)
{
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    if (index < 0)
        GTEST_SKIP() << "SDL gives no virtual joystick: " << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr) << SDL_GetError();
    Drain();  // the host opens the controller
    ASSERT_EQ(SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_START, SDL_PRESSED), 0);

    SleepFor(50);
    SDL_Event queued[4];
    int gathered = SDL_PeepEvents(queued, 4, SDL_PEEKEVENT, SDL_CONTROLLERBUTTONDOWN,
                                  SDL_CONTROLLERBUTTONDOWN);
    Push(Quit());
    Run();
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);

    EXPECT_EQ(gathered, 1) << "the sleep left the button's event ungathered";
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, MessageKeyDown);
    EXPECT_EQ(seen[0].first, 32u);
    EXPECT_EQ(seen[1].message, MessageClose);
}

}  // namespace
