// Each picture of the program, drawn at its own size from code.
#pragma once

#include "resources/artwork/Canvas.h"

#include <string>

Canvas DrawFolderPicture();        // 104, 64 x 64
Canvas DrawImagePicture();         // 105, 64 x 64
Canvas DrawButtonStrip();          // 106, 20 x 200: ten faces
Canvas DrawTitleBarPicture();      // 107, 20 x 20
Canvas DrawParentFolderPicture();  // 109, 64 x 64
Canvas DrawScrollKnobPicture();    // 110, 20 x 20
Canvas DrawTileFramePicture();     // 111, 64 x 64
Canvas DrawSplashPicture();        // 112, 240 x 320
// The program's icon (101) at any size, on a transparent background.
Canvas DrawIcon(int size);
// The same icon as a scalable SVG document.
std::string IconSvg();

// The photograph motif of the icon and the splash: a framed landscape of `size` pixels square,
// drawn into `canvas` with its top-left corner at (left, top).
void DrawPhotoStack(Canvas& canvas, float left, float top, float size);
// The landscape of the front photograph, filling the rectangle (x0, y0) - (x1, y1).
void DrawLandscape(Canvas& canvas, float x0, float y0, float x1, float y1);
