// The trace (--trace FILE): one line per device call that draws nothing, stamped with the
// device clock, flushed at once so a run that ends abruptly keeps every line.
#include "platform/DeviceInternal.h"

#include <cstdarg>
#include <mutex>

namespace {

std::mutex& traceLock = *new std::mutex;  // never destroyed: threads may trace at the end
FILE* traceFile = nullptr;

}  // namespace

bool OpenTrace(const char* path)
{
    std::lock_guard<std::mutex> guard(traceLock);
    if (traceFile)
        fclose(traceFile);
    traceFile = fopen(path, "w");
    return traceFile != nullptr;
}

void CloseTrace()
{
    std::lock_guard<std::mutex> guard(traceLock);
    if (traceFile)
        fclose(traceFile);
    traceFile = nullptr;
}

void TraceLine(const char* format, ...)
{
    std::lock_guard<std::mutex> guard(traceLock);
    if (!traceFile)
        return;
    fprintf(traceFile, "%u ", device.open ? host->nowMs() : 0u);
    va_list arguments;
    va_start(arguments, format);
    vfprintf(traceFile, format, arguments);
    va_end(arguments);
    fputc('\n', traceFile);
    fflush(traceFile);
}
