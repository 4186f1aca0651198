// The application shell: entry, main window, window procedure and the operations every page
// shares.
#pragma once

#include "platform/Platform.h"

int AppMain(InstanceHandle instance, int showCommand);
bool CreateMainWindow(InstanceHandle instance, int showCommand);
void CreateUiFont();
intptr_t MainWindowProc(WindowHandle window, uint32_t message, uintptr_t firstArgument,
                        intptr_t secondArgument);

// Invalidates the whole client area (erasing or not) and paints at once.
void Repaint(bool erase);
// The shell's full-screen request with flags 42, then top and topmost z-order.
void ReassertFullScreen();
// The window manager's title: the current folder on the browser page, the picture's name on
// the viewer page, so that two instances can be told apart in a task bar.
void UpdateWindowTitle();
// On the first paint only: makes backBuffer, workSurface and backBufferBitmap.
void EnsureSurfaces(ContextHandle paintContext);
