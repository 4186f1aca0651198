// The one window: its class, creation and destruction, showing, the z-order and the client area.
// The client area is the whole window, which is the whole screen.
#include "platform/DeviceInternal.h"
#include "platform/runtime/Utf8.h"

#include <string>
#include <vector>

struct Window {
    WindowHandle self;
    WindowProcedure procedure;
    bool visible;
    bool invalid;  // needs a paint
    bool erase;    // the paint should erase first
};

namespace {

struct RegisteredClass {
    std::u16string name;
    WindowProcedure procedure;
    IconHandle icon;
};

// Everything the window service holds between device openings.
struct WindowsState {
    std::vector<RegisteredClass> classes;
    Window window;      // the one window; its self is none while there is none
    std::string title;  // the window manager's title last set, UTF-8
};
WindowsState windows;

const RegisteredClass* FindClass(const WideChar* name)
{
    if (!name)
        return nullptr;
    for (const RegisteredClass& entry : windows.classes)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

}  // namespace

// The window behind a handle, or null for a stale one. Shared with Paint.cpp and Messages.cpp.
Window* WindowOf(WindowHandle window)
{
    return static_cast<Window*>(LookUpHandle(window, HandleKind::Window));
}

void ResetWindows()
{
    if (windows.window.self != NoHandle)
        ReleaseHandle(windows.window.self, HandleKind::Window);
    windows = WindowsState{};
}

WindowHandle TheWindow()
{
    return WindowOf(windows.window.self) ? windows.window.self : NoHandle;
}

WindowHandle WindowNeedingPaint()
{
    Window* window = WindowOf(windows.window.self);
    return window && window->visible && window->invalid ? window->self : NoHandle;
}

bool RegisterWindowClass(const WindowClass* windowClass)
{
    if (!windowClass || !windowClass->procedure || !windowClass->className ||
        !windowClass->className[0] || FindClass(windowClass->className))
        return false;
    windows.classes.push_back({windowClass->className, windowClass->procedure, windowClass->icon});
    return true;
}

WindowHandle CreateWindowOfClass(uint32_t extendedStyle, const WideChar* className,
                                 const WideChar* title, uint32_t style, int x, int y, int width,
                                 int height, WindowHandle parent, Handle menu,
                                 InstanceHandle instance, void* creationData)
{
    const RegisteredClass* windowClass = FindClass(className);
    if (!windowClass || !device.open || WindowOf(windows.window.self))
        return NoHandle;  // one window at a time
    windows.window = Window{};
    windows.window.self = CreateHandle(HandleKind::Window, &windows.window);
    if (windows.window.self == NoHandle)
        return NoHandle;
    windows.window.procedure = windowClass->procedure;
    WindowHandle self = windows.window.self;
    if (windowClass->procedure(self, MessageCreate, 0, reinterpret_cast<intptr_t>(creationData)) ==
        -1) {
        DestroyWindowNow(self);
        return NoHandle;
    }
    if (!WindowOf(self))
        return NoHandle;  // destroyed during its own creation
    host->setIcon(
        static_cast<const ResourceEntry*>(LookUpHandle(windowClass->icon, HandleKind::Icon)));
    if (style & WindowStyleVisible) {
        windows.window.visible = true;
        windows.window.invalid = true;
        windows.window.erase = true;
    }
    return self;
}

bool DestroyWindowNow(WindowHandle handle)
{
    Window* window = WindowOf(handle);
    if (!window)
        return false;
    TraceLine("destroy");
    window->procedure(handle, MessageDestroy, 0, 0);
    StopTimersOf(handle);
    ReleaseHandle(handle, HandleKind::Window);
    windows.window = Window{};
    windows.title.clear();
    return true;
}

bool ShowWindowNow(WindowHandle handle, int showCommand)
{
    Window* window = WindowOf(handle);
    if (!window)
        return false;
    bool wasVisible = window->visible;
    window->visible = showCommand != 0;
    if (window->visible && !wasVisible) {
        window->invalid = true;
        window->erase = true;
    }
    return wasVisible;
}

bool UpdateWindowNow(WindowHandle handle)
{
    Window* window = WindowOf(handle);
    if (!window)
        return false;
    if (window->visible && window->invalid)
        window->procedure(handle, MessagePaint, 0, 0);
    return true;
}

bool SetWindowOrder(WindowHandle handle, intptr_t insertAfter, int x, int y, int width, int height,
                    uint32_t flags)
{
    TraceLine("zorder %ld %u", static_cast<long>(insertAfter), flags);
    return WindowOf(handle) != nullptr;
}

bool GetClientRectangle(WindowHandle handle, Rect* rect)
{
    if (!WindowOf(handle) || !rect)
        return false;
    *rect = Rect{0, 0, device.options.screenWidth, device.options.screenHeight};
    return true;
}

bool InvalidateRectangle(WindowHandle handle, const Rect* rect, bool erase)
{
    Window* window = WindowOf(handle);
    if (!window)
        return false;
    window->invalid = true;  // always the whole area: a paint redraws every pixel anyway
    window->erase = window->erase || erase;
    return true;
}

int GetSystemMetric(int index)
{
    if (index == MetricScreenWidth)
        return device.options.screenWidth;
    if (index == MetricScreenHeight)
        return device.options.screenHeight;
    return 0;
}

// For DispatchToWindow and SendWindowMessage.
WindowProcedure ProcedureOf(WindowHandle handle)
{
    Window* window = WindowOf(handle);
    return window ? window->procedure : nullptr;
}

// For Paint.cpp: takes the window's invalid state (erase flag) and makes it valid.
bool ValidateWindow(WindowHandle handle, bool* erase)
{
    Window* window = WindowOf(handle);
    if (!window)
        return false;
    *erase = window->erase;
    window->invalid = false;
    window->erase = false;
    return true;
}

intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t firstArgument,
                                intptr_t secondArgument)
{
    switch (message) {
    case MessageClose:
        DestroyWindowNow(window);
        return 0;
    case MessagePaint: {
        PaintRecord paint = {};
        if (BeginPaint(window, &paint) != NoHandle)
            EndPaint(window, &paint);
        return 0;
    }
    default:
        return 0;
    }
}

namespace {

// Device text as UTF-8 for the window manager: surrogate pairs joined, and a lone surrogate
// (an escaped byte of a host name) shown as U+FFFD, as text drawing shows it.
std::string TitleText(const WideChar* text)
{
    constexpr uint32_t Replacement = 0xFFFD;
    std::string out;
    for (size_t i = 0; text[i]; i++) {
        uint32_t unit = text[i];
        bool high = unit >= 0xD800 && unit <= 0xDBFF;
        bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u), &out);
            i++;
        } else {
            AppendUtf8(high || low ? Replacement : unit, &out);
        }
    }
    return out;
}

}  // namespace

bool SetWindowTitle(WindowHandle handle, const WideChar* title)
{
    if (!WindowOf(handle) || !title)
        return false;
    std::string text = TitleText(title);
    if (text == windows.title)
        return true;
    windows.title = text;
    TraceLine("title %s", text.c_str());
    host->setTitle(text.c_str());
    return true;
}
