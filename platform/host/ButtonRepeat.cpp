/*
 * Keeps one held button and the time of its next repeat, which pressing sets, taking a due repeat
 * moves on, and stopping or releasing ends.
 */
#include "platform/host/ButtonRepeat.h"

void HoldButton(ButtonRepeat* repeat, int button, uint32_t nowMs)
{
    repeat->button = button;
    repeat->dueMs = nowMs + ButtonRepeatDelayMs;
}

void StopButtonRepeat(ButtonRepeat* repeat)
{
    repeat->button = NoHeldButton;
}

void ReleaseButton(ButtonRepeat* repeat, int button)
{
    // Letting go of an earlier button leaves the newer one repeating.
    if (repeat->button == button)
        repeat->button = NoHeldButton;
}

bool NextButtonRepeat(const ButtonRepeat& repeat, uint32_t* dueMs)
{
    if (repeat.button == NoHeldButton)
        return false;
    *dueMs = repeat.dueMs;
    return true;
}

bool TakeButtonRepeat(ButtonRepeat* repeat, uint32_t nowMs)
{
    // Compared as a signed difference, so the tick count may wrap.
    if (repeat->button == NoHeldButton || static_cast<int32_t>(nowMs - repeat->dueMs) < 0)
        return false;
    // Counted from now, not from the old due time: due at 500 but taken at 730, the next comes at
    // 780.
    repeat->dueMs = nowMs + ButtonRepeatIntervalMs;
    return true;
}
