// The settings store: keys of named, typed values, kept in one human-readable text file
// (device.settingsFile).
//
// The file, UTF-8, one item a line:
//
//     # comment (blank lines and lines starting with '#' or ';' are ignored)
//     [HKLM\Software\Varnok\Viewer]
//     "Dir" = string:"\\My Documents"
//     "Raw" = hex(3):00,1f,ff
//
// - A section line names a key: its root (HKCR, HKCU, HKLM or HKU, for 0x80000000 to 0x80000003)
//   and its path, exactly as created, between '[' and the last ']'. Key names are printable text
//   with no backslash. A key exists when it has a section or lies on the path of one.
// - A value line belongs to the section above it: the value's name in quotes, '=', and its
//   data. `string:"TEXT"` is a value of type 1 whose data is UTF-16 text with one terminator at
//   its end; `hex(TYPE):HH,HH,...` is any type (decimal) with its data bytes, possibly none.
//   Quoted text escapes \\ \" \n \r \t, and \uXXXX for one UTF-16 code unit (control
//   characters, lone surrogates); everything else is written as UTF-8. So names, types and
//   data bytes round-trip exactly.
// - Key paths and value names match without regard to the case of ASCII letters.
//
// Reading: a file that is missing or cannot be read holds no keys; a line that does not parse
// (or a value line before any section) is skipped and the rest kept. Every operation reads the
// file afresh, so the file is the only truth.
// Writing: the whole file is written to a new temporary file beside it, flushed to the disk,
// and renamed over the old one (then the folder is flushed), so a crash leaves the old file or
// the new one, never a torn one; the folder is made when missing. Skipped lines and comments
// are not written back. A write that fails leaves the old file as it was and returns an error:
// SettingsDiskFull (112) when the disk is full, SettingsCannotWrite (1013) otherwise.
#include "platform/Internal.h"
#include "platform/TestHooks.h"
#include "platform/Utf8.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t SettingsInvalidParameter = 87;
constexpr int32_t SettingsDiskFull = 112;
constexpr int32_t SettingsBadPath = 161;
constexpr int32_t SettingsInvalidHandle = 6;
constexpr int32_t SettingsCannotWrite = 1013;
constexpr uint32_t CreatedNewKey = 1;
constexpr uint32_t OpenedExistingKey = 2;
constexpr size_t LargestFile = 16u << 20;  // a larger file is not ours: read as empty

struct RootName {
    KeyHandle root;
    const char16_t* name;
};
constexpr RootName Roots[] = {
    {0x80000000u, u"HKCR"},
    {0x80000001u, u"HKCU"},
    {LocalMachineRoot, u"HKLM"},
    {0x80000003u, u"HKU"},
};

struct Value {
    std::u16string name;
    uint32_t type;
    std::string data;
};

struct Key {
    std::u16string path;  // root name, then "\" and each name
    std::vector<Value> values;
};

struct Store {
    std::vector<Key> keys;  // in the order of the file
};

// An open key: the path it names. The key itself lives in the file.
struct OpenKey {
    std::u16string path;
};

std::mutex storeLock;  // one read-change-write at a time

#ifdef VARNOK_TEST_HOOKS
// Test hooks: a write fails (disk full) or the process ends once this many bytes went out.
int failWritesAfter = -1;
int endProcessAfter = -1;
#endif

// [SECTION] Text helpers

char16_t Fold(char16_t unit)
{
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
}

bool SameNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    }
    return true;
}

// True when `path` is `ancestor` or lies below it.
bool IsAtOrBelow(const std::u16string& path, const std::u16string& ancestor)
{
    if (path.size() < ancestor.size())
        return false;
    if (!SameNoCase(path.substr(0, ancestor.size()), ancestor))
        return false;
    return path.size() == ancestor.size() || path[ancestor.size()] == u'\\';
}

// Strict UTF-8 to UTF-16; false on any malformed sequence.
bool Utf8ToUtf16(const std::string& text, std::u16string* out)
{
    out->clear();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t codePoint = 0;
        size_t length = DecodeUtf8(bytes + i, text.size() - i, &codePoint);
        if (length == 0)
            return false;
        AppendUtf16(codePoint, out);
        i += length;
    }
    return true;
}

const char HexDigits[] = "0123456789abcdef";

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Quoted text: printable UTF-8, with escapes for what is not.
void AppendQuoted(const std::u16string& text, std::string* out)
{
    out->push_back('"');
    for (size_t i = 0; i < text.size(); i++) {
        char16_t unit = text[i];
        if (unit == u'\\' || unit == u'"') {
            out->push_back('\\');
            out->push_back(static_cast<char>(unit));
        } else if (unit == u'\n') {
            *out += "\\n";
        } else if (unit == u'\r') {
            *out += "\\r";
        } else if (unit == u'\t') {
            *out += "\\t";
        } else if (uint32_t codePoint = SurrogatePairAt(text, i)) {
            AppendUtf8(codePoint, out);
            i++;
        } else if (unit < 0x20 || unit == 0x7F || (unit >= 0xD800 && unit <= 0xDFFF)) {
            *out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out->push_back(HexDigits[unit >> shift & 0xF]);
        } else {
            AppendUtf8(unit, out);
        }
    }
    out->push_back('"');
}

// Reads quoted text at `*at`; moves past the closing quote. False when it is not well formed.
bool ParseQuoted(const std::string& line, size_t* at, std::u16string* text)
{
    size_t i = *at;
    if (i >= line.size() || line[i] != '"')
        return false;
    i++;
    text->clear();
    std::string plain;  // UTF-8 run not yet converted
    std::u16string converted;
    auto flush = [&]() {
        if (plain.empty())
            return true;
        if (!Utf8ToUtf16(plain, &converted))
            return false;
        *text += converted;
        plain.clear();
        return true;
    };
    while (i < line.size() && line[i] != '"') {
        char c = line[i];
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            plain.push_back(c);
            i++;
            continue;
        }
        if (!flush() || i + 1 >= line.size())
            return false;
        char escape = line[i + 1];
        i += 2;
        switch (escape) {
        case '\\':
            text->push_back(u'\\');
            break;
        case '"':
            text->push_back(u'"');
            break;
        case 'n':
            text->push_back(u'\n');
            break;
        case 'r':
            text->push_back(u'\r');
            break;
        case 't':
            text->push_back(u'\t');
            break;
        case 'u': {
            if (i + 4 > line.size())
                return false;
            uint32_t unit = 0;
            for (int k = 0; k < 4; k++) {
                int digit = HexValue(line[i + k]);
                if (digit < 0)
                    return false;
                unit = unit << 4 | static_cast<uint32_t>(digit);
            }
            text->push_back(static_cast<char16_t>(unit));
            i += 4;
            break;
        }
        default:
            return false;
        }
    }
    if (i >= line.size() || !flush())
        return false;
    *at = i + 1;
    return true;
}

void SkipSpaces(const std::string& line, size_t* at)
{
    while (*at < line.size() && (line[*at] == ' ' || line[*at] == '\t'))
        (*at)++;
}

// [SECTION] Key paths

// A name inside a key path: not empty, printable, no backslash, no lone surrogate.
bool IsKeyName(const std::u16string& name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); i++) {
        char16_t unit = name[i];
        if (unit < 0x20 || unit == 0x7F || unit == u'\\')
            return false;
        if (SurrogatePairAt(name, i)) {
            i++;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            return false;
    }
    return true;
}

// Root name and "\"-separated names: a well-formed key path of the file.
bool IsKeyPath(const std::u16string& path)
{
    size_t separator = path.find(u'\\');
    std::u16string rootName = path.substr(0, separator);
    bool knownRoot = false;
    for (const RootName& root : Roots)
        knownRoot = knownRoot || rootName == root.name;
    if (!knownRoot)
        return false;
    while (separator != std::u16string::npos) {
        size_t next = path.find(u'\\', separator + 1);
        size_t end = next == std::u16string::npos ? path.size() : next;
        if (!IsKeyName(path.substr(separator + 1, end - separator - 1)))
            return false;
        separator = next;
    }
    return true;
}

// The full path of `relative` below the root or open key `base`. 0 or an error code.
int32_t FullKeyPath(KeyHandle base, const WideChar* relative, std::u16string* path)
{
    path->clear();
    for (const RootName& root : Roots) {
        if (base == root.root)
            *path = root.name;
    }
    if (path->empty()) {
        OpenKey* open = static_cast<OpenKey*>(LookUpHandle(base, HandleKind::Key));
        if (!open)
            return SettingsInvalidHandle;
        *path = open->path;
    }
    if (relative && relative[0]) {
        *path += u'\\';
        *path += relative;
    }
    return IsKeyPath(*path) ? SettingsSuccess : SettingsBadPath;
}

// [SECTION] Reading the file

bool ParseValueLine(const std::string& line, Value* value)
{
    size_t at = 0;
    SkipSpaces(line, &at);
    if (!ParseQuoted(line, &at, &value->name))
        return false;
    SkipSpaces(line, &at);
    if (at >= line.size() || line[at] != '=')
        return false;
    at++;
    SkipSpaces(line, &at);
    std::string rest = line.substr(at);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();

    if (rest.compare(0, 7, "string:") == 0) {
        size_t textAt = 7;
        std::u16string text;
        if (!ParseQuoted(rest, &textAt, &text) || textAt != rest.size())
            return false;
        if (text.find(u'\0') != std::u16string::npos)
            return false;
        value->type = SettingsTypeString;
        value->data.assign(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
        return true;
    }
    if (rest.compare(0, 4, "hex(") != 0)
        return false;
    size_t close = rest.find("):", 4);
    if (close == std::string::npos || close == 4 || close > 14)
        return false;
    uint64_t type = 0;
    for (size_t i = 4; i < close; i++) {
        if (rest[i] < '0' || rest[i] > '9')
            return false;
        type = type * 10 + static_cast<uint64_t>(rest[i] - '0');
    }
    if (type > 0xFFFFFFFFu)
        return false;
    value->type = static_cast<uint32_t>(type);
    value->data.clear();
    size_t i = close + 2;
    while (i < rest.size()) {
        if (i + 2 > rest.size())
            return false;
        int high = HexValue(rest[i]);
        int low = HexValue(rest[i + 1]);
        if (high < 0 || low < 0)
            return false;
        value->data.push_back(static_cast<char>(high << 4 | low));
        i += 2;
        if (i < rest.size()) {
            if (rest[i] != ',' || i + 1 == rest.size())
                return false;
            i++;
        }
    }
    return true;
}

Key* FindKey(Store* store, const std::u16string& path)
{
    for (Key& key : store->keys) {
        if (SameNoCase(key.path, path))
            return &key;
    }
    return nullptr;
}

bool KeyExists(const Store& store, const std::u16string& path)
{
    if (path.find(u'\\') == std::u16string::npos)
        return true;  // a root
    for (const Key& key : store.keys) {
        if (IsAtOrBelow(key.path, path))
            return true;
    }
    return false;
}

void SetValue(Key* key, const Value& value)
{
    for (Value& existing : key->values) {
        if (SameNoCase(existing.name, value.name)) {
            existing.type = value.type;
            existing.data = value.data;
            return;
        }
    }
    key->values.push_back(value);
}

void ParseStore(const std::string& text, Store* store)
{
    Key* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        size_t first = 0;
        SkipSpaces(line, &first);
        if (first == line.size() || line[first] == '#' || line[first] == ';')
            continue;
        if (line[first] == '[') {
            current = nullptr;
            std::u16string path;
            if (line.back() != ']' || line.size() - first < 3 ||
                !Utf8ToUtf16(line.substr(first + 1, line.size() - first - 2), &path) ||
                !IsKeyPath(path))
                continue;  // the values below it are skipped with it
            current = FindKey(store, path);
            if (!current) {
                store->keys.push_back(Key{path, {}});
                current = &store->keys.back();
            }
            continue;
        }
        Value value;
        if (current && ParseValueLine(line, &value))
            SetValue(current, value);
    }
}

void ReadStore(Store* store)
{
    store->keys.clear();
    if (device.settingsFile.empty())
        return;
    int descriptor = open(device.settingsFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return;
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > LargestFile) {
        close(descriptor);
        return;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            text.clear();  // unreadable: no keys at all
            break;
        }
        if (got == 0 || text.size() + static_cast<size_t>(got) > LargestFile)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(descriptor);
    ParseStore(text, store);
}

// [SECTION] Writing the file

std::string FormatStore(const Store& store)
{
    std::string text = "# Varnok Viewer settings. Written by the program: one [key] a section, "
                       "one \"value\" a line.\n";
    for (const Key& key : store.keys) {
        text += "\n[";
        for (size_t i = 0; i < key.path.size(); i++) {
            if (uint32_t codePoint = SurrogatePairAt(key.path, i)) {
                AppendUtf8(codePoint, &text);
                i++;
            } else {
                AppendUtf8(key.path[i], &text);
            }
        }
        text += "]\n";
        for (const Value& value : key.values) {
            AppendQuoted(value.name, &text);
            text += " = ";
            const std::string& data = value.data;
            size_t units = data.size() / 2;
            std::u16string textData(units, u'\0');
            if (units)
                std::memcpy(&textData[0], data.data(), units * 2);
            bool cleanString = value.type == SettingsTypeString && data.size() % 2 == 0 &&
                               units >= 1 && textData.back() == 0 &&
                               textData.find(u'\0') == units - 1;
            if (cleanString) {
                textData.pop_back();
                text += "string:";
                AppendQuoted(textData, &text);
            } else {
                text += "hex(" + std::to_string(value.type) + "):";
                for (size_t i = 0; i < data.size(); i++) {
                    if (i)
                        text.push_back(',');
                    unsigned char byte = static_cast<unsigned char>(data[i]);
                    text.push_back(HexDigits[byte >> 4]);
                    text.push_back(HexDigits[byte & 0xF]);
                }
            }
            text.push_back('\n');
        }
    }
    return text;
}

// mkdir -p: every missing folder on the way, private to the user.
bool MakeFolders(const std::string& folder)
{
    struct stat info;
    if (stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes all of `text`, the way a full disk or a killed process would stop it in the tests.
bool WriteAll(int descriptor, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        size_t chunk = text.size() - done;
#ifdef VARNOK_TEST_HOOKS
        if (failWritesAfter >= 0 || endProcessAfter >= 0) {
            int limit = failWritesAfter >= 0 ? failWritesAfter : endProcessAfter;
            size_t room = done < static_cast<size_t>(limit) ? static_cast<size_t>(limit) - done : 0;
            if (room == 0) {
                if (failWritesAfter < 0)
                    _exit(3);  // killed half-way: the temporary file stays behind, torn
                errno = ENOSPC;
                return false;
            }
            if (chunk > room)
                chunk = room;
        }
#endif
        ssize_t wrote = write(descriptor, text.data() + done, chunk);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

int32_t WriteStore(const Store& store)
{
    const std::string& path = device.settingsFile;
    if (path.empty())
        return SettingsCannotWrite;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    if (!MakeFolders(folder))
        return SettingsCannotWrite;

    std::string temporary = path + ".XXXXXX";
    int descriptor = mkostemp(&temporary[0], O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOSPC ? SettingsDiskFull : SettingsCannotWrite;
    std::string text = FormatStore(store);
    bool done = WriteAll(descriptor, text) && fsync(descriptor) == 0;
    int error = errno;
    if (close(descriptor) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && rename(temporary.c_str(), path.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        unlink(temporary.c_str());
        return error == ENOSPC || error == EDQUOT ? SettingsDiskFull : SettingsCannotWrite;
    }
    int folderDescriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        fsync(folderDescriptor);  // the rename itself reaches the disk
        close(folderDescriptor);
    }
    return SettingsSuccess;
}

KeyHandle MakeKeyHandle(const std::u16string& path)
{
    OpenKey* open = new (std::nothrow) OpenKey{path};
    if (!open)
        return NoHandle;
    Handle handle = CreateHandle(HandleKind::Key, open);
    if (handle == NoHandle)
        delete open;
    return handle;
}

}  // namespace

#ifdef VARNOK_TEST_HOOKS
void FailSettingsWritesAfter(int bytes)
{
    std::lock_guard<std::mutex> hold(storeLock);
    failWritesAfter = bytes;
}

void EndProcessInSettingsWriteAfter(int bytes)
{
    std::lock_guard<std::mutex> hold(storeLock);
    endProcessAfter = bytes;
}
#endif

int ReformatSettingsText(const std::string& text, std::string* formatted)
{
    Store store;
    ParseStore(text, &store);
    *formatted = FormatStore(store);
    return static_cast<int>(store.keys.size());
}

int32_t OpenSettingsKey(KeyHandle root, const WideChar* path, uint32_t options, uint32_t access,
                        KeyHandle* key)
{
    if (!key)
        return SettingsInvalidParameter;
    *key = NoHandle;
    std::u16string fullPath;
    int32_t result = FullKeyPath(root, path, &fullPath);
    if (result != SettingsSuccess)
        return result;
    std::lock_guard<std::mutex> hold(storeLock);
    Store store;
    ReadStore(&store);
    if (!KeyExists(store, fullPath))
        return SettingsNotFound;
    *key = MakeKeyHandle(fullPath);
    return *key ? SettingsSuccess : SettingsCannotWrite;
}

int32_t CreateSettingsKey(KeyHandle root, const WideChar* path, uint32_t reserved,
                          const WideChar* className, uint32_t options, uint32_t access,
                          void* security, KeyHandle* key, uint32_t* disposition)
{
    // The class, options, access rights and security are not kept: every key is alike.
    if (!key)
        return SettingsInvalidParameter;
    *key = NoHandle;
    std::u16string fullPath;
    int32_t result = FullKeyPath(root, path, &fullPath);
    if (result != SettingsSuccess)
        return result;
    std::lock_guard<std::mutex> hold(storeLock);
    Store store;
    ReadStore(&store);
    bool existed = KeyExists(store, fullPath);
    if (!existed) {
        store.keys.push_back(Key{fullPath, {}});
        result = WriteStore(store);
        if (result != SettingsSuccess)
            return result;
    }
    *key = MakeKeyHandle(fullPath);
    if (!*key)
        return SettingsCannotWrite;
    if (disposition)
        *disposition = existed ? OpenedExistingKey : CreatedNewKey;
    return SettingsSuccess;
}

int32_t SetSettingsValue(KeyHandle key, const WideChar* name, uint32_t reserved, uint32_t type,
                         const void* data, uint32_t length)
{
    if (!data && length > 0)
        return SettingsInvalidParameter;
    std::u16string fullPath;
    int32_t result = FullKeyPath(key, nullptr, &fullPath);
    if (result != SettingsSuccess)
        return result;
    Value value;
    value.name = name ? name : u"";
    value.type = type;
    value.data.assign(static_cast<const char*>(data), length);
    std::lock_guard<std::mutex> hold(storeLock);
    Store store;
    ReadStore(&store);
    Key* found = FindKey(&store, fullPath);
    if (!found) {
        // Its section went missing (or it is a root, or a key on the way to one): give it one.
        store.keys.push_back(Key{fullPath, {}});
        found = &store.keys.back();
    }
    SetValue(found, value);
    return WriteStore(store);
}

int32_t QuerySettingsValue(KeyHandle key, const WideChar* name, uint32_t* reserved, uint32_t* type,
                           void* data, uint32_t* length)
{
    if (data && !length)
        return SettingsInvalidParameter;
    std::u16string fullPath;
    int32_t result = FullKeyPath(key, nullptr, &fullPath);
    if (result != SettingsSuccess)
        return result;
    std::u16string valueName = name ? name : u"";
    std::lock_guard<std::mutex> hold(storeLock);
    Store store;
    ReadStore(&store);
    Key* found = FindKey(&store, fullPath);
    if (!found)
        return SettingsNotFound;
    for (const Value& value : found->values) {
        if (!SameNoCase(value.name, valueName))
            continue;
        if (type)
            *type = value.type;
        uint32_t size = static_cast<uint32_t>(value.data.size());
        if (!data) {
            if (length)
                *length = size;
            return SettingsSuccess;
        }
        if (*length < size) {
            *length = size;
            return SettingsMoreData;
        }
        if (size)
            std::memcpy(data, value.data.data(), size);
        *length = size;
        return SettingsSuccess;
    }
    return SettingsNotFound;
}

int32_t CloseSettingsKey(KeyHandle key)
{
    for (const RootName& root : Roots) {
        if (key == root.root)
            return SettingsSuccess;
    }
    OpenKey* open = static_cast<OpenKey*>(ReleaseHandle(key, HandleKind::Key));
    if (!open)
        return SettingsInvalidHandle;
    delete open;
    return SettingsSuccess;
}
