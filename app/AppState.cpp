#include "app/AppState.h"

#include <cstring>

AppState appState;

namespace {
// Every field not set here starts at zero, false or none.
struct InitialValues {
    InitialValues() { ResetAppState(); }
} initialValues;
}  // namespace

void ResetAppState()
{
    std::memset(&appState, 0, sizeof appState);
    appState.browsing = true;
    appState.timerTicks = 18;
    appState.zoomIndex = ActualSizeZoomIndex;
    appState.zoomNum = 1;
    appState.zoomDen = 1;
    appState.fitMode = FitFineSteps;
    appState.brightness = 100;
}
