// How a picture is fitted: the viewer's fit modes and the box of a thumbnail.
#pragma once

#include <cstdint>

// How the viewer fits a full picture to the screen; the fit key steps through them in order.
enum FitMode : int32_t {
    FitActualSize = 0,  // not shrunk to the screen, but halved from LargePictureSide up
    FitWholeSteps = 1,  // shrunk to the screen by a whole number of decoded pixels a pixel
    FitFineSteps = 2,   // shrunk to the screen in steps of a sixteenth of a decoded pixel
};
constexpr int32_t FitModeCount = 3;

inline FitMode NextFitMode(FitMode mode)
{
    return static_cast<FitMode>((mode + 1) % FitModeCount);
}

// A thumbnail fits inside a square of this side, within its browser tile.
constexpr int ThumbBoxSize = 54;
