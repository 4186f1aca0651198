// The headless host: no display, a virtual clock and a script of input.
//
// The clock starts at 0 and stands still while the program works; only sleeping and the script's
// "wait" move it, and a wait jumps straight from one timer deadline to the next. So a run costs
// no real time for its waits and gives the same screens every time. The host runs the next
// command only when the program has handled everything queued (the message loop asks it to
// wait), so each input is handled, and painted, before the next one comes. At the end of the
// script the window is closed.
//
// The program's background threads run in real time beside it. While a script runs, what they
// post is held aside, and each time the program waits for events the host first lets every
// background thread end and then lets their messages in, behind the program's own. So the
// threads' work lands at the same point of every run, however fast or slow they ran: before
// the next command, and before the clock moves.
#include "platform/DeviceInternal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

enum class Activity { None, Waiting, Idling };

// Everything the headless host keeps between calls. The clock and the wake signal are touched by
// other threads; the rest only by the user-interface thread.
struct HeadlessState {
    std::vector<ScriptCommand> preparedScript;  // SetHeadlessScript's, for the next opening
    bool scriptPrepared = false;

    std::vector<ScriptCommand> script;
    size_t nextCommand = 0;
    Activity activity = Activity::None;
    uint32_t waitUntil = 0;
    std::chrono::steady_clock::time_point idleSince;
    bool closeDelivered = false;
    bool runFailed = false;
    bool holdingThreads = false;  // what background threads post waits for them to end
    std::string shotsFolder;

    std::atomic<uint32_t> virtualNow{0};
    std::mutex wakeLock;
    std::condition_variable wakeSignal;
    bool woken = false;
};
// Never destroyed: a background thread may still wake us while the process ends.
HeadlessState& headless = *new HeadlessState;

constexpr auto IdleLimit = std::chrono::seconds(120);

void Report(const ScriptCommand& command, const std::string& problem)
{
    fprintf(stderr, "varnok-viewer: script line %d: %s\n", command.line, problem.c_str());
    headless.runFailed = true;
}

// Waits in real time until no background thread runs, then lets in what they posted. A thread
// that is still running after IdleLimit is reported, and from then on nothing is held: the run
// goes on as the threads' timing has it.
void LetBackgroundThreadsEnd()
{
    if (!headless.holdingThreads)
        return;
    auto since = std::chrono::steady_clock::now();
    while (BackgroundThreadsRunning() > 0) {
        if (std::chrono::steady_clock::now() - since > IdleLimit) {
            fprintf(stderr, "varnok-viewer: background threads still running after 120 s\n");
            headless.runFailed = true;
            headless.holdingThreads = false;
            HoldOtherThreadsPosts(false);
            break;
        }
        std::unique_lock<std::mutex> lock(headless.wakeLock);
        // A thread's end wakes us; the timeout only bounds a missed signal.
        headless.wakeSignal.wait_for(lock, std::chrono::milliseconds(2),
                                     [] { return headless.woken; });
        headless.woken = false;
    }
    LetInHeldPosts();
}

// Waits in real time for a message or a thread's end; false when "idle" is over.
bool StillIdle(const ScriptCommand& command)
{
    // The threads are counted before the queue is looked at: a thread that posts its last
    // message and ends between the two looks has then left that message in the queue.
    int running = BackgroundThreadsRunning();
    if (!MessageQueueEmpty())
        return true;  // let the loop handle it, then come back
    if (running == 0)
        return false;
    if (std::chrono::steady_clock::now() - headless.idleSince > IdleLimit) {
        Report(command, "idle: background threads still running after 120 s");
        return false;
    }
    std::unique_lock<std::mutex> lock(headless.wakeLock);
    // A thread's end does not wake us: look again every few milliseconds.
    headless.wakeSignal.wait_for(lock, std::chrono::milliseconds(2), [] { return headless.woken; });
    headless.woken = false;
    return true;
}

bool HeadlessOpen(const DeviceOptions* options)
{
    if (headless.scriptPrepared) {
        headless.script = std::move(headless.preparedScript);
        headless.preparedScript.clear();
        headless.scriptPrepared = false;
    } else if (options->scriptFile) {
        std::string error;
        if (!LoadScriptFile(options->scriptFile, &headless.script, &error)) {
            fprintf(stderr, "varnok-viewer: %s\n", error.c_str());
            return false;
        }
    } else {
        headless.script.clear();
    }
    headless.nextCommand = 0;
    headless.activity = Activity::None;
    headless.closeDelivered = false;
    headless.runFailed = false;
    headless.shotsFolder = options->shotsFolder ? options->shotsFolder : ".";
    headless.virtualNow = 0;
    // A test that drives the message loop itself, with no script, sees the threads as they run.
    headless.holdingThreads = !headless.script.empty();
    HoldOtherThreadsPosts(headless.holdingThreads);
    {
        std::lock_guard<std::mutex> guard(
            headless.wakeLock);  // a thread of the last opening may wake us
        headless.woken = false;
    }
    return true;
}

void HeadlessClose()
{
    headless.script.clear();
    headless.nextCommand = 0;
    headless.activity = Activity::None;
    headless.holdingThreads = false;
    HoldOtherThreadsPosts(false);
}

void HeadlessWaitForEvents(bool hasDeadline, uint32_t deadlineMs)
{
    LetBackgroundThreadsEnd();
    if (!MessageQueueEmpty())
        return;  // the threads' messages come first
    for (;;) {
        if (headless.activity == Activity::Idling) {
            if (StillIdle(headless.script[headless.nextCommand - 1]))
                return;
            headless.activity = Activity::None;
        }
        if (headless.activity == Activity::Waiting) {
            uint32_t now = headless.virtualNow;
            if (hasDeadline && static_cast<int32_t>(headless.waitUntil - deadlineMs) >= 0) {
                if (static_cast<int32_t>(deadlineMs - now) > 0)
                    headless.virtualNow = deadlineMs;
                return;  // a timer is due within the wait
            }
            headless.virtualNow = headless.waitUntil;
            headless.activity = Activity::None;
        }
        if (headless.closeDelivered) {
            // The window was closed and the program still waits for input: end it.
            fprintf(stderr, "varnok-viewer: the program went on after its window was closed\n");
            headless.runFailed = true;
            PostQuitRequest(1);
            return;
        }
        if (headless.nextCommand >= headless.script.size()) {
            headless.closeDelivered = true;
            DeliverClose();
            return;
        }
        const ScriptCommand& command = headless.script[headless.nextCommand++];
        switch (command.verb) {
        case ScriptVerb::PenDown:
            DeliverPen(MessagePenDown, command.x, command.y);
            return;
        case ScriptVerb::PenMove:
            DeliverPen(MessagePenMove, command.x, command.y);
            return;
        case ScriptVerb::PenUp:
            DeliverPen(MessagePenUp, command.x, command.y);
            return;
        case ScriptVerb::Key:
            if (command.code >= KeyHardwareButton1 && command.code <= KeyHardwareButton5)
                DeliverHardwareButton(command.code - KeyHardwareButton1 + 1);
            else
                DeliverKey(command.code);
            return;
        case ScriptVerb::Wheel:
            DeliverKey(command.code);
            return;
        case ScriptVerb::Wait:
            headless.activity = Activity::Waiting;
            headless.waitUntil = headless.virtualNow + static_cast<uint32_t>(command.code);
            break;
        case ScriptVerb::Idle:
            headless.activity = Activity::Idling;
            headless.idleSince = std::chrono::steady_clock::now();
            break;
        case ScriptVerb::Shot: {
            std::string error;
            if (!WriteScreenshot(headless.shotsFolder + "/" + command.name, ScreenSurface(),
                                 &error))
                Report(command, error);
            break;
        }
        case ScriptVerb::Quit:
            headless.closeDelivered = true;
            DeliverClose();
            return;
        }
    }
}

void HeadlessPresent(const Surface* screen) {}

uint32_t HeadlessNow()
{
    return headless.virtualNow;
}

void HeadlessSleep(uint32_t milliseconds)
{
    // The user-interface thread's sleep is virtual; another thread's must not move the clock,
    // or its timing would change the screens.
    if (OnUserInterfaceThread())
        headless.virtualNow += milliseconds;
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void HeadlessSetCursor(int identifier) {}

void HeadlessWake()
{
    {
        std::lock_guard<std::mutex> guard(headless.wakeLock);
        headless.woken = true;
    }
    headless.wakeSignal.notify_one();
}

void HeadlessSetIcon(const ResourceEntry*) {}  // no window to show it on

// The script's close comes between commands, never inside a task.
bool HeadlessCloseWaiting()
{
    return false;
}

}  // namespace

void SetHeadlessScript(std::vector<ScriptCommand> commands)
{
    headless.preparedScript = std::move(commands);
    headless.scriptPrepared = true;
}

bool HeadlessRunFailed()
{
    return headless.runFailed;
}

// No window manager: a title is only traced.
void HeadlessSetTitle(const char*) {}

const HostOps headlessHost = {
    "headless",      HeadlessOpen,     HeadlessClose,   HeadlessWaitForEvents,
    HeadlessPresent, HeadlessNow,      HeadlessSleep,   HeadlessSetCursor,
    HeadlessWake,    HeadlessSetTitle, HeadlessSetIcon, HeadlessCloseWaiting,
};
