// The device itself: its state, opening and closing it with a host, and the run-time start-up
// that reads the command line and calls the program's entry function.
#include "platform/DeviceInternal.h"

#include "platform/runtime/Utf8.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

DeviceState device;
const HostOps* host = &headlessHost;

namespace {

// The absolute folder for a device root; a file stands for the folder that holds it.
bool ResolveDeviceRoot(const char* given, std::string* folder)
{
    char resolved[PATH_MAX];
    if (!realpath(given, resolved))
        return false;
    struct stat info;
    if (stat(resolved, &info) != 0)
        return false;
    std::string path = resolved;
    if (!S_ISDIR(info.st_mode)) {
        size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    *folder = path;
    return true;
}

// Undoes the last steps of opening, in reverse: the instance, the display, the trace, the root.
void CloseOpenedServices()
{
    ReleaseHandle(device.instance, HandleKind::Instance);
    device.instance = NoHandle;
    CloseDisplay();
    CloseTrace();
    CloseRootFolder();
}

}  // namespace

bool OpenDevice(const DeviceOptions* options)
{
    if (device.open)
        CloseDevice();
    DeviceOptions chosen = options ? *options : DeviceOptions{};
    if (!chosen.deviceRoot)
        chosen.deviceRoot = ".";
    if (!chosen.model)
        chosen.model = "Linux host";
    if (!chosen.shotsFolder)
        chosen.shotsFolder = ".";
    if (chosen.screenWidth <= 0)
        chosen.screenWidth = 240;
    if (chosen.screenHeight <= 0)
        chosen.screenHeight = 320;
    if (chosen.scale < 0)
        chosen.scale = 0;

    if (!ResolveDeviceRoot(chosen.deviceRoot, &device.deviceRoot) || !OpenRootFolder())
        return false;
    device.startFile = StartFileOf(chosen.deviceRoot);
    device.startFileGiven = device.startFile.empty() ? "" : chosen.deviceRoot;
    device.settingsFile = PlaceSettingsFile(chosen.settingsFile, device.deviceRoot);
    device.model = Utf8ToUtf16(chosen.model);
    device.gameInputOpen = false;
    chosen.deviceRoot = device.deviceRoot.c_str();
    chosen.settingsFile = device.settingsFile.c_str();
    device.options = chosen;

    host = chosen.headless ? &headlessHost : &windowHost;
    if (chosen.traceFile && !OpenTrace(chosen.traceFile)) {
        CloseRootFolder();
        return false;
    }
    if (!OpenDisplay(chosen.screenWidth, chosen.screenHeight)) {
        CloseTrace();
        CloseRootFolder();
        return false;
    }
    device.instance = CreateHandle(HandleKind::Instance, &device);
    device.open = true;
    if (!host->open(&device.options)) {
        device.open = false;
        CloseOpenedServices();
        return false;
    }
    return true;
}

int64_t GetThumbnailFileLimit()
{
    int64_t limit = device.options.thumbnailLimit;
    if (limit == 0)
        return DeviceThumbnailFileLimit;
    return limit < 0 ? 0 : limit;
}

void CloseDevice()
{
    if (!device.open)
        return;
    ResetTimers();
    ResetWindows();
    ResetMessages();
    ResetShell();
    host->close();
    device.open = false;
    device.gameInputOpen = false;
    CloseOpenedServices();
}

InstanceHandle ProgramInstance()
{
    return device.instance;
}
