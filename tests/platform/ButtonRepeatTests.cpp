// The repeat of a held controller button, on a clock of the test's own: the delay, the rate, no
// burst after a busy spell, the release and the press of another button, and the tick count's
// wrap.
#include "platform/host/ButtonRepeat.h"

#include <gtest/gtest.h>

namespace {

constexpr int Down = 12;
constexpr int Up = 11;

TEST(ButtonRepeat, RepeatsAfterTheDelayThenAtTheRate)
{
    for (uint32_t start : {1000u, 0xFFFFFF00u}) {  // the second wraps while held
        SCOPED_TRACE(start);
        ButtonRepeat repeat;
        uint32_t due = 0;
        EXPECT_FALSE(NextButtonRepeat(repeat, &due));
        HoldButton(&repeat, Down, start);
        ASSERT_TRUE(NextButtonRepeat(repeat, &due));
        EXPECT_EQ(due, start + ButtonRepeatDelayMs);
        EXPECT_FALSE(TakeButtonRepeat(&repeat, start + ButtonRepeatDelayMs - 1));
        EXPECT_TRUE(TakeButtonRepeat(&repeat, start + ButtonRepeatDelayMs));
        EXPECT_FALSE(TakeButtonRepeat(&repeat, start + ButtonRepeatDelayMs));
        uint32_t next = start + ButtonRepeatDelayMs + ButtonRepeatIntervalMs;
        EXPECT_FALSE(TakeButtonRepeat(&repeat, next - 1));
        EXPECT_TRUE(TakeButtonRepeat(&repeat, next));
        // Busy for a second: one repeat, then the rate again from then.
        uint32_t late = next + 1000;
        EXPECT_TRUE(TakeButtonRepeat(&repeat, late));
        EXPECT_FALSE(TakeButtonRepeat(&repeat, late + ButtonRepeatIntervalMs - 1));
        EXPECT_TRUE(TakeButtonRepeat(&repeat, late + ButtonRepeatIntervalMs));
    }
}

TEST(ButtonRepeat, EndsWithItsReleaseOrAnotherPress)
{
    uint32_t due = 0;
    ButtonRepeat repeat;
    HoldButton(&repeat, Down, 0);
    ReleaseButton(&repeat, Up);  // another button's release changes nothing
    EXPECT_TRUE(TakeButtonRepeat(&repeat, ButtonRepeatDelayMs));
    ReleaseButton(&repeat, Down);
    EXPECT_FALSE(NextButtonRepeat(repeat, &due));
    EXPECT_FALSE(TakeButtonRepeat(&repeat, 10 * ButtonRepeatDelayMs));

    HoldButton(&repeat, Down, 0);
    HoldButton(&repeat, Up, 100);  // the newer button repeats, from its own press
    EXPECT_FALSE(TakeButtonRepeat(&repeat, ButtonRepeatDelayMs));
    EXPECT_TRUE(TakeButtonRepeat(&repeat, 100 + ButtonRepeatDelayMs));
    EXPECT_EQ(repeat.button, Up);
    StopButtonRepeat(&repeat);  // a press of a button that does not repeat
    EXPECT_FALSE(TakeButtonRepeat(&repeat, 10 * ButtonRepeatDelayMs));
}

}  // namespace
