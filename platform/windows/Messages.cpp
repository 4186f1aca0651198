// The message queue and the message loop's calls. Posting is safe from any thread; everything
// else runs on the user-interface thread. A message is taken in this order: the quit request,
// posted messages in the order they came, a due timer, a paint of the invalid window. While the
// host holds them, messages posted by other threads wait aside until it lets them in.
#include "platform/DeviceInternal.h"

#include <deque>
#include <mutex>

namespace {

struct MessageQueue {
    std::mutex lock;  // over every field: any thread may post
    std::deque<Message> posted;
    bool holdingOtherThreads = false;
    std::deque<Message> held;  // posted by other threads while holding, in the order they came
    bool quitRequested = false;
    int quitCode = 0;
};
// Never destroyed: a background thread may still post while the process ends.
MessageQueue& queue = *new MessageQueue;

}  // namespace

void ResetMessages()
{
    std::lock_guard<std::mutex> guard(queue.lock);
    queue.posted.clear();
    queue.holdingOtherThreads = false;
    queue.held.clear();
    queue.quitRequested = false;
    queue.quitCode = 0;
}

bool MessageQueueEmpty()
{
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.posted.empty();
}

void HoldOtherThreadsPosts(bool holding)
{
    std::lock_guard<std::mutex> guard(queue.lock);
    queue.holdingOtherThreads = holding;
}

void LetInHeldPosts()
{
    std::lock_guard<std::mutex> guard(queue.lock);
    queue.posted.insert(queue.posted.end(), queue.held.begin(), queue.held.end());
    queue.held.clear();
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t firstArgument,
                       intptr_t secondArgument)
{
    if (!device.open || (window != NoHandle && KindOfHandle(window) != HandleKind::Window))
        return false;
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        bool hold = queue.holdingOtherThreads && !OnUserInterfaceThread();
        (hold ? queue.held : queue.posted)
            .push_back({window, message, firstArgument, secondArgument, host->nowMs()});
    }
    host->wake();
    return true;
}

void PostQuitRequest(int exitCode)
{
    TraceLine("quit %d", exitCode);
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.quitRequested = true;
        queue.quitCode = exitCode;
    }
    if (device.open)
        host->wake();
}

void PostEndRequest(int exitCode)
{
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.quitRequested = true;
        queue.quitCode = exitCode;
    }
    host->wake();
}

intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t firstArgument,
                           intptr_t secondArgument)
{
    WindowProcedure procedure = ProcedureOf(window);
    return procedure ? procedure(window, message, firstArgument, secondArgument) : 0;
}

bool GetNextMessage(Message* message, WindowHandle filter, uint32_t first, uint32_t last)
{
    if (!device.open) {
        *message = Message{NoHandle, MessageQuit, 0, 0, 0};
        return false;
    }
    for (;;) {
        ApplyPendingCursor();
        {
            std::lock_guard<std::mutex> guard(queue.lock);
            if (queue.quitRequested) {
                queue.quitRequested = false;
                *message = Message{NoHandle, MessageQuit, static_cast<uintptr_t>(queue.quitCode), 0,
                                   host->nowMs()};
                return false;
            }
            if (!queue.posted.empty()) {
                *message = queue.posted.front();
                queue.posted.pop_front();
                return true;
            }
        }
        uint32_t now = host->nowMs();
        if (TakeDueTimer(now, message))
            return true;
        WindowHandle window = WindowNeedingPaint();
        if (window != NoHandle) {
            *message = Message{window, MessagePaint, 0, 0, now};
            return true;
        }
        uint32_t deadline = 0;
        bool hasDeadline = NextTimerDeadline(&deadline);
        host->waitForEvents(hasDeadline, deadline);
    }
}

bool TranslateKeyMessage(const Message* message)
{
    // Character messages are not made: the program reads key-down messages only.
    return false;
}

intptr_t DispatchToWindow(const Message* message)
{
    if (!message)
        return 0;
    return SendWindowMessage(message->window, message->message, message->firstArgument,
                             message->secondArgument);
}

// Input from the host, posted to the window like any other message; dropped when there is none.
void DeliverPen(uint32_t message, int x, int y)
{
    uint32_t packed = (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) & 0xFFFF)
                                                                << 16;
    uintptr_t buttons = message == MessagePenUp ? 0 : 1;
    if (TheWindow() != NoHandle)
        PostWindowMessage(TheWindow(), message, buttons, static_cast<intptr_t>(packed));
}

void DeliverKey(int code, bool wasDown)
{
    constexpr intptr_t OnePress = 1;  // the repeat count
    if (TheWindow() != NoHandle)
        PostWindowMessage(TheWindow(), MessageKeyDown, static_cast<uintptr_t>(code),
                          wasDown ? OnePress | KeyWasDown : OnePress);
}

void DeliverHardwareButton(int number, bool wasDown)
{
    // The buttons belong to the shell unless the program holds the game input.
    if (number >= 1 && number <= HardwareButtonCount && device.gameInputOpen)
        DeliverKey(KeyHardwareButton1 + number - 1, wasDown);
}

void DeliverClose()
{
    if (TheWindow() != NoHandle)
        PostWindowMessage(TheWindow(), MessageClose, 0, 0);
}
