// What the settings store's files share. StoreText.cpp holds the text format (quoting, key
// paths, value lines, the lines of the file and their sections); StoreFile.cpp reads the file
// and writes it safely (leftovers, a temporary file, the folder's lock, the rename, the failed
// write said); SettingsStore.cpp holds the five calls and the start-up check of a given file.
#pragma once

#include "platform/Internal.h"
#include "platform/store/SettingsPlace.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

constexpr int32_t SettingsInvalidParameter = 87;
constexpr int32_t SettingsDiskFull = 112;
constexpr int32_t SettingsBadPath = 161;
constexpr int32_t SettingsInvalidHandle = 6;
constexpr int32_t SettingsCannotWrite = 1013;
constexpr size_t LargestFile = size_t(256) << 20;  // a larger file is not read, nor written

struct StoreRootName {
    KeyHandle root;
    const char16_t* name;
};
constexpr StoreRootName Roots[] = {
    {0x80000000u, u"HKCR"},
    {0x80000001u, u"HKCU"},
    {LocalMachineRoot, u"HKLM"},
    {0x80000003u, u"HKU"},
};

struct StoreValue {
    std::u16string name;
    uint32_t type;
    std::string data;
};

extern std::mutex storeLock;  // one read-change-write at a time

// [SECTION] The text (StoreText.cpp)

constexpr char StoreFirstLine[] = "# Varnok Viewer settings";

// One line of the text: [start, end) without its '\n'; [first, last) without the spaces and
// tabs around it and the '\r' of a CRLF file.
struct StoreLine {
    size_t start;
    size_t end;
    size_t first;
    size_t last;
};

// What one pass finds of one key and (when named) one of its values.
struct StoreFound {
    bool hasSection = false;
    size_t insertAt = 0;         // where a new value line goes: after the last line the key's last
                                 // section understands
    bool insertAfterCr = false;  // that line ends in "\r\n": so does the new one
    bool hasValue = false;
    StoreValue value;
    StoreLine valueLine;
};

// One change of the text: [from, to) becomes `with`.
struct StoreEdit {
    size_t from;
    size_t to;
    std::string with;
};

// Root name and "\"-separated names: a well-formed key path of the file.
bool IsKeyPath(const std::u16string& path);
std::string FormatValueLine(const StoreValue& value);
// Where a replacement of the line ends: its '\n', or the '\r' before it.
size_t LineContentEnd(const std::string& text, const StoreLine& line);
bool BeginsAsStore(const std::string& text);
// True when the key is a root or has a section at or below it.
bool KeyExistsIn(const std::string& text, const std::u16string& path);
void FindInStore(const std::string& text, const std::u16string& path,
                 const std::u16string* valueName, StoreFound* found);
// A new section (with its value lines) at the end of the file; a new file begins with the
// first line.
StoreEdit AppendSection(const std::string& text, const std::u16string& path,
                        const std::string& values);

// [SECTION] The file (StoreFile.cpp)

// The file as read, and the place it was read from: a write goes there.
struct StoreFile {
    std::string text;
    bool isStore;  // missing, empty, or beginning with the first line: it may be written
    StorePlace place;
};

// Reads the whole file. Missing is an empty store; a file that cannot be read, is not a
// regular file or is larger than LargestFile is not a store: it holds no keys, and no write
// may replace what could not be looked at.
void ReadStore(StoreFile* file);
// Locks the store's folder for a read-change-write, as long as `place` is held.
void LockStoreFolder(StorePlace* place);
// Writes the file's text with the edit made, at the place it was read from.
int32_t WriteStore(StoreFile* file, const StoreEdit& edit);
