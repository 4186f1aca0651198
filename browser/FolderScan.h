// Turns one folder into the folder list.
#pragma once

#include "browser/FolderList.h"

bool ScanFolder(const WideChar* folder);
void ClearFolderList();
int CompareEntries(const void* a, const void* b);  // FolderEntry pointers

extern const WideChar* const ImageExtensions[5];
bool IsPictureName(const WideChar* name);  // a name the listing shows as a picture
