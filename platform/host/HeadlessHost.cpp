// The headless host: no display, a virtual clock and a script of input.
//
// The clock starts at 0 and stands still while the program works; only sleeping and the script's
// "wait" move it, and a wait jumps straight from one timer deadline to the next. So a run costs
// no real time for its waits and gives the same screens every time. The host runs the next
// command only when the program has handled everything queued (the message loop asks it to
// wait), so each input is handled, and painted, before the next one comes. At the end of the
// script the window is closed.
#include "platform/DeviceInternal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

enum class Activity { None, Waiting, Idling };

std::vector<ScriptCommand> preparedScript;
bool scriptPrepared = false;

std::vector<ScriptCommand> script;
size_t nextCommand = 0;
Activity activity = Activity::None;
uint32_t waitUntil = 0;
std::chrono::steady_clock::time_point idleSince;
bool closeDelivered = false;
bool runFailed = false;
std::string shotsFolder;

std::atomic<uint32_t> virtualNow{0};
// Never destroyed: a background thread may still wake us while the process ends.
std::mutex& wakeLock = *new std::mutex;
std::condition_variable& wakeSignal = *new std::condition_variable;
bool woken = false;

constexpr auto IdleLimit = std::chrono::seconds(120);

void Report(const ScriptCommand& command, const std::string& problem)
{
    fprintf(stderr, "varnok-viewer: script line %d: %s\n", command.line, problem.c_str());
    runFailed = true;
}

// Waits in real time for a message or a thread's end; false when "idle" is over.
bool StillIdle(const ScriptCommand& command)
{
    if (!MessageQueueEmpty())
        return true;  // let the loop handle it, then come back
    if (BackgroundThreadsRunning() == 0)
        return false;
    if (std::chrono::steady_clock::now() - idleSince > IdleLimit) {
        Report(command, "idle: background threads still running after 120 s");
        return false;
    }
    std::unique_lock<std::mutex> lock(wakeLock);
    // A thread's end does not wake us: look again every few milliseconds.
    wakeSignal.wait_for(lock, std::chrono::milliseconds(2), [] { return woken; });
    woken = false;
    return true;
}

bool HeadlessOpen(const DeviceOptions* options)
{
    if (scriptPrepared) {
        script = std::move(preparedScript);
        preparedScript.clear();
        scriptPrepared = false;
    } else if (options->scriptFile) {
        std::string error;
        if (!LoadScriptFile(options->scriptFile, &script, &error)) {
            fprintf(stderr, "varnok-viewer: %s\n", error.c_str());
            return false;
        }
    } else {
        script.clear();
    }
    nextCommand = 0;
    activity = Activity::None;
    closeDelivered = false;
    runFailed = false;
    shotsFolder = options->shotsFolder ? options->shotsFolder : ".";
    virtualNow = 0;
    {
        std::lock_guard<std::mutex> guard(wakeLock);  // a thread of the last opening may wake us
        woken = false;
    }
    return true;
}

void HeadlessClose()
{
    script.clear();
    nextCommand = 0;
    activity = Activity::None;
}

void HeadlessWaitForEvents(bool hasDeadline, uint32_t deadlineMs)
{
    for (;;) {
        if (activity == Activity::Idling) {
            if (StillIdle(script[nextCommand - 1]))
                return;
            activity = Activity::None;
        }
        if (activity == Activity::Waiting) {
            uint32_t now = virtualNow;
            if (hasDeadline && static_cast<int32_t>(waitUntil - deadlineMs) >= 0) {
                if (static_cast<int32_t>(deadlineMs - now) > 0)
                    virtualNow = deadlineMs;
                return;  // a timer is due within the wait
            }
            virtualNow = waitUntil;
            activity = Activity::None;
        }
        if (closeDelivered) {
            // The window was closed and the program still waits for input: end it.
            fprintf(stderr, "varnok-viewer: the program went on after its window was closed\n");
            runFailed = true;
            PostQuitRequest(1);
            return;
        }
        if (nextCommand >= script.size()) {
            closeDelivered = true;
            DeliverClose();
            return;
        }
        const ScriptCommand& command = script[nextCommand++];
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
            if (command.code >= 193 && command.code <= 197)
                DeliverHardwareButton(command.code - 192);
            else
                DeliverKey(command.code);
            return;
        case ScriptVerb::Wait:
            activity = Activity::Waiting;
            waitUntil = virtualNow + static_cast<uint32_t>(command.code);
            break;
        case ScriptVerb::Idle:
            activity = Activity::Idling;
            idleSince = std::chrono::steady_clock::now();
            break;
        case ScriptVerb::Shot: {
            std::string error;
            if (!WriteScreenshot(shotsFolder + "/" + command.name, ScreenSurface(), &error))
                Report(command, error);
            break;
        }
        case ScriptVerb::Quit:
            closeDelivered = true;
            DeliverClose();
            return;
        }
    }
}

void HeadlessPresent(const Surface* screen) {}

uint32_t HeadlessNow()
{
    return virtualNow;
}

void HeadlessSleep(uint32_t milliseconds)
{
    // The user-interface thread's sleep is virtual; another thread's must not move the clock,
    // or its timing would change the screens.
    if (OnUserInterfaceThread())
        virtualNow += milliseconds;
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void HeadlessSetCursor(int identifier) {}

void HeadlessWake()
{
    {
        std::lock_guard<std::mutex> guard(wakeLock);
        woken = true;
    }
    wakeSignal.notify_one();
}

}  // namespace

void SetHeadlessScript(std::vector<ScriptCommand> commands)
{
    preparedScript = std::move(commands);
    scriptPrepared = true;
}

bool HeadlessRunFailed()
{
    return runFailed;
}

const HostOps headlessHost = {
    "headless",  HeadlessOpen,  HeadlessClose,     HeadlessWaitForEvents, HeadlessPresent,
    HeadlessNow, HeadlessSleep, HeadlessSetCursor, HeadlessWake,
};
