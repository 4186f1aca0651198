// The file the device was started on: a device root given as a file names the picture to show.
#include "platform/DeviceInternal.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

std::u16string StartFileOf(const char* deviceRoot)
{
    // Resolved the way the root itself is, so the name is the one its folder lists.
    char resolved[PATH_MAX];
    struct stat info;
    if (!deviceRoot || !realpath(deviceRoot, resolved) || stat(resolved, &info) != 0 ||
        S_ISDIR(info.st_mode))
        return u"";
    std::string path = resolved;
    return u"\\" + HostNameToDevice(path.substr(path.rfind('/') + 1));
}

int GetStartFile(WideChar* buffer, int bufferLength)
{
    int length = static_cast<int>(device.startFile.size());
    if (!device.open || length == 0 || !buffer || length >= bufferLength)
        return 0;
    device.startFile.copy(buffer, device.startFile.size());
    buffer[length] = 0;
    return length;
}

void ReportStartFileNotShown(const char* reason)
{
    if (device.open && !device.startFile.empty() && reason)
        fprintf(stderr, "varnok-viewer: %s: %s\n", QuotedForMessage(device.startFileGiven).c_str(),
                reason);
}
