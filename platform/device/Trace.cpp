// The trace (--trace FILE): one line per device call that draws nothing, stamped with the
// device clock, flushed at once so a run that ends abruptly keeps every line.
#include "platform/DeviceInternal.h"

#include <cstdarg>
#include <mutex>

namespace {

struct TraceState {
    std::mutex lock;
    FILE* file = nullptr;  // under lock; none without --trace
};
TraceState& trace = *new TraceState;  // never destroyed: threads may trace at the end

}  // namespace

bool OpenTrace(const char* path)
{
    std::lock_guard<std::mutex> guard(trace.lock);
    if (trace.file)
        fclose(trace.file);
    trace.file = fopen(path, "w");
    return trace.file != nullptr;
}

void CloseTrace()
{
    std::lock_guard<std::mutex> guard(trace.lock);
    if (trace.file)
        fclose(trace.file);
    trace.file = nullptr;
}

void TraceLine(const char* format, ...)
{
    std::lock_guard<std::mutex> guard(trace.lock);
    if (!trace.file)
        return;
    fprintf(trace.file, "%u ", device.open ? host->nowMs() : 0u);
    va_list arguments;
    va_start(arguments, format);
    vfprintf(trace.file, format, arguments);
    va_end(arguments);
    fputc('\n', trace.file);
    fflush(trace.file);
}
