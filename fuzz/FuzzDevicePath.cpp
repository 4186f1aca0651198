// Device paths and names to host paths and names, on arbitrary input read three ways: as a
// host name's bytes, as UTF-8 device text (invalid bytes as escape code units), and as raw
// UTF-16 code units.
//
// What must hold: a path with an empty, "." or ".." name, or a "/" in a name, is refused, and a
// refused path leaves the caller's host path untouched; an accepted path maps under the device
// root, name by name, with no "/../" or "/./" in it, and its names below the root (what is
// opened beneath the root's descriptor) are that same path; names round-trip exactly both ways.
#include "fuzz/FuzzSupport.h"
#include "platform/Internal.h"

#include <string>

namespace {

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// True when a host name could name a file in a folder.
bool IsHostName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A device name that the text of any path refuses whatever its characters.
bool IsForbiddenName(const std::u16string& name)
{
    return name.empty() || name == u"." || name == u".." || name.find(u'/') != std::u16string::npos;
}

void CheckName(const std::u16string& name)
{
    std::string host;
    if (!DeviceNameToHost(name, &host))
        return;
    Require(!IsForbiddenName(name), "a forbidden device name maps");
    Require(IsHostName(host), "a device name maps to no host name");
    Require(HostNameToDevice(host) == name, "a device name does not round-trip");
}

void CheckHostName(const std::string& name)
{
    std::u16string deviceName = HostNameToDevice(name);
    Require(deviceName.find(u'\\') == std::u16string::npos, "a device name holds a backslash");
    std::string back;
    bool mapped = DeviceNameToHost(deviceName, &back);
    if (IsHostName(name)) {
        Require(mapped, "a host name does not map back");
        Require(back == name, "a host name does not round-trip");
    } else {
        Require(!mapped || back == name, "a host name maps back to another");
    }
}

void CheckPath(const std::u16string& path)
{
    const std::string& root = OpenFuzzDevice();
    const std::string untouched = "<untouched>";
    std::string host = untouched;
    bool mapped = DevicePathToHost(path.c_str(), &host);

    // The path's own verdict, name by name: each name alone must map.
    bool expected = path.empty() || path[0] == u'\\';
    std::string built = root;
    if (!path.empty() && expected) {
        size_t start = 1;
        for (;;) {
            size_t end = path.find(u'\\', start);
            std::u16string name =
                path.substr(start, end == std::u16string::npos ? end : end - start);
            std::string hostName;
            if (IsForbiddenName(name) || !DeviceNameToHost(name, &hostName)) {
                expected = false;
                break;
            }
            built += "/" + hostName;
            if (end == std::u16string::npos)
                break;
            start = end + 1;
        }
    }
    if (!expected) {
        Require(!mapped, "a refused path maps");
    }
    // The names opened beneath the root's descriptor are the same path below the root.
    std::string names = untouched;
    bool named = DevicePathToNames(path.c_str(), &names);
    Require(named == mapped, "names and host path disagree on a path");
    if (named)
        Require(host == (names.empty() ? root : root + "/" + names),
                "the names are not the host path below the root");
    if (!mapped) {
        Require(host == untouched, "a refused path changed the host path");
        return;
    }
    Require(host == built, "an accepted path maps to another host path than its names");
    Require(host.compare(0, root.size(), root) == 0 &&
                (host.size() == root.size() || host[root.size()] == '/'),
            "an accepted path leaves the device root");
    std::string tail = host.substr(root.size()) + "/";
    Require(!Contains(tail, "/../") && !Contains(tail, "/./") && !Contains(tail, "//"),
            "an accepted path holds a step out or an empty name");
    Require(host.find('\0') == std::string::npos, "an accepted path holds a NUL");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OpenFuzzDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckHostName(bytes);

    // As device text: a path up to its first NUL, the backslash kept as the separator.
    std::u16string text = HostNameToDevice(bytes.substr(0, bytes.find('\0')));
    for (char16_t& unit : text) {
        if (unit == 0xDC5C)
            unit = u'\\';
    }
    CheckPath(text);

    // As UTF-16 code units, up to the first zero unit.
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    CheckPath(units);
    for (size_t start = 0; start <= units.size();) {
        size_t end = units.find(u'\\', start);
        CheckName(units.substr(start, end == std::u16string::npos ? end : end - start));
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    return 0;
}
