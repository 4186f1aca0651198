// The window host: an SDL2 window showing the framebuffer pixel for pixel, scaled by a whole
// factor with nearest filtering, turned when the panel is mounted turned. Without a desktop (a
// console's driver) the window is the whole display. The input is in WindowInput.cpp and
// WindowControllers.cpp, the wait and the clock in WindowWait.cpp.
#include "platform/host/WindowHost.h"
#include "platform/DeviceInternal.h"
#include "platform/host/WindowIcon.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

WindowHostState windowState;

namespace {

// Video drivers whose windows share a desktop with others. On any other (kmsdrm on a console,
// a board's own driver, the dummy driver) nothing else is shown: the window is the display.
const char* const desktopDrivers[] = {"x11", "wayland", "cocoa", "windows"};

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
    if (asked > fits && !windowState.wholeDisplay) {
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
    if (windowState.window && entry)
        GiveWindowIcon(windowState.window, entry->identifier);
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
    windowState.rotation =
        options->rotation == 90 || options->rotation == 180 || options->rotation == 270
            ? options->rotation
            : 0;
    windowState.shownWidth = quarterTurn ? height : width;
    windowState.shownHeight = quarterTurn ? width : height;
    windowState.turned.assign(windowState.rotation ? static_cast<size_t>(width) * height : 0, 0);
    windowState.wholeDisplay = !OnDesktop();
    windowState.mouseSeen = false;
    windowState.pen = PenSource::None;
    windowState.movePending = false;

    int scale = ChooseScale(windowState.shownWidth, windowState.shownHeight, options->scale);
    Uint32 flags =
        SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN |
        (windowState.wholeDisplay ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_RESIZABLE);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    windowState.window =
        SDL_CreateWindow("Varnok Viewer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         windowState.shownWidth * scale, windowState.shownHeight * scale, flags);
    if (windowState.window)
        windowState.renderer =
            SDL_CreateRenderer(windowState.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (windowState.renderer)
        windowState.texture = SDL_CreateTexture(windowState.renderer, SDL_PIXELFORMAT_RGB565,
                                                SDL_TEXTUREACCESS_STREAMING, windowState.shownWidth,
                                                windowState.shownHeight);
    if (!windowState.texture) {
        fprintf(stderr, "varnok-viewer: cannot open a window: %s\n", SDL_GetError());
        WindowClose();
        return false;
    }
    // The logical size and the whole-number scale keep every device pixel a sharp square on a
    // high-density display, in a resized window and on a whole display: the largest whole
    // factor that fits, the rest black. SDL maps mouse and touch positions through the same.
    SDL_RenderSetLogicalSize(windowState.renderer, windowState.shownWidth, windowState.shownHeight);
    SDL_RenderSetIntegerScale(windowState.renderer, SDL_TRUE);
    SDL_SetTextureScaleMode(windowState.texture, SDL_ScaleModeNearest);
    SDL_SetRenderDrawColor(windowState.renderer, 0, 0, 0, 255);
    SDL_RenderClear(windowState.renderer);
    SDL_RenderPresent(windowState.renderer);
    if (!windowState.wholeDisplay)
        SDL_SetWindowMinimumSize(windowState.window, windowState.shownWidth,
                                 windowState.shownHeight);
    if (windowState.wholeDisplay)
        SDL_ShowCursor(SDL_DISABLE);  // until a mouse shows itself
    SDL_ShowWindow(windowState.window);
    windowState.wakeEvent = SDL_RegisterEvents(1);
    windowState.windowThread = SDL_ThreadID();
    windowState.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    windowState.wait = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    OpenControllers();
    return true;
}

void WindowClose()
{
    CloseControllers();
    StopButtonRepeat(&windowState.padRepeat);
    for (SDL_Cursor** cursor : {&windowState.arrow, &windowState.wait}) {
        if (*cursor)
            SDL_FreeCursor(*cursor);
        *cursor = nullptr;
    }
    if (windowState.texture)
        SDL_DestroyTexture(windowState.texture);
    if (windowState.renderer)
        SDL_DestroyRenderer(windowState.renderer);
    if (windowState.window)
        SDL_DestroyWindow(windowState.window);
    windowState.texture = nullptr;
    windowState.renderer = nullptr;
    windowState.window = nullptr;
    windowState.wakeEvent = NoWakeEvent;
    windowState.windowThread = 0;
    windowState.pen = PenSource::None;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    SDL_Quit();
}

// Where device pixel (x, y) lies on the shown (turned) screen.
void ShownFromDevice(int x, int y, int* shownX, int* shownY)
{
    int right = device.options.screenWidth - 1;
    int bottom = device.options.screenHeight - 1;
    switch (windowState.rotation) {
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

void WindowPresent(const Surface* screen)
{
    if (!windowState.texture || screen->rowStep <= 0)
        return;
    if (windowState.rotation == 0) {
        SDL_UpdateTexture(windowState.texture, nullptr, screen->top, screen->rowStep * 2);
    } else {
        for (int y = 0; y < screen->height; y++) {
            const uint16_t* row = screen->top + static_cast<ptrdiff_t>(y) * screen->rowStep;
            for (int x = 0; x < screen->width; x++) {
                int shownX, shownY;
                ShownFromDevice(x, y, &shownX, &shownY);
                windowState.turned[static_cast<size_t>(shownY) * windowState.shownWidth + shownX] =
                    row[x];
            }
        }
        SDL_UpdateTexture(windowState.texture, nullptr, windowState.turned.data(),
                          windowState.shownWidth * 2);
    }
    RedrawWindow();
}

void WindowSetCursor(int identifier)
{
    SDL_Cursor* cursor = identifier == CursorWait ? windowState.wait : windowState.arrow;
    if (cursor)
        SDL_SetCursor(cursor);
}

}  // namespace

void RedrawWindow()
{
    SDL_RenderClear(windowState.renderer);
    SDL_RenderCopy(windowState.renderer, windowState.texture, nullptr, nullptr);
    SDL_RenderPresent(windowState.renderer);
}

// Where a position on the shown (turned) screen lies in device pixels.
void DeviceFromShown(int shownX, int shownY, int* x, int* y)
{
    int right = device.options.screenWidth - 1;
    int bottom = device.options.screenHeight - 1;
    switch (windowState.rotation) {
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

void WindowSetTitle(const char* title)
{
    if (windowState.window)
        SDL_SetWindowTitle(windowState.window, title);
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
