// Mock-ups of the two pages put together from the pictures the way the program draws them,
// for judging the artwork as a whole. They are for people only; the program draws its own.
#pragma once

#include "resources/artwork/Canvas.h"

struct DevicePictures {
    Canvas folder, image, buttons, titleBar, parentFolder, knob, tileFrame;
};

Canvas PreviewBrowserPage(const DevicePictures& pictures);
Canvas PreviewViewerPage(const DevicePictures& pictures);
// The ten button faces in a row, on white above and on black below.
Canvas PreviewButtonFaces(const DevicePictures& pictures);
// The icon at the small desktop sizes, on a light and on a dark background.
Canvas PreviewIcons();
