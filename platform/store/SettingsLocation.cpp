// Where the settings store is: the file named on the command line, or else the device root's
// own default store, the one file the store may make missing folders for.
#include "platform/Internal.h"

#include "platform/runtime/Utf8.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// The default store: one file per device root.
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

bool defaultStore = false;  // the file is the root's default store

}  // namespace

std::string PlaceSettingsFile(const char* given, const std::string& deviceRoot)
{
    defaultStore = !given;
    return given ? std::string(given) : DefaultSettingsFile(deviceRoot);
}

bool SettingsFolderOwned()
{
    return defaultStore;
}
