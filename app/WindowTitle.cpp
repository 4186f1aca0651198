// The window manager's title of the main window; see Shell.h.
#include "app/AppState.h"
#include "app/Shell.h"

namespace {

constexpr const WideChar* TitleFormat = u"%s - Varnok Viewer";
constexpr const WideChar* RootFolderName = u"\\";

}  // namespace

// Falls back to the folder when viewIndex is outside the list or its entry has no name.
void UpdateWindowTitle()
{
    const FolderList& list = appState.folderList;
    const WideChar* shown = appState.currentFolder[0] ? appState.currentFolder : RootFolderName;
    if (!appState.browsing && appState.viewIndex >= 0 && appState.viewIndex < list.entryCount &&
        list.entries[appState.viewIndex].fileName)
        shown = list.entries[appState.viewIndex].fileName;
    // The format adds 16 characters, so even a full path of 511 fits with its terminator: 528 of
    // 544.
    WideChar title[PathCapacity + 32];
    if (FormatWide(title, sizeof title / sizeof title[0], TitleFormat, shown) >= 0)
        SetWindowTitle(appState.mainWindow, title);
}
