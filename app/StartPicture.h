// The picture the device was started on (a desktop's "Open with"): shown on the viewer page
// once the splash is over, as if its tile had been tapped, over a listing of its folder.
#pragma once

// At the end of the splash: asks the device for the file it was started on.
void ReadStartPicture();
// In the create message, after the last folder is read: the start file's folder replaces it.
void ListStartPictureFolder();
// At the end of the create message: opens the start file when its folder lists it as a picture.
void OpenStartPicture();
