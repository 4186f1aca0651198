// The folder listing: one folder of the device becomes the folder list, the parent entry first,
// then the sub-folders and the picture files, sorted folders first and by name.
//
// Edges: the table holds 512 entries, the parent entry included. A folder with more keeps the
// first 512 in sort order (folders first, then pictures, by CompareEntries), whatever order
// the folder search gives them in: once the table is full, an item takes the place of the last
// entry of its pass when it sorts before it. Pictures' sizes are asked only for the ones kept.
// An item whose name cannot be copied is left out. A folder path too long for the
// 512-character pattern is a folder that cannot be searched.
#include "browser/FolderScan.h"

#include "app/AppState.h"
#include "browser/ThumbnailWorker.h"

#include <algorithm>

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

void FreeEntryStrings(FolderEntry& entry)
{
    FreeMemory(entry.fileName);
    FreeMemory(entry.label);
    entry.fileName = nullptr;
    entry.label = nullptr;
}

bool SortsBefore(const FolderEntry& a, const FolderEntry& b)
{
    return CompareEntries(&a, &b) < 0;
}

// The entries of one pass, entries[first] up to entryCount, kept as a heap whose top is the
// last in sort order once the table is full, so that an item that sorts before it takes its
// place.
struct PassSelection {
    int32_t first;
    bool heapMade;
};

void OfferEntry(PassSelection& selection, int32_t kind, const WideChar* name, int32_t fileSize)
{
    FolderList& list = appState.folderList;
    if (!ListFull()) {
        AddEntry(kind, name, name, fileSize);
        selection.heapMade = false;
        return;
    }
    FolderEntry* first = list.entries + selection.first;
    FolderEntry* end = list.entries + list.entryCount;
    if (first == end)
        return;  // the table is full of the earlier pass's entries
    if (!selection.heapMade) {
        std::make_heap(first, end, SortsBefore);
        selection.heapMade = true;
    }
    if (CompareWideNoCase(name, first->fileName) >= 0)
        return;
    std::pop_heap(first, end, SortsBefore);
    FreeEntryStrings(end[-1]);
    list.entryCount--;
    // The rest is still a heap; when the copy cannot be made the table stays one short.
    if (AddEntry(kind, name, name, fileSize))
        std::push_heap(first, end, SortsBefore);
}

// Looks up the sizes of the pictures kept, from entries[first] on; a picture that is no
// longer a regular file is left out.
void FillPictureSizes(SearchHandle search, int32_t first)
{
    FolderList& list = appState.folderList;
    int32_t kept = first;
    for (int32_t i = first; i < list.entryCount; i++) {
        FolderEntry& entry = list.entries[i];
        uint32_t sizeHigh = 0, sizeLow = 0;
        if (!FindItemSize(search, entry.fileName, &sizeHigh, &sizeLow)) {
            FreeEntryStrings(entry);
            continue;
        }
        entry.fileSize = static_cast<int32_t>(sizeLow);
        if (kept != i) {
            list.entries[kept] = entry;
            entry.fileName = nullptr;
            entry.label = nullptr;
        }
        kept++;
    }
    list.entryCount = kept;
}

}  // namespace

bool IsPictureName(const WideChar* name)
{
    return HasImageExtension(name);
}

void ClearFolderList()
{
    RaiseListGeneration();  // first, so that a worker of this list gives up
    FolderList& list = appState.folderList;
    for (int32_t i = 0; i < list.entryCount; i++) {
        FolderEntry& entry = list.entries[i];
        if (entry.thumbnail != NoHandle)
            DeleteDrawingObject(entry.thumbnail);
        entry.thumbnail = NoHandle;
        FreeEntryStrings(entry);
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
    PassSelection folders = {appState.folderList.entryCount, false};  // after the parent
    do {
        if (IsFolder(item) && item.name[0] != u'.')
            OfferEntry(folders, Folder, item.name, 0);
    } while (FindNextItem(search, &item));
    EndItemSearch(search);

    // Second pass: the picture files, by extension; the sizes of the ones kept.
    search = FindFirstItemWithoutSizes(pattern, &item);
    if (search == InvalidHandle)
        return false;
    PassSelection pictures = {appState.folderList.entryCount, false};
    do {
        if (!IsFolder(item) && HasImageExtension(item.name))
            OfferEntry(pictures, ImageFile, item.name, 0);
    } while (FindNextItem(search, &item));
    FillPictureSizes(search, pictures.first);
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
