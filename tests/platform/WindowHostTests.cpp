// The window host, on SDL's dummy video driver: what the user does in the window (the pen,
// the keys, the hardware buttons, closing it) arrives as the device's messages, a message
// posted from another thread ends the wait for events, and a paint reaches the window's pixels.
#include "platform/DeviceInternal.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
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

intptr_t Procedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second)
{
    switch (message) {
    case MessagePaint: {
        PaintRecord paint = {};
        ContextHandle context = BeginPaint(window, &paint);
        BrushHandle brush = CreateSolidBrush(PaintColour);
        FillRectangle(context, &paint.area, brush);
        DeleteDrawingObject(brush);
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

SDL_Event Key(SDL_Keycode key)
{
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    return event;
}

SDL_Event Quit()
{
    SDL_Event event = {};
    event.type = SDL_QUIT;
    return event;
}

class WindowHostTest : public ::testing::Test {
protected:
    WindowHandle window = NoHandle;

    void SetUp() override
    {
        seen.clear();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        DeviceOptions options = {};
        options.deviceRoot = ".";
        options.headless = false;
        options.scale = 1;
        ASSERT_TRUE(OpenDevice(&options));
        WindowClass windowClass = {};
        windowClass.procedure = Procedure;
        windowClass.className = u"HostTest";
        ASSERT_TRUE(RegisterWindowClass(&windowClass));
        window = CreateWindowOfClass(0, u"HostTest", u"HostTest", 0, 0, 0, 240, 320, NoHandle,
                                     NoHandle, ProgramInstance(), nullptr);
        ASSERT_NE(window, NoHandle);
        ShowWindowNow(window, 1);
        UpdateWindowNow(window);
    }
    void TearDown() override
    {
        CloseDevice();
        unsetenv("SDL_VIDEODRIVER");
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

TEST_F(WindowHostTest, APaintReachesTheWindowsPixels)
{
    SDL_Window* hostWindow = nullptr;
    for (Uint32 id = 1; id < 16 && !hostWindow; id++)
        hostWindow = SDL_GetWindowFromID(id);
    ASSERT_NE(hostWindow, nullptr);
    SDL_Renderer* renderer = SDL_GetRenderer(hostWindow);
    ASSERT_NE(renderer, nullptr);
    std::vector<uint16_t> pixels(240 * 320, 0);
    SDL_Rect whole = {0, 0, 240, 320};
    ASSERT_EQ(
        SDL_RenderReadPixels(renderer, &whole, SDL_PIXELFORMAT_RGB565, pixels.data(), 240 * 2), 0)
        << SDL_GetError();
    uint16_t expected = (0x10 >> 3) << 11 | (0x80 >> 2) << 5 | 0xF0 >> 3;
    EXPECT_EQ(pixels.front(), expected);
    EXPECT_EQ(pixels[160 * 240 + 120], expected);
    EXPECT_EQ(pixels.back(), expected);
}

}  // namespace
