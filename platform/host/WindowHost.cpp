// The window host: an SDL2 window showing the framebuffer pixel for pixel, scaled by a whole
// factor with nearest filtering. The left mouse button is the pen, the keyboard gives the keys
// and, while the program holds the game input, F1 to F5 give the hardware buttons.
#include "platform/DeviceInternal.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>

namespace {

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
SDL_Cursor* cursors[2] = {};  // arrow, wait
Uint32 wakeEvent = static_cast<Uint32>(-1);
bool penDown = false;
// Pen moves are gathered while events are drained: the program sees the last position, once,
// as a pen moved on the device would report it, not every mouse event in between.
bool movePending = false;
int moveX = 0;
int moveY = 0;

int ChooseScale(int width, int height, int asked)
{
    if (asked > 0)
        return asked;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return 1;
    int scale = usable.w / width < usable.h / height ? usable.w / width : usable.h / height;
    return scale < 1 ? 1 : scale;
}

void SetIcon()
{
    // The program's icon 101, from its resources: RGB565 with an optional alpha plane.
    for (int i = 0; i < programResourceCount; i++) {
        const ResourceEntry& entry = programResources[i];
        if (entry.kind != ResourceIcon || entry.identifier != 101 || !entry.pixels ||
            entry.width <= 0 || entry.height <= 0)
            continue;
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, entry.width, entry.height, 32,
                                                           SDL_PIXELFORMAT_RGBA32);
        if (!icon)
            return;
        for (int y = 0; y < entry.height; y++) {
            Uint8* row = static_cast<Uint8*>(icon->pixels) + y * icon->pitch;
            for (int x = 0; x < entry.width; x++) {
                uint32_t pixel = entry.pixels[y * entry.width + x];
                uint32_t red = pixel >> 11 & 0x1F, green = pixel >> 5 & 0x3F, blue = pixel & 0x1F;
                row[x * 4 + 0] = static_cast<Uint8>(red << 3 | red >> 2);
                row[x * 4 + 1] = static_cast<Uint8>(green << 2 | green >> 4);
                row[x * 4 + 2] = static_cast<Uint8>(blue << 3 | blue >> 2);
                row[x * 4 + 3] = entry.alpha ? entry.alpha[y * entry.width + x] : 255;
            }
        }
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
        return;
    }
}

void WindowClose();

// A display to open: X11 or Wayland, or a driver the user names in SDL_VIDEODRIVER. Without
// one SDL would fall back to drawing into memory, which nobody would see.
bool DisplayAvailable()
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool named = asked && asked[0];
    if (!named && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return false;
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

bool WindowOpen(const DeviceOptions* options)
{
    if (!DisplayAvailable()) {
        fprintf(stderr,
                "varnok-viewer: no display available (use --headless to run without one)\n");
        return false;
    }
    int width = options->screenWidth;
    int height = options->screenHeight;
    int scale = ChooseScale(width, height, options->scale);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    window = SDL_CreateWindow("Varnok Viewer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              width * scale, height * scale,
                              SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (window)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer)
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                    width, height);
    if (!texture) {
        fprintf(stderr, "varnok-viewer: cannot open a window: %s\n", SDL_GetError());
        WindowClose();
        return false;
    }
    // On a high-density display the renderer has more pixels than the window has points; the
    // logical size and the whole-number scale keep every device pixel a sharp square.
    SDL_RenderSetLogicalSize(renderer, width, height);
    SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    SetIcon();
    SDL_SetWindowMinimumSize(window, width, height);
    SDL_ShowWindow(window);
    wakeEvent = SDL_RegisterEvents(1);
    cursors[0] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    cursors[1] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    penDown = false;
    return true;
}

void WindowClose()
{
    for (SDL_Cursor*& cursor : cursors) {
        if (cursor)
            SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    wakeEvent = static_cast<Uint32>(-1);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

void Redraw()
{
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

void WindowPresent(const Surface* screen)
{
    if (!texture || screen->rowStep <= 0)
        return;
    SDL_UpdateTexture(texture, nullptr, screen->top, screen->rowStep * 2);
    Redraw();
}

// Mouse positions arrive in device pixels (the renderer's logical size); outside the picture,
// in the letterbox, they are held to its edge.
void PenAt(uint32_t message, int x, int y)
{
    int right = device.options.screenWidth - 1;
    int bottom = device.options.screenHeight - 1;
    DeliverPen(message, x < 0 ? 0 : x > right ? right : x, y < 0 ? 0 : y > bottom ? bottom : y);
}

void KeyPressed(const SDL_Keysym& key)
{
    switch (key.sym) {
    case SDLK_ESCAPE:
        DeliverKey(27);
        return;
    case SDLK_SPACE:
        DeliverKey(32);
        return;
    case SDLK_UP:
        DeliverKey(38);
        return;
    case SDLK_DOWN:
        DeliverKey(40);
        return;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        DeliverKey(43);
        return;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        DeliverKey(45);
        return;
    case SDLK_F1:
        DeliverHardwareButton(1);
        return;
    case SDLK_F2:
        DeliverHardwareButton(2);
        return;
    case SDLK_F3:
        DeliverHardwareButton(3);
        return;
    case SDLK_F4:
        DeliverHardwareButton(4);
        return;
    case SDLK_F5:
        DeliverHardwareButton(5);
        return;
    default:
        return;
    }
}

void FlushMove()
{
    if (movePending)
        PenAt(MessagePenMove, moveX, moveY);
    movePending = false;
}

void Handle(const SDL_Event& event)
{
    if (event.type != SDL_MOUSEMOTION)
        FlushMove();
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT && !penDown) {
            penDown = true;
            SDL_CaptureMouse(SDL_TRUE);  // moves and the release outside the window still count
            PenAt(MessagePenDown, event.button.x, event.button.y);
        }
        break;
    case SDL_MOUSEMOTION:
        if (penDown) {
            movePending = true;
            moveX = event.motion.x;
            moveY = event.motion.y;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && penDown) {
            penDown = false;
            SDL_CaptureMouse(SDL_FALSE);
            PenAt(MessagePenUp, event.button.x, event.button.y);
        }
        break;
    case SDL_KEYDOWN:
        KeyPressed(event.key.keysym);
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
    SDL_Event event;
    bool got;
    if (hasDeadline) {
        int32_t left = static_cast<int32_t>(deadlineMs - SDL_GetTicks());
        if (left <= 0)
            return;
        got = SDL_WaitEventTimeout(&event, left) != 0;
    } else {
        got = SDL_WaitEvent(&event) != 0;
    }
    if (!got)
        return;
    Handle(event);
    while (SDL_PollEvent(&event))
        Handle(event);
    FlushMove();
}

uint32_t WindowNow()
{
    return SDL_GetTicks();
}

void WindowSleep(uint32_t milliseconds)
{
    SDL_Delay(milliseconds);
}

void WindowSetCursor(int identifier)
{
    SDL_Cursor* cursor = identifier == CursorWait ? cursors[1] : cursors[0];
    if (cursor)
        SDL_SetCursor(cursor);
}

void WindowWake()
{
    if (wakeEvent == static_cast<Uint32>(-1))
        return;
    SDL_Event event = {};
    event.type = wakeEvent;
    SDL_PushEvent(&event);  // safe from any thread
}

}  // namespace

const HostOps windowHost = {
    "window",  WindowOpen,  WindowClose,     WindowWaitForEvents, WindowPresent,
    WindowNow, WindowSleep, WindowSetCursor, WindowWake,
};
