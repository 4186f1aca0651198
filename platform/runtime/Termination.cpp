// Ending on a signal. SIGTERM and SIGINT are taken by a handler that only notes the signal and
// wakes a watcher thread through a pipe. From then on every decode gives up (DecodeStillWanted),
// and the watcher asks the message loop to quit, so the program ends as it does when its window
// closes: the settings store is never cut in the middle of a write. Should the user-interface
// thread not come back to its loop in time, the watcher waits for any store write to end, holds
// the store so that none starts, and ends the process itself. Either way the process ends by the
// signal that came, its default action restored. SIGPIPE is ignored: a write to a closed pipe,
// standard error among them, fails with EPIPE instead of ending the program.
#include "platform/Internal.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// How long the program has to end by itself before the watcher ends it.
constexpr auto GracePeriod = std::chrono::milliseconds(600);
constexpr int TerminatingSignals[] = {SIGTERM, SIGINT};

std::atomic<int> endSignal{0};
int wakePipe[2] = {-1, -1};

void OnTerminatingSignal(int signalNumber)
{
    int none = 0;
    endSignal.compare_exchange_strong(none, signalNumber);
    char byte = 1;
    ssize_t written = write(wakePipe[1], &byte, 1);
    (void)written;  // the pipe full: a signal is already noted
}

void Watch()
{
    char byte = 0;
    while (read(wakePipe[0], &byte, 1) != 1) {
    }
    PostEndRequest(128 + endSignal.load());
    std::this_thread::sleep_for(GracePeriod);
    HoldSettingsStoreForExit();
    fflush(stderr);
    EndBySignal();
}

}  // namespace

void InstallTermination()
{
    signal(SIGPIPE, SIG_IGN);
    if (wakePipe[0] >= 0 || pipe2(wakePipe, O_CLOEXEC) != 0)
        return;
    fcntl(wakePipe[1], F_SETFL, O_NONBLOCK);
    std::thread(Watch).detach();
    struct sigaction action = {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : TerminatingSignals)
        sigaction(signalNumber, &action, nullptr);
}

bool EndRequested()
{
    return endSignal.load(std::memory_order_relaxed) != 0;
}

void EndBySignal()
{
    int signalNumber = endSignal.load();
    if (signalNumber == 0)
        return;
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    _exit(128 + signalNumber);  // not reached: the signal's default action ends the process
}
