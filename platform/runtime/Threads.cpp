// Threads: real, detached POSIX threads, counted while they run so the headless host can wait
// for them; priorities are nice values of the one thread.
#include "platform/Internal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::atomic<int> runningThreads{0};

constexpr uint32_t StartSuspended = 4;

// Shared by the thread and its handle; the last of the two to let go frees it.
struct ThreadRecord {
    ThreadStart start;
    void* argument;
    std::mutex lock;
    std::condition_variable started;
    pid_t threadId;  // 0 until the thread runs
    int holders;
};

void LetGo(ThreadRecord* record)
{
    bool last;
    {
        std::lock_guard<std::mutex> hold(record->lock);
        last = --record->holders == 0;
    }
    if (last)
        delete record;
}

void* RunThread(void* argument)
{
    ThreadRecord* record = static_cast<ThreadRecord*>(argument);
    {
        std::lock_guard<std::mutex> hold(record->lock);
        record->threadId = gettid();
    }
    record->started.notify_all();
    record->start(record->argument);
    LetGo(record);
    // The host is read before the count drops: whoever waits for the count may then reopen
    // the device with another host.
    const HostOps* current = host;
    runningThreads--;
    if (current && current->wake)
        current->wake();
    return nullptr;
}

pid_t WaitForThreadId(ThreadRecord* record)
{
    std::unique_lock<std::mutex> hold(record->lock);
    record->started.wait(hold, [record] { return record->threadId != 0; });
    return record->threadId;
}

// Device priorities run from 0 (highest) to 7 (idle), 3 being normal: the nice value the
// program was started with (`nice -n 19 varnok-viewer` keeps every thread at 19), each step 5
// nice levels from it.
constexpr int NormalPriority = 3;
constexpr int NiceLevelsAStep = 5;
constexpr int HighestNice = -20;
constexpr int LowestNice = 19;

int NiceOfPriority(int priority)
{
    errno = 0;
    int started = getpriority(PRIO_PROCESS, id_t(getpid()));  // the main thread's
    if (started == -1 && errno != 0)
        started = 0;
    int nice = started + (priority - NormalPriority) * NiceLevelsAStep;
    return nice < HighestNice ? HighestNice : nice > LowestNice ? LowestNice : nice;
}

}  // namespace

ThreadHandle StartThread(void* security, size_t stackSize, ThreadStart start, void* argument,
                         uint32_t flags, uint32_t* threadIdentifier)
{
    if (!start || (flags & StartSuspended))
        return NoHandle;
    ThreadRecord* record = new (std::nothrow) ThreadRecord{};
    if (!record)
        return NoHandle;
    record->start = start;
    record->argument = argument;
    record->holders = 2;
    ThreadHandle handle = CreateHandle(HandleKind::Thread, record);
    if (!handle) {
        delete record;
        return NoHandle;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0)
        pthread_attr_setstacksize(&attributes, stackSize < size_t(PTHREAD_STACK_MIN)
                                                   ? size_t(PTHREAD_STACK_MIN)
                                                   : stackSize);
    runningThreads++;
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, RunThread, record);
    pthread_attr_destroy(&attributes);
    if (failed) {
        runningThreads--;
        ReleaseHandle(handle, HandleKind::Thread);
        delete record;
        return NoHandle;
    }
    // Only a caller who asks for the identifier waits for the thread to run: starting a worker
    // never holds up the user-interface thread, however busy the machine is.
    if (threadIdentifier)
        *threadIdentifier = uint32_t(WaitForThreadId(record));
    return handle;
}

// Only the lowest levels can be reached without privileges; a refused change is reported as
// false and leaves the thread as it was.
bool SetThreadPriorityOf(ThreadHandle thread, int priority)
{
    if (priority < 0 || priority > 7)
        return false;
    pid_t threadId;
    if (thread == CurrentThreadPseudoHandle) {
        threadId = gettid();
    } else {
        ThreadRecord* record = static_cast<ThreadRecord*>(LookUpHandle(thread, HandleKind::Thread));
        if (!record)
            return false;
        threadId = WaitForThreadId(record);
    }
    return setpriority(PRIO_PROCESS, id_t(threadId), NiceOfPriority(priority)) == 0;
}

bool CloseThreadHandle(ThreadHandle thread)
{
    ThreadRecord* record = static_cast<ThreadRecord*>(ReleaseHandle(thread, HandleKind::Thread));
    if (!record)
        return false;
    LetGo(record);
    return true;
}

int BackgroundThreadsRunning()
{
    return runningThreads.load();
}
