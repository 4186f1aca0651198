// Scrolling the browser page: rows, the knob's position and the knob chasing the pen.
#include "browser/BrowserScroll.h"
#include "app/AppState.h"
#include "app/Shell.h"
#include "browser/BrowserPage.h"

namespace {

constexpr int MaxChaseRows = 50;  // rows moved each way by one chase

}  // namespace

int KnobOffset(int firstTile)
{
    int track = KnobTravel(appState.clientHeight);
    int columns = appState.columns;
    int entryCount = appState.folderList.entryCount;
    // Adds entryCount mod columns, not the empty cells of the last row, so the knob reaches
    // the bottom of the track only for some entry counts.
    int knobSpan = entryCount + entryCount % columns - appState.tilesPerPage;
    if (knobSpan <= 0)
        return 0;  // no scroll bar: the list fits on one page
    int offset = firstTile * track / knobSpan;
    return offset < track ? offset : track;
}

bool CanScrollDown()
{
    return appState.firstTile < appState.folderList.entryCount - appState.tilesPerPage;
}

void ScrollRowUp()
{
    appState.firstTile -= appState.columns;
    Repaint(false);
}

void ScrollRowDown()
{
    appState.firstTile += appState.columns;
    Repaint(false);
}

void ChaseKnob()
{
    int y = appState.lastPenY;
    int k = KnobOffset(appState.firstTile);

    // The pen is below the knob's bottom edge (40 + k + 20): move down toward it.
    if (y > KnobTrackTop + k + KnobSize) {
        for (int step = 0; step < MaxChaseRows; ++step) {
            if (!CanScrollDown())
                break;
            appState.firstTile += appState.columns;
            k = KnobOffset(appState.firstTile);
            if (y <= KnobTrackTop + k + KnobSize)
                break;
        }
    }
    // The pen is above the knob's top edge (40 + k): move up. This also pulls back a down
    // run that overshot the pen.
    if (y < KnobTrackTop + k) {
        for (int step = 0; step < MaxChaseRows; ++step) {
            if (appState.firstTile == 0)
                break;
            appState.firstTile -= appState.columns;
            k = KnobOffset(appState.firstTile);
            if (y >= KnobTrackTop + k)
                break;
        }
    }
}

void ScrollRepeatTick()
{
    switch (appState.pressedControl) {
    case UpButton:
        SendWindowMessage(appState.mainWindow, MessageKeyDown, KeyUp, 0);
        break;
    case DownButton:
        SendWindowMessage(appState.mainWindow, MessageKeyDown, KeyDown, 0);
        break;
    case ScrollKnob:
        ChaseKnob();
        Repaint(false);
        break;
    default:
        break;
    }
}
