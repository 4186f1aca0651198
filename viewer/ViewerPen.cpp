// Pen on the viewer page: dragging the picture, and taps on the two tool buttons.
#include "app/AppState.h"
#include "app/Shell.h"
#include "viewer/ViewerCommands.h"

namespace {

// The drag keeps the pan within 0..limit, without truncating to the zoom denominator.
int LimitPan(int pan, int limit)
{
    if (pan <= 0 || limit <= 0)
        return 0;
    return pan >= limit ? limit : pan;
}

}  // namespace

void ViewerPenDown(int x, int y)
{
    // Anywhere but the 40x20 button corner starts a drag.
    if (y < appState.clientHeight - ButtonSize || x < appState.clientWidth - 2 * ButtonSize) {
        appState.dragging = true;
        appState.dragAnchorX = appState.panX + x;
        appState.dragAnchorY = appState.panY + y;
    }
}

void ViewerPenMove(int x, int y)
{
    if (!appState.dragging)
        return;
    int num = appState.zoomNum;
    int den = appState.zoomDen;
    // The full client height: a drag brings the last row no higher than the bottom edge.
    int panX = LimitPan(appState.dragAnchorX - x,
                        appState.imageWidth - (appState.clientWidth / num) * den);
    int panY = LimitPan(appState.dragAnchorY - y,
                        appState.imageHeight - (appState.clientHeight / num) * den);
    if (panX == appState.panX && panY == appState.panY)
        return;
    appState.panX = panX;
    appState.panY = panY;
    Repaint(false);  // no borders, no buttons: only the picture moves
}

void ViewerPenUp(int x, int y)
{
    if (appState.dragging) {
        // Wherever it lands, this pen-up only ends the drag.
        appState.dragging = false;
        Repaint(true);
        return;
    }
    if (appState.browsing)
        return;
    // The hit areas sit one pixel right of and below the drawn faces.
    if (y > appState.clientHeight - ButtonSize && x > appState.clientWidth - 2 * ButtonSize) {
        int key = x > appState.clientWidth - ButtonSize ? KeyEscape : KeySpace;
        SendWindowMessage(appState.mainWindow, MessageKeyDown, key, 0);
    }
}
