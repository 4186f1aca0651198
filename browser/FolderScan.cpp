// The folder listing: one folder of the device becomes the folder list, the parent entry first,
// then the sub-folders and the picture files, sorted folders first and by name.
//
// Edges: the table holds 512 entries, the parent entry included; once it is full a pass stops
// and the items the folder search gives after that are not listed (folders are searched first,
// so pictures are the first to go). An item whose name cannot be copied is left out. A folder
// path too long for the 512-character pattern is a folder that cannot be searched.
#include "browser/FolderScan.h"

#include "app/AppState.h"
#include "browser/ThumbnailWorker.h"

const WideChar* const ImageExtensions[5] = {u".gif", u".jpg", u".bmp", u".jpeg", u".png"};

namespace {

// Makes an entry in the next slot. `label` is cut at its last '.' for a picture. False when
// the table is full or a copy cannot be made; then no entry is made.
bool AddEntry(int32_t kind, const WideChar* fileName, const WideChar* label, int32_t fileSize)
{
    FolderList& list = appState.folderList;
    if (list.entryCount >= FolderListCapacity)
        return false;
    WideChar* nameCopy = DuplicateWideString(fileName);
    WideChar* labelCopy = DuplicateWideString(label);
    if (!nameCopy || !labelCopy) {
        FreeMemory(nameCopy);
        FreeMemory(labelCopy);
        return false;
    }
    if (kind == ImageFile) {
        WideChar* dot = FindLastWide(labelCopy, u'.');
        if (dot)
            *dot = 0;
    }
    FolderEntry& entry = list.entries[list.entryCount];
    entry.fileName = nameCopy;
    entry.label = labelCopy;
    entry.kind = kind;
    entry.thumbnail = NoHandle;
    entry.thumbWidth = 0;
    entry.thumbHeight = 0;
    entry.fileSize = kind == ImageFile ? fileSize : 0;
    list.entryCount++;
    return true;
}

bool IsFolder(const FindItem& item)
{
    return (item.attributes & AttributeFolder) != 0;
}

bool HasImageExtension(const WideChar* name)
{
    const WideChar* dot = FindLastWide(name, u'.');
    if (!dot)
        return false;
    for (const WideChar* extension : ImageExtensions) {
        if (CompareWideNoCase(dot, extension) == 0)
            return true;
    }
    return false;
}

bool ListFull()
{
    return appState.folderList.entryCount >= FolderListCapacity;
}

}  // namespace

void ClearFolderList()
{
    RaiseListGeneration();  // first, so that a worker of this list gives up
    FolderList& list = appState.folderList;
    for (int32_t i = 0; i < list.entryCount; i++) {
        FolderEntry& entry = list.entries[i];
        if (entry.thumbnail != NoHandle)
            DeleteDrawingObject(entry.thumbnail);
        entry.thumbnail = NoHandle;
        FreeMemory(entry.fileName);
        FreeMemory(entry.label);
        entry.fileName = nullptr;
        entry.label = nullptr;
    }
}

bool ScanFolder(const WideChar* folder)
{
    ClearFolderList();
    WideChar pattern[PathCapacity];
    bool searchable = FormatWide(pattern, PathCapacity, u"%s\\*.*", folder) >= 0;
    appState.folderList.entryCount = 0;
    RaiseListGeneration();
    if (folder[0] != 0)
        AddEntry(Folder, u"..", u"", 0);
    if (!searchable)
        return false;

    // First pass: the sub-folders, but none whose name begins with '.'. Sizes are not needed.
    FindItem item = {};
    SearchHandle search = FindFirstItemWithoutSizes(pattern, &item);
    if (search == InvalidHandle)
        return false;
    do {
        if (IsFolder(item) && item.name[0] != u'.') {
            if (ListFull())
                break;
            AddEntry(Folder, item.name, item.name, 0);
        }
    } while (FindNextItem(search, &item));
    EndItemSearch(search);

    // Second pass: the picture files, by extension.
    search = FindFirstItem(pattern, &item);
    if (search == InvalidHandle)
        return false;
    do {
        if (!IsFolder(item) && HasImageExtension(item.name)) {
            if (ListFull())
                break;
            AddEntry(ImageFile, item.name, item.name, static_cast<int32_t>(item.sizeLow));
        }
    } while (FindNextItem(search, &item));
    EndItemSearch(search);

    FolderList& list = appState.folderList;
    SortArray(list.entries, static_cast<size_t>(list.entryCount), sizeof(FolderEntry),
              CompareEntries);
    StartThumbnailWorker(list.listGeneration);
    return true;
}

int CompareEntries(const void* a, const void* b)
{
    const FolderEntry* first = static_cast<const FolderEntry*>(a);
    const FolderEntry* second = static_cast<const FolderEntry*>(b);
    if (first->kind != second->kind)
        return first->kind - second->kind;
    return CompareWideNoCase(first->fileName, second->fileName);
}
