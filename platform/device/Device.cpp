// The device itself: its state, opening and closing it with a host, and the run-time start-up
// that reads the command line and calls the program's entry function.
#include "platform/DeviceInternal.h"

#include "platform/runtime/Utf8.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

DeviceState device;
const HostOps* host = &headlessHost;

namespace {

// [SECTION] The default store: one file per device root

constexpr size_t ReadableRootLength = 96;  // bytes of the root's path kept in a store's name
constexpr uint64_t HashBasis = 14695981039346656037ull;  // FNV-1a, 64 bits
constexpr uint64_t HashPrime = 1099511628211ull;
constexpr uint32_t FirstPrintableAbove127 = 0xA0;

// The root's path as part of a file name a person can read: its folders joined by '-',
// letters, digits and "-_.+,@" as they are, UTF-8 letters above U+009F too, anything else '_';
// the end of the path when it is long (the end tells roots apart best); never hidden.
std::string ReadableRootName(const std::string& root)
{
    std::string name;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(root.data());
    size_t i = !root.empty() && root[0] == '/' ? 1 : 0;
    while (i < root.size()) {
        uint32_t codePoint = 0;
        size_t length = DecodeUtf8(bytes + i, root.size() - i, &codePoint);
        char c = root[i];
        if (length > 1 && codePoint >= FirstPrintableAbove127)
            name.append(root, i, length);
        else if (c == '/')
            name.push_back('-');
        else if (length == 1 &&
                 (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_.+,@", c)))
            name.push_back(c);
        else
            name.push_back('_');
        i += length ? length : 1;
    }
    if (name.size() > ReadableRootLength) {
        size_t start = name.size() - ReadableRootLength;
        while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80)
            start++;  // not inside a character
        name.erase(0, start);
    }
    if (name.empty())
        name = "root";  // the root is "/"
    if (name[0] == '.')
        name[0] = '_';
    return name;
}

// $XDG_STATE_HOME/varnok-viewer/NAME.HASH.settings: NAME the root readable, HASH eight hex
// digits of its whole path, so roots whose readable names meet keep stores of their own.
std::string DefaultSettingsFile(const std::string& root)
{
    uint64_t hash = HashBasis;
    for (unsigned char byte : root)
        hash = (hash ^ byte) * HashPrime;
    char hashText[16];
    std::snprintf(hashText, sizeof hashText, "%08x", static_cast<uint32_t>(hash ^ hash >> 32));
    std::string name = ReadableRootName(root) + "." + hashText + ".settings";
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/varnok-viewer/" + name;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/varnok-viewer/" + name;
    // No usable HOME: the user's home folder from the account database, else no store at all
    // (the program remembers nothing), never a file in whatever the current folder is.
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return std::string(found->pw_dir) + "/.local/state/varnok-viewer/" + name;
    return std::string();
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
    device.settingsFolderOwned = !chosen.settingsFile;
    device.settingsFile =
        chosen.settingsFile ? chosen.settingsFile : DefaultSettingsFile(device.deviceRoot);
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
