// The end of every thumbnail worker, for tests and benchmarks that close the device after a
// scan.
#pragma once

#include "platform/Internal.h"  // BackgroundThreadsRunning: the device's own count of threads

#include <chrono>
#include <thread>

// Every worker has ended, and so has the device's thread around it, which still reads the
// device state after the worker's last step: only then may the device close. The workers are
// the program's only threads of its own. The tests and the benchmarks wait so.
inline void WaitForAllThreads()
{
    constexpr auto LookAgain = std::chrono::microseconds(50);  // small beside any timed round
    while (BackgroundThreadsRunning() > 0)
        std::this_thread::sleep_for(LookAgain);
}
