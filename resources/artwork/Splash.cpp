// The start-up picture: the icon's photographs large on a deep blue, and the product name.
#include "resources/artwork/Palette.h"
#include "resources/artwork/Pictures.h"
#include "resources/artwork/Text.h"

Canvas DrawSplashPicture()
{
    const int width = 240, height = 320;
    Canvas canvas = MakeCanvas(width, height, Hex(0x0B1D44));
    Fill(canvas, Box(0, 0, width, height),
         VerticalGradient(0, Hex(0x0A1A3E), height, Hex(0x24569F)));

    // A soft glow behind the photographs.
    Canvas glow = MakeCanvas(width, height, Hex(0, 0));
    Fill(glow, Circle(120, 118, 70), Solid(Hex(0x7FB2FF)));
    Compose(canvas, Blurred(glow, 28), 0, 0, 0.35f);

    DrawPhotoStack(canvas, 48, 48, 144);

    TextFace* title = OpenTextFace("Liberation Sans:bold", 28);
    TextFace* version = OpenTextFace("Liberation Sans", 17);
    if (!title || !version) {
        // Without its name the splash is not worth having: the caller refuses an empty canvas.
        CloseTextFace(title);
        CloseTextFace(version);
        return Canvas();
    }
    DrawCentredText(canvas, title, "Varnok Viewer", width / 2, 236, Solid(Hex(0xFFFFFF)));
    DrawCentredText(canvas, version, "v3.0", width / 2, 262, Solid(Hex(0xB4CDF5)));
    CloseTextFace(title);
    CloseTextFace(version);
    return canvas;
}
