// The window, the message queue, timers and paints on a headless device, where the virtual
// clock makes every time exact. The scripts given to the host drive the clock and the input.
#include "platform/DeviceInternal.h"
#include "tests/browser/TestWorkers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One record per message that RecordingProcedure took, kept so that a test can check order,
// arguments and virtual time after the loop has ended and the window is gone.
struct Seen {
    uint32_t message;
    uintptr_t first;
    intptr_t second;
    uint32_t time;
    // Stays -1 for messages other than MessagePaint, so a paint without erasing (0) cannot be
    // mistaken for an entry that is no paint.
    int32_t erase;  // paints
};

// Global because the window class takes a plain function, which has no fixture to reach. The test
// threads only post; entries are added when the procedure runs, so no lock guards the list.
std::vector<Seen> seen;
bool invalidateOnPenDown = false;

intptr_t RecordingProcedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second)
{
    // The time is read on entry, before handling can do anything that moves the clock.
    Seen entry = {message, first, second, host->nowMs(), -1};
    switch (message) {
    case MessagePaint: {
        PaintRecord paint = {};
        EXPECT_NE(BeginPaint(window, &paint), NoHandle);
        entry.erase = paint.erase;
        EndPaint(window, &paint);
        break;
    }
    case MessagePenDown:
        if (invalidateOnPenDown)
            InvalidateRectangle(window, nullptr, false);
        break;
    case MessageDestroy:
        // The code 7 travels in the quit message's first argument and comes back from Run(), so a
        // test that sees 7 knows that the loop ended through the window's destruction.
        PostQuitRequest(7);
        break;
    // Answered without the default procedure: 99 is a value that a test can recognise as this
    // procedure's own result coming back through SendWindowMessage.
    case MessageUser + 1:
        seen.push_back(entry);
        return 99;
    default:
        break;
    }
    // Recorded before the default procedure runs, because that one destroys the window on
    // MessageClose and so enters this function again with MessageDestroy. The other order would
    // list the destroy ahead of the close.
    seen.push_back(entry);
    return DefaultWindowProcedure(window, message, first, second);
}

// A text that does not parse fails the test with the parser's error but does not stop it. Empty
// text is a valid script without commands; the loop then closes the window as soon as nothing else
// is waiting.
std::vector<ScriptCommand> Script(const std::string& text)
{
    std::vector<ScriptCommand> commands;
    std::string error;
    EXPECT_TRUE(ParseScript(text, &commands, &error)) << error;
    return commands;
}

class MessageTest : public ::testing::Test {
protected:
    WindowHandle window = NoHandle;

    // Called by each test rather than from SetUp, since the script has to be in place before the
    // device opens. A failed ASSERT in here returns from Open alone, and the test body goes on.
    void Open(const std::string& script, const char* traceFile = nullptr, int rotation = 0)
    {
        // Must come before the window is made: MessageCreate is recorded inside
        // CreateWindowOfClass, and tests count on it as entry 0.
        seen.clear();
        invalidateOnPenDown = false;
        SetHeadlessScript(Script(script));
        DeviceOptions options = {};
        options.deviceRoot = ".";
        options.headless = true;
        options.traceFile = traceFile;
        options.rotation = rotation;
        ASSERT_TRUE(OpenDevice(&options));
        WindowClass windowClass = {};
        windowClass.procedure = RecordingProcedure;
        windowClass.className = u"Test";
        ASSERT_TRUE(RegisterWindowClass(&windowClass));
        window = CreateWindowOfClass(0, u"Test", u"Test", 0, 0, 0, 240, 320, NoHandle, NoHandle,
                                     ProgramInstance(), nullptr);
        ASSERT_NE(window, NoHandle);
    }
    // The trace test closes the device itself to read its file, so CloseDevice has to bear being
    // called a second time here.
    void TearDown() override { CloseDevice(); }

    // Runs the message loop to the quit request; returns its code.
    int Run()
    {
        Message message = {};
        // Keeps a loop that gets no quit request from hanging the run: it stops at 10000 and the
        // check below fails. The busiest test here posts 800 messages from its threads, far below
        // that.
        int guard = 0;
        while (GetNextMessage(&message, NoHandle, 0, 0) && ++guard < 10000)
            DispatchToWindow(&message);
        EXPECT_LT(guard, 10000) << "the loop did not end";
        // GetNextMessage fills in the quit message even as it returns false, so the first argument
        // is the code given to PostQuitRequest.
        return static_cast<int>(message.firstArgument);
    }
    std::vector<uint32_t> Messages() const
    {
        std::vector<uint32_t> out;
        for (const Seen& entry : seen)
            out.push_back(entry.message);
        return out;
    }
};

// Run() is not called here, so whatever is recorded was delivered directly by the create, show and
// update calls.
TEST_F(MessageTest, CreateRunsInsideTheCallAndShowingPaintsOnUpdate)
{
    Open("");
    ASSERT_EQ(Messages(), std::vector<uint32_t>{MessageCreate});
    ShowWindowNow(window, 1);
    UpdateWindowNow(window);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].message, MessagePaint);
    EXPECT_EQ(seen[1].erase, 1);
    UpdateWindowNow(window);  // valid now: no second paint
    EXPECT_EQ(seen.size(), 2u);
    Rect client = {};
    ASSERT_TRUE(GetClientRectangle(window, &client));
    EXPECT_EQ(client.right, 240);
    EXPECT_EQ(client.bottom, 320);
}

// Entry 0 is the create and entry 1 the first paint. The requests false, true, false give one
// paint with erase 1: a later false does not take back an earlier true. The next paint shows 0, so
// painting cleared the flag.
TEST_F(MessageTest, EraseFlagGathersUntilThePaint)
{
    Open("");
    ShowWindowNow(window, 1);
    UpdateWindowNow(window);
    InvalidateRectangle(window, nullptr, false);
    InvalidateRectangle(window, nullptr, true);
    InvalidateRectangle(window, nullptr, false);
    UpdateWindowNow(window);
    InvalidateRectangle(window, nullptr, false);
    UpdateWindowNow(window);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].erase, 1);
    EXPECT_EQ(seen[3].erase, 0);
}

TEST_F(MessageTest, PostedMessagesComeInOrderThenThePaintThenTheScriptsEnd)
{
    Open("");
    ShowWindowNow(window, 1);  // invalid: the loop paints once the posted messages are done
    PostWindowMessage(window, MessageUser + 2, 1, 0);
    PostWindowMessage(window, MessageUser + 3, 2, 0);
    // Sent after the two posts but handled ahead of them, as the expected list below shows.
    EXPECT_EQ(SendWindowMessage(window, MessageUser + 1, 0, 0), 99);  // at once
    EXPECT_EQ(Run(), 7);
    EXPECT_EQ(Messages(),
              (std::vector<uint32_t>{MessageCreate, MessageUser + 1, MessageUser + 2,
                                     MessageUser + 3, MessagePaint, MessageClose, MessageDestroy}));
    EXPECT_EQ(KindOfHandle(window), HandleKind::Free);  // closing destroyed it
}

// The user message was posted first, yet the quit request overtakes it. The code is 3, not 7,
// because no window was destroyed on the way.
TEST_F(MessageTest, QuitEndsTheLoopBeforeWaitingMessages)
{
    Open("");
    PostWindowMessage(window, MessageUser + 2, 0, 0);
    PostQuitRequest(3);
    Message message = {};
    EXPECT_FALSE(GetNextMessage(&message, NoHandle, 0, 0));
    EXPECT_EQ(message.message, MessageQuit);
    EXPECT_EQ(message.firstArgument, 3u);
}

// With a period of 250 a wait of 1000 gives ticks at 250, 500, 750 and 1000, the one due exactly
// at the end included. The next would be due at 1250, past the 1100 where the script ends.
TEST_F(MessageTest, TimerTicksOnTheVirtualClockDuringAWait)
{
    Open("wait 1000\nwait 100");
    EXPECT_EQ(StartTimer(window, 275, 250, nullptr), 275u);
    EXPECT_EQ(Run(), 7);
    std::vector<uint32_t> times;
    for (const Seen& entry : seen)
        if (entry.message == MessageTimer) {
            EXPECT_EQ(entry.first, 275u);
            times.push_back(entry.time);
        }
    EXPECT_EQ(times, (std::vector<uint32_t>{250, 500, 750, 1000}));
    EXPECT_EQ(host->nowMs(), 1100u);  // the second wait passes with no timer due
}

// Ten periods of 100 pass in the sleep while no message is fetched, and one tick stamped 1000
// comes out. The wait of 50 ends at 1050, before another could be due at 1100.
TEST_F(MessageTest, LateTimerGivesOneMessageNotOnePerPeriod)
{
    Open("wait 50");
    StartTimer(window, 1, 100, nullptr);
    SleepFor(1000);  // the user-interface thread's sleep moves the clock
    EXPECT_EQ(host->nowMs(), 1000u);
    Run();
    std::vector<uint32_t> times;
    for (const Seen& entry : seen)
        if (entry.message == MessageTimer)
            times.push_back(entry.time);
    EXPECT_EQ(times, (std::vector<uint32_t>{1000}));
}

// Timer 5 is stopped before the clock moves and a second stop finds nothing. Timer 6 ticks at 300,
// 600 and 900; 1200 lies beyond the wait, hence three ticks.
TEST_F(MessageTest, StoppedTimerAndDestroyedWindowGiveNoMoreMessages)
{
    Open("wait 1000");
    StartTimer(window, 5, 100, nullptr);
    StartTimer(window, 6, 300, nullptr);
    EXPECT_TRUE(StopTimer(window, 5));
    EXPECT_FALSE(StopTimer(window, 5));
    Run();
    int ticks = 0;
    for (const Seen& entry : seen)
        if (entry.message == MessageTimer) {
            EXPECT_EQ(entry.first, 6u);
            ticks++;
        }
    EXPECT_EQ(ticks, 3);
    // The window is gone: posting, sending and timers on its handle are refused.
    EXPECT_FALSE(PostWindowMessage(window, MessageUser, 0, 0));
    EXPECT_EQ(StartTimer(window, 7, 100, nullptr), 0u);
    EXPECT_FALSE(DestroyWindowNow(window));
}

// A tap is a pen down and a pen up. The paint stands between them because the pen-down handler
// invalidates the window and the host holds back the next input until that is painted. The move
// invalidates nothing, so no paint follows it.
TEST_F(MessageTest, EachScriptInputIsHandledAndPaintedBeforeTheNext)
{
    Open("tap 300 70\nmove 5 6");
    ShowWindowNow(window, 1);
    UpdateWindowNow(window);
    // Set after Open, which resets it.
    invalidateOnPenDown = true;
    Run();
    std::vector<uint32_t> messages = Messages();
    std::vector<uint32_t> expected = {MessageCreate, MessagePaint,  MessagePenDown,
                                      MessagePaint,  MessagePenUp,  MessagePenMove,
                                      MessageClose,  MessageDestroy};
    EXPECT_EQ(messages, expected);
    ASSERT_EQ(seen.size(), expected.size());
    // x in the low 16 bits, y in the high 16 bits of the second argument.
    EXPECT_EQ(static_cast<uintptr_t>(seen[2].second), (70u << 16) | 300u);
    EXPECT_EQ(static_cast<uintptr_t>(seen[5].second), (6u << 16) | 5u);
}

// Whether a button counts is settled when it is delivered, not when the loop fetches it: the
// second press arrives as 193 although input is closed again before Run(). Key 27 is the script's
// escape, an ordinary key that needs no game input.
TEST_F(MessageTest, HardwareButtonsArriveOnlyWhileGameInputIsOpen)
{
    Open("key 197\nkey fit\nkey escape");
    DeliverHardwareButton(1);
    GXOpenInput();
    DeliverHardwareButton(1);
    DeliverHardwareButton(6);  // no such button
    GXCloseInput();
    Run();
    std::vector<uintptr_t> keys;
    for (const Seen& entry : seen)
        if (entry.message == MessageKeyDown)
            keys.push_back(entry.first);
    // Only the button pressed while open; the script's two buttons come after the close.
    EXPECT_EQ(keys, (std::vector<uintptr_t>{193, 27}));
}

// The script's wheel gives the Down and Up keys; a turned panel means nothing to the headless
// host: the screen keeps its size and the pen its place.
TEST_F(MessageTest, WheelNotchesAreKeysAndATurnIsIgnoredHeadless)
{
    // A turn by 90 degrees, if applied, would swap the screen to 320 by 240 and move the tap; the
    // checks below expect neither.
    Open("wheel down\nwheel up\ntap 10 20", nullptr, 90);
    Run();
    EXPECT_EQ(GetSystemMetric(MetricScreenWidth), 240);
    EXPECT_EQ(GetSystemMetric(MetricScreenHeight), 320);
    std::vector<uintptr_t> keys;
    std::vector<intptr_t> pens;
    for (const Seen& entry : seen) {
        if (entry.message == MessageKeyDown)
            keys.push_back(entry.first);
        if (entry.message == MessagePenDown)
            pens.push_back(entry.second);
    }
    EXPECT_EQ(keys, (std::vector<uintptr_t>{40, 38}));
    EXPECT_EQ(pens, (std::vector<intptr_t>{(20 << 16) | 10}));
}

// The argument is a small number carried in the pointer, not an address. It goes out as the first
// message argument and the running count as the second, so the test can check the order for each
// sender.
uint32_t PostFromThread(void* argument)
{
    uintptr_t sender = reinterpret_cast<uintptr_t>(argument);
    for (intptr_t i = 0; i < 200; i++)
        PostWindowMessage(TheWindow(), MessageUser + 2, sender, i);
    SetCursorShape(LoadSystemCursor(CursorArrow));  // handed over to the user-interface thread
    return 0;
}

TEST_F(MessageTest, IdleWaitsForThreadsAndHandlesEverythingTheyPost)
{
    Open("idle\nkey 27");
    LoadSystemCursor(CursorArrow);
    for (uintptr_t sender = 0; sender < 4; sender++) {
        ThreadHandle thread =
            StartThread(nullptr, 0, PostFromThread, reinterpret_cast<void*>(sender), 0, nullptr);
        ASSERT_NE(thread, NoHandle);
        // Gives back the handle only; the thread runs on and still posts its 200 messages.
        CloseThreadHandle(thread);
    }
    Run();
    // Every message arrives, each sender's in its order, and all before the next command.
    intptr_t next[4] = {};
    // Zero can stand for "no key yet" because entry 0 is the create message.
    size_t keyAt = 0;
    for (size_t i = 0; i < seen.size(); i++) {
        if (seen[i].message == MessageKeyDown)
            keyAt = i;
        if (seen[i].message != MessageUser + 2)
            continue;
        // Guards the index into next, which has a place for senders 0 to 3.
        ASSERT_LT(seen[i].first, 4u);
        EXPECT_EQ(seen[i].second, next[seen[i].first]++);
        EXPECT_EQ(keyAt, 0u) << "a posted message came after the command that follows idle";
    }
    for (intptr_t count : next)
        EXPECT_EQ(count, 200);
    EXPECT_EQ(BackgroundThreadsRunning(), 0);
    EXPECT_EQ(host->nowMs(), 0u);  // the clock stood still
}

uint32_t PostOnce(void*)
{
    PostWindowMessage(TheWindow(), MessageUser + 4, 0, 0);
    return 0;
}

// However early a thread posts, its message comes after the program's own, when it waits: the
// same order on every run of a script.
TEST_F(MessageTest, AThreadsMessageComesWhenTheProgramWaitsNotWhenItWasPosted)
{
    Open("key 27");
    ThreadHandle thread = StartThread(nullptr, 0, PostOnce, nullptr, 0, nullptr);
    ASSERT_NE(thread, NoHandle);
    CloseThreadHandle(thread);
    // Makes sure that the thread's message is posted before the program's own below, so that plain
    // arrival order would give the opposite of what is expected.
    WaitForAllThreads();
    PostWindowMessage(window, MessageUser + 3, 0, 0);  // posted after the thread's
    Run();
    std::vector<uint32_t> order;
    for (uint32_t message : Messages())
        if (message == MessageUser + 3 || message == MessageUser + 4 || message == MessageKeyDown)
            order.push_back(message);
    EXPECT_EQ(order, (std::vector<uint32_t>{MessageUser + 3, MessageUser + 4, MessageKeyDown}));
}

// The window closes through the usual messages, so the code is again 7; a MessageKeyDown in the
// list would mean that the command after quit had still run.
TEST_F(MessageTest, ScriptQuitClosesTheWindowAndLaterCommandsNeverRun)
{
    Open("quit\nkey space");
    EXPECT_EQ(Run(), 7);
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{MessageCreate, MessageClose, MessageDestroy}));
}

TEST_F(MessageTest, TraceStampsNonDrawingCallsWithTheVirtualTime)
{
    std::string folder = ::testing::TempDir() + "varnok-trace-XXXXXX";
    // Replaces the X's in the string itself, so the trace path can be put together only after this
    // call.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    std::string path = folder + "/trace";
    Open("", path.c_str());
    // Moves the clock before anything traced happens. The script is empty, so time then stands
    // still: each line carries 1050 and the timer of 250 is not reached.
    SleepFor(1050);
    ShellFullScreen(window, 42);
    SetWindowOrder(window, ZOrderTopmost, 0, 0, 0, 0, KeepPositionAndSize);
    StartTimer(window, 275, 250, nullptr);
    GXOpenInput();
    SetCursorShape(LoadSystemCursor(CursorWait));
    SetCursorShape(LoadSystemCursor(CursorArrow));
    Run();
    // Closed before the file is read, so that the trace is complete.
    CloseDevice();
    FILE* file = fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string text;
    char line[256];
    while (fgets(line, sizeof line, file))
        text += line;
    fclose(file);
    unlink(path.c_str());
    rmdir(folder.c_str());
    EXPECT_EQ(text, "1050 fullscreen 42\n"
                    "1050 zorder -1 3\n"
                    "1050 timer 275 250\n"
                    "1050 gameinput open\n"
                    "1050 cursor wait\n"
                    "1050 cursor arrow\n"
                    "1050 destroy\n"
                    "1050 quit 7\n");
}

}  // namespace
