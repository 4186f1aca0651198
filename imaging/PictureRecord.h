// A full picture decoded for the viewer page but not shown yet (a neighbour decoded ahead).
#pragma once

#include "app/AppState.h"
#include "platform/Platform.h"

struct PictureRecord {
    BitmapHandle bitmap;  // none when the decode gave no picture
    uint16_t* pixels;     // the bitmap's pixel memory (JPEG pictures)
    uint16_t* baseCopy;   // the untouched copy brightness works from (JPEG pictures), large memory
    int32_t pixelCount;
    bool isJpeg;        // decoded by the program's own JPEG pipeline
    int64_t heldBytes;  // of the picture memory budget, held until it is shown or freed
};

// Decodes `fileName` for the viewer page as a load of today would, but into `record`: nothing
// of the shown picture, the brightness or the cursor changes. Any thread. False (and the
// record empty) when no picture came of it or its bitmap and copy do not fit the budget.
bool LoadPictureRecord(WindowHandle window, const WideChar* fileName, FitMode fitMode,
                       PictureRecord* record);
// Deletes what a record holds and gives its memory back to the budget. Any thread.
void FreePictureRecord(PictureRecord* record);
