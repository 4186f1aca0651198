// Device paths and names to host paths and names.
//
// A device path is "" (the root) or a backslash before each name: "\A\B" is ROOT/A/B. Every name
// must be a real name: an empty, "." or ".." component, or a "/" or NUL in a name, refuses the
// whole path, so nothing reaches outside the device root by the path's text. (Links inside the
// root are the file system's business: RootFolder.cpp follows them beneath the root's
// descriptor and refuses those that lead out.)
//
// Names are UTF-16 on the device and bytes on the host. Valid UTF-8 converts both ways. Every
// other byte becomes one escape code unit, 0xDC00 + byte, a lone low surrogate that valid UTF-16
// text never holds, and turns back into the same byte; so every host name lists and opens. The
// backslash byte is escaped the same way (0xDC5C): on the device it would split the name.
#include "platform/Internal.h"
#include "platform/runtime/Utf8.h"

#include <climits>
#include <cstring>

namespace {

constexpr char16_t EscapeBase = 0xDC00;
// The longest host path handed to the file system, terminator included.
constexpr size_t MaxHostPath = PATH_MAX;

}  // namespace

size_t HostNameToDeviceUnits(const char* name, size_t size, char16_t* out)
{
    const unsigned char* text = reinterpret_cast<const unsigned char*>(name);
    size_t units = 0;
    size_t i = 0;
    while (i < size) {
        unsigned char byte = text[i];
        if (byte < 0x80 && byte != '\\') {  // most names are ASCII
            out[units++] = byte;
            i++;
            continue;
        }
        uint32_t codePoint = 0;
        size_t length = DecodeUtf8(text + i, size - i, &codePoint);
        if (length == 0 || codePoint == '\\') {
            out[units++] = static_cast<char16_t>(EscapeBase + byte);
            i++;
        } else {
            units += PutUtf16(codePoint, out + units);
            i += length;
        }
    }
    return units;
}

std::u16string HostNameToDevice(const std::string& name)
{
    std::u16string out(name.size(), u'\0');
    out.resize(HostNameToDeviceUnits(name.data(), name.size(), out.data()));
    return out;
}

bool DeviceNameToHost(const std::u16string& name, std::string* hostName)
{
    hostName->clear();
    if (name.empty() || name == u"." || name == u"..")
        return false;
    bool escaped = false;
    size_t size = name.size();
    for (size_t i = 0; i < size; i++) {
        char16_t unit = name[i];
        if (unit == 0 || unit == u'/' || unit == u'\\')
            return false;
        if (uint32_t codePoint = SurrogatePairAt(name, i)) {
            AppendUtf8(codePoint, hostName);
            i++;
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDCFF) {
            // An escaped byte: only those that cannot stand as UTF-8 on their own.
            unsigned byte = unit - EscapeBase;
            if (byte < 0x80 && byte != '\\')
                return false;
            hostName->push_back(static_cast<char>(byte));
            escaped = true;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            return false;  // a lone surrogate that is no escape
        AppendUtf8(unit, hostName);
    }
    // Escaped bytes that together read as UTF-8 are another spelling of a name the host lists
    // differently: refused, so that every host name has one device name and back.
    if (escaped && HostNameToDevice(*hostName) != name) {
        hostName->clear();
        return false;
    }
    return true;
}

bool DevicePathToNames(const WideChar* devicePath, std::string* names)
{
    if (!devicePath || !names)
        return false;
    if (devicePath[0] == 0) {
        names->clear();
        return true;
    }
    if (devicePath[0] != u'\\')
        return false;
    // Room for the root's folder too: the whole host path stays within the host's limit.
    const std::string& root = device.deviceRoot;
    size_t rootSize = root.empty() || root == "/" ? 1 : root.size() + 1;
    std::string path;
    std::u16string component;
    std::string hostName;
    const WideChar* start = devicePath + 1;
    for (;;) {
        const WideChar* end = start;
        while (*end && *end != u'\\')
            end++;
        component.assign(start, static_cast<size_t>(end - start));
        if (!DeviceNameToHost(component, &hostName))
            return false;
        if (!path.empty())
            path.push_back('/');
        path += hostName;
        if (rootSize + path.size() >= MaxHostPath)
            return false;
        if (*end == 0)
            break;
        start = end + 1;
    }
    *names = std::move(path);
    return true;
}

bool DevicePathToHost(const WideChar* devicePath, std::string* hostPath)
{
    std::string names;
    if (!hostPath || !DevicePathToNames(devicePath, &names))
        return false;
    std::string path = device.deviceRoot.empty() ? "/" : device.deviceRoot;
    if (!names.empty()) {
        if (path.back() != '/')
            path.push_back('/');
        path += names;
    }
    *hostPath = std::move(path);
    return true;
}
