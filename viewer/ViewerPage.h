// The viewer page: one picture at a zoom ratio, with two tool buttons.
#pragma once

#include "platform/Platform.h"

struct ZoomStep {
    int32_t zoomNum;
    int32_t zoomDen;
};
constexpr int ZoomStepCount = 10;
extern const ZoomStep ZoomSteps[ZoomStepCount];

void PaintViewerPage(ContextHandle paintContext, bool eraseFlag);
