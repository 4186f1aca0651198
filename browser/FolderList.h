// The listed items of the current folder: a fixed table of 512 entries.
#pragma once

#include "platform/Platform.h"

enum EntryKind : int32_t {
    Folder = 0,  // the parent entry included
    ImageFile = 1,
};

struct FolderEntry {
    WideChar* fileName;      // owned; ".." for the parent entry; none in unused slots
    WideChar* label;         // owned caption: a picture's name cut at its last '.'
    int32_t kind;            // EntryKind
    BitmapHandle thumbnail;  // owned; made by the thumbnail worker
    int32_t thumbWidth;      // meaningful only while thumbnail is set
    int32_t thumbHeight;
    int32_t fileSize;  // low 32 bits of an image file's size
};

constexpr int FolderListCapacity = 512;

struct FolderList {
    FolderEntry entries[FolderListCapacity];
    int32_t entryCount;
    uint32_t listGeneration;  // raised by two per scan; compared for equality only
};
