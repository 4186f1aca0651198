// The window's icon for the window manager.
#pragma once

#include <SDL.h>

// Gives the window the icon `identifier` at every size its artwork has (ResourceIconImage), so
// the window manager shows the one drawn for the size it needs (a task bar's 16 or 24, a
// switcher's 128) rather than a 32 x 32 scaled. SDL takes one picture, the largest; on X11 the
// window's _NET_WM_ICON lists them all.
void GiveWindowIcon(SDL_Window* window, uint32_t identifier);
