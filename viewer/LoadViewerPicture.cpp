// Loading the picture of one folder entry onto the viewer page.
#include "app/AppState.h"
#include "imaging/Brightness.h"
#include "imaging/ImageLoad.h"
#include "viewer/Preload.h"
#include "viewer/ViewerCommands.h"
#include "viewer/ViewerPicture.h"

#include <cstring>

void ReleaseViewerPicture()
{
    if (appState.imageBitmap != NoHandle) {
        ForgetPublishedPicture();  // brightness must never write into the freed pixels
        DeleteDrawingObject(appState.imageBitmap);
        appState.imageBitmap = NoHandle;
    }
    std::memset(&appState.imageDescription, 0, sizeof appState.imageDescription);
    appState.imageWidth = 0;
    appState.imageHeight = 0;
}

bool IsImageEntry(int index)
{
    return index >= 0 && index < appState.folderList.entryCount &&
           appState.folderList.entries[index].kind == ImageFile &&
           appState.folderList.entries[index].fileName != nullptr;
}

namespace {

// A picture decoded ahead becomes the shown one. The shown picture is counted in the budget
// only while it decodes, so the record's share is given back.
void ShowPictureRecord(PictureRecord* record)
{
    appState.imageBitmap = record->bitmap;
    appState.isJpeg = record->isJpeg;
    if (record->isJpeg)
        AdoptPicture(record->bitmap, record->pixels, record->pixelCount, record->baseCopy);
    ReleasePictureMemory(record->heldBytes, LoadPurpose::Viewer);
}

}  // namespace

void LoadViewerPicture(int index)
{
    WideChar path[PathCapacity];
    bool named = false;
    if (index >= 0 && index < appState.folderList.entryCount &&
        appState.folderList.entries[index].fileName != nullptr) {
        // An empty folder is the root: the path is then a separator and the name.
        named = FormatWide(path, PathCapacity, u"%s\\%s", appState.currentFolder,
                           appState.folderList.entries[index].fileName) > 0;
    }

    PictureRecord ahead;
    bool taken = named && TakePreload(index, path, &ahead);
    bool preloadBusy = !taken && DropPreloads();

    ReleaseViewerPicture();
    if (taken) {
        ShowPictureRecord(&ahead);
    } else if (named) {
        appState.imageBitmap =
            LoadImageFile(appState.mainWindow, path, LoadPurpose::Viewer, appState.fitMode);
        // The shown picture comes first: a preload that held the budget has been dropped, and
        // once its thread has let go the picture is tried again.
        if (appState.imageBitmap == NoHandle && preloadBusy) {
            WaitForPreloads();
            appState.imageBitmap =
                LoadImageFile(appState.mainWindow, path, LoadPurpose::Viewer, appState.fitMode);
        }
    }
    if (appState.brightness != NeutralBrightness)
        ApplyBrightness(appState.brightness);

    // A picture that yields no bitmap leaves the size 0, never the previous picture's.
    if (appState.imageBitmap != NoHandle &&
        GetObjectDescription(appState.imageBitmap, sizeof appState.imageDescription,
                             &appState.imageDescription) != 0) {
        appState.imageWidth = appState.imageDescription.width;
        appState.imageHeight = appState.imageDescription.height;
    }
    appState.browsing = false;
    appState.panX = 0;
    appState.panY = 0;
    SchedulePreloads(index);
}
