// The operations every page shares: repaint, the full-screen assertion and the surfaces.
#include "app/AppState.h"
#include "app/Shell.h"

// The update call paints before it returns, so callers must have finished changing the state
// first. The erase flag comes back in OnPaint as paint.erase, which only the viewer page receives.
void Repaint(bool erase)
{
    InvalidateRectangle(appState.mainWindow, nullptr, erase);
    UpdateWindowNow(appState.mainWindow);
}

void ReassertFullScreen()
{
    ShellFullScreen(appState.mainWindow,
                    ShellHideTaskBar | ShellHideInputPanel | ShellHideStartIcon);
    SetWindowOrder(appState.mainWindow, ZOrderTop, 0, 0, 0, 0, KeepPositionAndSize);
    SetWindowOrder(appState.mainWindow, ZOrderTopmost, 0, 0, 0, 0, KeepPositionAndSize);
}

void EnsureSurfaces(ContextHandle paintContext)
{
    if (appState.backBuffer != NoHandle)
        return;
    appState.backBuffer = CreateMemoryContext(paintContext);
    appState.workSurface = CreateMemoryContext(paintContext);
    Rect client = {};
    GetClientRectangle(appState.mainWindow, &client);
    // Made from the paint context because, in GDI, a new memory context is monochrome until a
    // bitmap is selected into it.
    appState.backBufferBitmap = CreateCompatibleBitmap(paintContext, client.right, client.bottom);
    SelectIntoContext(appState.backBuffer, appState.backBufferBitmap);
}
