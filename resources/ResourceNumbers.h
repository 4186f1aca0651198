// The numbers the program loads its resources by. The artwork generator writes the resource
// table under these numbers and the program asks for them, so both read this one list.
#pragma once

#include <cstdint>

enum : uint32_t {
    IconProgram = 101,
    FolderPictureId = 104,
    ImagePictureId = 105,
    ButtonStripId = 106,
    TitleBarPictureId = 107,
    ParentFolderPictureId = 109,
    ScrollKnobPictureId = 110,
    TileFramePictureId = 111,
    SplashPictureId = 112,
    StringWindowTitle = 1,
    StringClassName = 3,
};
