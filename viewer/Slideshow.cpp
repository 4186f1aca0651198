// The slideshow step of the periodic timer: the next picture every SlideshowTicks ticks, 4 seconds.
#include "app/AppState.h"
#include "app/Shell.h"
#include "viewer/ViewerCommands.h"
#include "viewer/ViewerPicture.h"

void SlideshowTick()
{
    if (!appState.slideshow || appState.browsing)
        return;
    appState.slideTicks = (appState.slideTicks + 1) % SlideshowTicks;
    if (appState.slideTicks != 0)
        return;
    if (appState.viewIndex + 1 < appState.folderList.entryCount) {
        SendWindowMessage(appState.mainWindow, MessageKeyDown, KeyDown, 0);
        return;
    }
    // After the last picture: the first picture of the folder again.
    int first = 0;
    while (first < appState.folderList.entryCount && !IsImageEntry(first))
        first++;
    if (first == appState.folderList.entryCount) {
        // No picture left to show: the slideshow ends and its button face with it.
        appState.slideshow = false;
        Repaint(true);
        return;
    }
    appState.viewIndex = first;
    LoadViewerPicture(first);
    Repaint(true);
}
