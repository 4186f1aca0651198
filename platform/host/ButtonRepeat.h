// The repeat of a held controller button, as a held key repeats on a desktop: once after a
// delay, then at a steady rate, for as long as the button is down. A repeat that falls due
// while the program is busy comes once, not as a burst of those it missed.
#pragma once

#include <cstdint>

constexpr int NoHeldButton = -1;
constexpr uint32_t ButtonRepeatDelayMs = 500;
constexpr uint32_t ButtonRepeatIntervalMs = 50;

struct ButtonRepeat {
    int button = NoHeldButton;  // the button that repeats while held, or none
    uint32_t dueMs = 0;         // when it next repeats
};

// `button` went down at `nowMs`; a press of another button ends the repeat of the last.
void HoldButton(ButtonRepeat* repeat, int button, uint32_t nowMs);
// Any button that goes down and does not repeat ends the repeat of the one held.
void StopButtonRepeat(ButtonRepeat* repeat);
void ReleaseButton(ButtonRepeat* repeat, int button);
// When the held button next repeats; false when none is held.
bool NextButtonRepeat(const ButtonRepeat& repeat, uint32_t* dueMs);
// True when a repeat is due at `nowMs` (deliver one); the next is then an interval later.
bool TakeButtonRepeat(ButtonRepeat* repeat, uint32_t nowMs);
