// What the viewer's command files share: the shown picture's release and the entry tests.
#pragma once

// Deletes imageBitmap (after brightness has let go of its pixels) and forgets its size.
void ReleaseViewerPicture();
// True when `index` names an image-file entry of the folder list.
bool IsImageEntry(int index);
