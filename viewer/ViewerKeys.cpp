// The viewer's keys: leaving, slideshow, previous and next picture, zoom, brightness, fit mode.
#include "app/AppState.h"
#include "app/Shell.h"
#include "imaging/Brightness.h"
#include "viewer/Preload.h"
#include "viewer/ViewerCommands.h"
#include "viewer/ViewerPage.h"
#include "viewer/ViewerPicture.h"

namespace {

void SetZoom(int index)
{
    appState.zoomIndex = index;
    appState.zoomNum = ZoomSteps[index].zoomNum;
    appState.zoomDen = ZoomSteps[index].zoomDen;
}

void ShowEntry(int index)
{
    appState.viewIndex = index;
    LoadViewerPicture(index);
    Repaint(true);
}

void EscapeKey()
{
    if (appState.slideshow) {
        appState.slideshow = false;
    } else {
        appState.browsing = true;  // the browser page returns with the tiles it showed
        DropPreloads();
        ReleaseViewerPicture();
    }
    Repaint(true);
}

void SetBrightness(int level)
{
    appState.brightness = level;
    ApplyBrightness(level);  // also when the level did not change
    Repaint(true);
}

}  // namespace

// Held down, the keys that go a step further with each press repeat: stepping, zooming, darker
// and lighter. Escape, Space, neutral and the fit mode act once per press, so a held key does
// not also act on the page it leads to.
bool ViewerKeyRepeats(int key)
{
    return key == KeyUp || key == KeyDown || key == KeyZoomIn || key == KeyZoomOut ||
           key == KeyDarker || key == KeyLighter;
}

void ViewerKey(int key)
{
    // Keys that belong to the viewer page alone; the browser page never passes them on.
    bool viewerOnly = key == KeyEscape || key == KeyUp || key == KeyDown || key == KeyDarker ||
                      key == KeyLighter || key == KeyNeutral;
    if (viewerOnly && appState.browsing)
        return;

    switch (key) {
    case KeyEscape:
        EscapeKey();
        break;
    case KeySpace:
        appState.slideshow = !appState.slideshow;
        if (!appState.browsing)
            SchedulePreloads(appState.viewIndex);  // a slideshow wants the next picture only
        Repaint(true);
        break;
    case KeyUp:
        // Folders sort before pictures, so this stops at the first picture.
        if (IsImageEntry(appState.viewIndex - 1))
            ShowEntry(appState.viewIndex - 1);
        break;
    case KeyDown:
        // Every entry after a picture is a picture: no kind test.
        if (appState.viewIndex + 1 < appState.folderList.entryCount)
            ShowEntry(appState.viewIndex + 1);
        break;
    case KeyZoomIn:
        if (appState.zoomIndex > 0) {
            SetZoom(appState.zoomIndex - 1);
            Repaint(true);
        }
        break;
    case KeyZoomOut:
        if (appState.zoomIndex < ZoomStepCount - 1) {
            SetZoom(appState.zoomIndex + 1);
            Repaint(true);
        }
        break;
    case KeyDarker:
        SetBrightness(appState.brightness != LowestBrightness ? appState.brightness - BrightnessStep
                                                              : LowestBrightness);
        break;
    case KeyLighter:
        SetBrightness(appState.brightness < HighestBrightness ? appState.brightness + BrightnessStep
                                                              : appState.brightness);
        break;
    case KeyNeutral:
        SetBrightness(NeutralBrightness);
        break;
    case KeyFitMode:
        // From the browser page this reopens the last picture; a list that no longer holds a
        // picture at viewIndex (another folder, or none shown yet) has nothing to open.
        if (!IsImageEntry(appState.viewIndex))
            break;
        appState.fitMode = NextFitMode(appState.fitMode);
        ShowEntry(appState.viewIndex);
        break;
    default:
        break;
    }
}
