#include "app/AppState.h"

#include "imaging/Brightness.h"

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
    appState.timerTicks = FirstTimerTicks;
    appState.zoomIndex = ActualSizeZoomIndex;
    appState.zoomNum = 1;
    appState.zoomDen = 1;
    appState.fitMode = FitFineSteps;
    appState.brightness = NeutralBrightness;
}
