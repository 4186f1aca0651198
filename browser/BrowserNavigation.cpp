// The two actions of a tap on a tile: entering a folder and opening a picture.
#include "app/AppState.h"
#include "app/Shell.h"
#include "browser/BrowserPage.h"
#include "browser/FolderScan.h"
#include "settings/LastFolder.h"
#include "viewer/ViewerCommands.h"

void EnterFolder(int index)
{
    const WideChar* name = appState.folderList.entries[index].fileName;
    WideChar* folder = appState.currentFolder;
    if (name[0] == u'.') {
        // The parent entry: drop the last backslash and what follows. Paths begin with a
        // backslash, so a top-level folder's parent is the root.
        WideChar* last = FindLastWide(folder, u'\\');
        if (last != nullptr)
            *last = 0;
        else
            folder[0] = 0;
    } else {
        WideChar path[PathCapacity];
        if (FormatWide(path, PathCapacity, u"%s\\%s", folder, name) < 0)
            return;  // the path would not fit: stay where we are, change nothing
        CopyWide(folder, path);
    }
    SaveLastFolder();  // remembered even if the folder cannot be listed
    ScanFolder(folder);
    appState.firstTile = 0;
    Repaint(true);
}

void OpenPicture(int index)
{
    // A picture whose full path would not fit its buffer cannot be opened: the browser page
    // stays as it is.
    WideChar path[PathCapacity];
    if (FormatWide(path, PathCapacity, u"%s\\%s", appState.currentFolder,
                   appState.folderList.entries[index].fileName) < 0)
        return;

    // Loads the picture, applies the brightness, reads its size, leaves the browser page and
    // puts the pan at 0; the same sequence the viewer uses for its own moves.
    LoadViewerPicture(index);
    appState.slideshow = false;
    appState.zoomNum = 1;
    appState.zoomIndex = ActualSizeZoomIndex;
    appState.zoomDen = 1;
    appState.viewIndex = index;
    Repaint(true);
}
