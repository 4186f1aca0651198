// The device itself: its state, opening and closing it with a host, and the run-time start-up
// that reads the command line and calls the program's entry function.
#include "platform/DeviceInternal.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Opening fills gaps in the caller's options, resolves the root to an absolute folder, then brings
// up trace, framebuffer, instance handle and host, each step relying on those before it. The
// outcome lives in the shared `device` and in `host`, the table chosen here for window or headless
// running. A failed open undoes what it started and returns false. Closing takes the same pieces
// down, and opening an already open device closes it first.
DeviceState device;
const HostOps* host = &headlessHost;

namespace {

InstanceHandle programInstance = NoHandle;

// Decodes UTF-8 by hand; a byte that starts no well-formed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const char* text)
{
    std::u16string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p;
        int more = c < 0x80             ? 0
                   : (c & 0xE0) == 0xC0 ? 1
                   : (c & 0xF0) == 0xE0 ? 2
                   : (c & 0xF8) == 0xF0 ? 3
                                        : -1;
        bool valid = more >= 0;
        uint32_t value = more == 0   ? c
                         : more == 1 ? (c & 0x1F)
                         : more == 2 ? (c & 0x0F)
                                     : (c & 0x07);
        for (int i = 1; valid && i <= more; i++) {
            // The terminating zero also fails this test, so a sequence cut short at the end never
            // reads past the string.
            if ((p[i] & 0xC0) != 0x80)
                valid = false;
            else
                value = value << 6 | (p[i] & 0x3F);
        }
        if (!valid) {
            out.push_back(u'\uFFFD');
            // Skips one byte only, so a valid character right after a broken lead byte is still
            // decoded.
            p++;
            continue;
        }
        p += more + 1;
        if (value >= 0x10000) {
            // U+1F600 leaves 0xF600 here, giving the pair 0xD83D, 0xDE00.
            value -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(value));
        }
    }
    return out;
}

std::string DefaultSettingsFile()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative or empty value is passed over in favour of HOME; with neither, the file lands in
    // the working directory.
    if (state && state[0] == '/')
        return std::string(state) + "/varnok-viewer/settings";
    const char* home = std::getenv("HOME");
    if (home && home[0])
        return std::string(home) + "/.local/state/varnok-viewer/settings";
    return "varnok-viewer-settings";
}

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
        // "/srv/a.jpg" gives "/srv"; "/a.jpg" has its slash at 0 and would give an empty string,
        // hence "/".
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    *folder = path;
    return true;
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

    if (!ResolveDeviceRoot(chosen.deviceRoot, &device.deviceRoot))
        return false;
    device.settingsFile = chosen.settingsFile ? chosen.settingsFile : DefaultSettingsFile();
    device.model = Utf8ToUtf16(chosen.model);
    device.gameInputOpen = false;
    // The stored options must point at the device's own strings, so this follows their last
    // assignment.
    chosen.deviceRoot = device.deviceRoot.c_str();
    chosen.settingsFile = device.settingsFile.c_str();
    device.options = chosen;

    host = chosen.headless ? &headlessHost : &windowHost;
    if (chosen.traceFile && !OpenTrace(chosen.traceFile))
        return false;
    if (!OpenDisplay(chosen.screenWidth, chosen.screenHeight)) {
        CloseTrace();
        return false;
    }
    programInstance = CreateHandle(HandleKind::Instance, &device);
    device.open = true;
    if (!host->open(&device.options)) {
        // The flag was already set while the host opened. CloseDevice would call close on a host
        // that never opened, so the steps are undone here instead.
        device.open = false;
        ReleaseHandle(programInstance, HandleKind::Instance);
        programInstance = NoHandle;
        CloseDisplay();
        CloseTrace();
        return false;
    }
    return true;
}

void CloseDevice()
{
    // Makes a second close, or one after a failed open, do nothing.
    if (!device.open)
        return;
    ResetTimers();
    ResetWindows();
    ResetMessages();
    ResetShell();
    host->close();
    device.open = false;
    device.gameInputOpen = false;
    ReleaseHandle(programInstance, HandleKind::Instance);
    programInstance = NoHandle;
    CloseDisplay();
    CloseTrace();
}

// NoHandle until an open gets as far as creating it, and again after a close.
InstanceHandle ProgramInstance()
{
    return programInstance;
}
