// The picture the device was started on; see StartPicture.h.
#include "app/StartPicture.h"

#include "app/AppState.h"
#include "browser/BrowserPage.h"
#include "browser/FolderScan.h"

namespace {

struct StartPictureState {
    WideChar path[PathCapacity];  // the device path; empty when the device began on a folder
};
StartPictureState startPicture;

// The name after the path's last backslash.
const WideChar* NameOf(const WideChar* path)
{
    const WideChar* last = FindLastWide(path, u'\\');
    return last ? last + 1 : path;
}

}  // namespace

void ReadStartPicture()
{
    if (GetStartFile(startPicture.path, PathCapacity) == 0)
        startPicture.path[0] = 0;
}

void ListStartPictureFolder()
{
    if (startPicture.path[0] == 0)
        return;
    // Not stored: the last folder stays as it is until the user enters another one.
    size_t folderLength = static_cast<size_t>(NameOf(startPicture.path) - startPicture.path) - 1;
    CopyWide(appState.currentFolder, startPicture.path);
    appState.currentFolder[folderLength] = 0;
}

void OpenStartPicture()
{
    if (startPicture.path[0] == 0)
        return;
    // The entry whose full path is the start file's: none when the folder could not be listed
    // (the root is shown instead), or when the file is not a picture the listing keeps.
    const FolderList& list = appState.folderList;
    for (int i = 0; i < list.entryCount; i++) {
        const FolderEntry& entry = list.entries[i];
        WideChar path[PathCapacity];
        if (entry.kind != ImageFile || entry.fileName == nullptr ||
            FormatWide(path, PathCapacity, u"%s\\%s", appState.currentFolder, entry.fileName) < 0)
            continue;
        if (CompareWideN(path, startPicture.path, PathCapacity) == 0) {
            OpenPicture(i);
            return;
        }
    }
    // A desktop may open the program on any JPEG, PNG, GIF or BMP file, whatever its name; the
    // listing knows pictures by their extensions alone.
    if (!IsPictureName(NameOf(startPicture.path)))
        ReportStartFileNotShown("its name does not end in .jpg, .jpeg, .png, .gif or .bmp, the "
                                "names a folder lists as pictures; showing its folder");
    else
        ReportStartFileNotShown("not among the entries its folder lists; showing its folder");
}
