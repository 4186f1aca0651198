// The browser page's pen, keys and the answer to a finished thumbnail.
//
// The button column's hit zones are one pixel off the drawn faces: x must be right of W - 20,
// the up button answers for 20 < y < 40 and the down button for y > H - 20, and y = 20 and
// y = H - 20 belong to the knob track.
#include "app/AppState.h"
#include "app/Shell.h"
#include "browser/BrowserPage.h"
#include "browser/BrowserScroll.h"
#include "viewer/ViewerCommands.h"

namespace {

enum ColumnZone { CloseZone, UpZone, DownZone, TrackZone };

bool InButtonColumn(int x)
{
    return x > appState.clientWidth - ButtonSize;
}

ColumnZone ZoneAt(int y)
{
    if (y < TitleBarHeight)
        return CloseZone;
    if (y > TitleBarHeight && y < TitleBarHeight + ButtonSize)
        return UpZone;
    if (y > appState.clientHeight - ButtonSize)
        return DownZone;
    return TrackZone;  // y = 20, or 40 <= y <= H - 20
}

}  // namespace

void BrowserPenDown(int x, int y)
{
    if (!InButtonColumn(x))
        return;  // taps on the grid and the title bar act when the pen is lifted
    switch (ZoneAt(y)) {
    case CloseZone:
        break;
    case UpZone:
        if (appState.firstTile != 0)
            appState.pressedControl = UpButton;
        break;
    case DownZone:
        if (CanScrollDown())
            appState.pressedControl = DownButton;
        break;
    case TrackZone:
        if (appState.folderList.entryCount > appState.tilesPerPage) {
            appState.pressedControl = ScrollKnob;
            // A whole timer tick at once: the knob moves toward the pen before we return.
            SendWindowMessage(appState.mainWindow, MessageTimer, 0, 0);
        }
        break;
    }
}

void BrowserPenMove()
{
    if (appState.pressedControl == ScrollKnob)
        SendWindowMessage(appState.mainWindow, MessageTimer, 0, 0);
}

void BrowserPenUp(int x, int y)
{
    if (InButtonColumn(x)) {
        switch (ZoneAt(y)) {
        case CloseZone:
            PostQuitRequest(0);
            break;
        case UpZone:
            if (appState.firstTile != 0)
                ScrollRowUp();
            break;
        case DownZone:
            if (CanScrollDown())
                ScrollRowDown();
            break;
        case TrackZone:
            break;
        }
        return;
    }

    // The grid side. Divisions truncate toward zero, so taps left of the first column count
    // as column 0 and taps on the title bar as row 0.
    int column = (x - GridLeft) / CellWidth;
    int row = (y - GridTop) / CellHeight;
    if (column >= appState.columns)
        return;  // the white strip left of the button column
    if (row > appState.tilesPerPage / appState.columns)
        return;  // below the partly visible extra row
    int index = appState.firstTile + row * appState.columns + column;
    if (index >= appState.folderList.entryCount)
        return;  // an empty cell after the last entry
    const FolderEntry& entry = appState.folderList.entries[index];
    if (entry.fileName == nullptr)
        return;
    if (entry.kind == ImageFile)
        OpenPicture(index);
    else
        EnterFolder(index);
}

// Held down, the keys that go a step further with each press repeat: scrolling, and the zoom
// the viewer opens at. Escape, Space and the fit mode act once per press, so a key held on the
// viewer page that leads here (Escape) does not also act on this page.
bool BrowserKeyRepeats(int key)
{
    return key == KeyUp || key == KeyDown || key == KeyZoomIn || key == KeyZoomOut;
}

void BrowserKey(int key)
{
    switch (key) {
    case KeyEscape:
        PostQuitRequest(0);
        break;
    case KeyUp:
        if (appState.firstTile != 0)
            ScrollRowUp();
        break;
    case KeyDown:
        if (CanScrollDown())
            ScrollRowDown();
        break;
    case KeySpace:
    case KeyZoomIn:
    case KeyZoomOut:
    case KeyFitMode:
        ViewerKey(key);  // these act on both pages
        break;
    default:
        break;
    }
}

void BrowserThumbnailReady(uint32_t index)
{
    // Only a thumbnail of a full row on the page repaints; the extra row's shows next time.
    uint32_t first = static_cast<uint32_t>(appState.firstTile);
    uint32_t end = static_cast<uint32_t>(appState.firstTile + appState.tilesPerPage);
    if (appState.browsing && first <= index && index < end)
        Repaint(false);
}
