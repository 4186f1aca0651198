// The settings store: keys of named, typed values, kept in one human-readable text file
// (device.settingsFile).
//
// The five calls and the start-up check of a given file; the text format is in StoreText.cpp,
// the safe reading and writing of the file in StoreFile.cpp.
#include "platform/store/StoreInternal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Guards the store's text. Open, create, set and query first turn the handle into a full path,
// then hold this lock while they read the file afresh and look the key up, so no text is kept
// between calls. Create and set also lock the store's folder before reading, and write back one
// edit whose offsets fit only the text just read: reading before locking could put the edit in the
// wrong place.
std::mutex storeLock;

namespace {

constexpr uint32_t CreatedNewKey = 1;
constexpr uint32_t OpenedExistingKey = 2;

// An open key: the path it names. The key itself lives in the file.
struct OpenKey {
    // The full path, root name included. The handle stays usable when the key's section leaves the
    // file; setting a value then adds the section again.
    std::u16string path;
};

// The full path of `relative` below the root or open key `base`. 0 or an error code.
int32_t FullKeyPath(KeyHandle base, const WideChar* relative, std::u16string* path)
{
    path->clear();
    for (const StoreRootName& root : Roots) {
        if (base == root.root)
            *path = root.name;
    }
    // Still empty after the loop, so `base` is no root and must be an open key's handle.
    if (path->empty()) {
        OpenKey* open = static_cast<OpenKey*>(LookUpHandle(base, HandleKind::Key));
        if (!open)
            return SettingsInvalidHandle;
        *path = open->path;
    }
    // Null or empty `relative` means the base itself, which is how set and query get the path of
    // the key they are given.
    if (relative && relative[0]) {
        *path += u'\\';
        *path += relative;
    }
    return IsKeyPath(*path) ? SettingsSuccess : SettingsBadPath;
}

KeyHandle MakeKeyHandle(const std::u16string& path)
{
    // The handle owns this record until CloseSettingsKey deletes it; when no handle can be made,
    // it is deleted here.
    OpenKey* open = new (std::nothrow) OpenKey{path};
    if (!open)
        return NoHandle;
    Handle handle = CreateHandle(HandleKind::Key, open);
    if (handle == NoHandle)
        delete open;
    return handle;
}

}  // namespace

void HoldSettingsStoreForExit()
{
    // Waits for a call in progress to finish its write. The mutex is not recursive, so the caller
    // must not already hold it.
    storeLock.lock();  // never let go: the process ends holding it
}

bool CheckGivenSettingsFile(const char* path, std::string* problem)
{
    std::string file = path ? path : "";
    std::string named = "--settings " + QuotedForMessage(file);
    if (file.empty()) {
        *problem = "--settings needs a file name";
        return false;
    }
    // A link is judged by the file it names, where the writes go.
    StorePlace place;
    bool found = FindStorePlace(file, &place);
    // Kept at once, since building the messages below may change errno.
    int error = errno;
    if (place.links > 0)
        named += " (a link to " + QuotedForMessage(PlacePath(place)) + ")";
    if (!found) {
        if (error == ENOENT)
            *problem = named + ": no folder " + QuotedForMessage(place.folderPath) +
                       " (none is made for a given file)";
        else if (error == EISDIR)
            *problem = named + " is a folder, not a settings file";
        else
            *problem = named + ": " + std::strerror(error);
        return false;
    }
    struct stat info;
    // Links were followed above, so the name is examined as it stands: a link put there since then
    // is reported as not a regular file.
    if (fstatat(place.folder, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;  // missing: a new store
        *problem = named + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *problem = named + " is a folder, not a settings file";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *problem = named + " is not a regular file";
        return false;
    }
    // An empty file passes without the first line, like a missing one.
    if (info.st_size == 0)
        return true;
    if (static_cast<uint64_t>(info.st_size) > LargestFile) {
        *problem = named + " is larger than " + std::to_string(LargestFile >> 20) +
                   " MiB: not a settings file this program keeps";
        return false;
    }
    // The file may have been replaced since the check above: O_NOFOLLOW refuses a link, and
    // O_NONBLOCK keeps the open from waiting on a pipe with no writer.
    int descriptor =
        openat(place.folder, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        *problem = named + " cannot be read: " + std::strerror(errno);
        return false;
    }
    // One byte more than is read, for the terminator. A shorter file gives a shorter string, and
    // only the bytes read are judged.
    char first[sizeof StoreFirstLine] = {};
    ssize_t got;
    do
        got = read(descriptor, first, sizeof StoreFirstLine - 1);
    while (got < 0 && errno == EINTR);
    close(descriptor);
    if (got < 0) {
        *problem = named + " cannot be read: " + std::strerror(errno);
        return false;
    }
    if (!BeginsAsStore(std::string(first, static_cast<size_t>(got)))) {
        *problem = named + " is not a settings file (its first line is not \"" + StoreFirstLine +
                   "\"); it is left as it is";
        return false;
    }
    return true;
}

int32_t OpenSettingsKey(KeyHandle root, const WideChar* path, uint32_t options, uint32_t access,
                        KeyHandle* key)
{
    if (!key)
        return SettingsInvalidParameter;
    *key = NoHandle;
    // From here on a failure leaves NoHandle in *key.
    std::u16string fullPath;
    int32_t result = FullKeyPath(root, path, &fullPath);
    if (result != SettingsSuccess)
        return result;
    std::lock_guard<std::mutex> hold(storeLock);
    StoreFile file;
    ReadStore(&file);
    // Opening never adds a key; only create and set write to the file.
    if (!KeyExistsIn(file.text, fullPath))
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
    StorePlace lockedFolder;
    LockStoreFolder(&lockedFolder);
    StoreFile file;
    ReadStore(&file);
    // Decided under both locks, so the answer still holds when the section is added. A key that
    // exists causes no write.
    bool existed = KeyExistsIn(file.text, fullPath);
    if (!existed) {
        result = WriteStore(&file, AppendSection(file.text, fullPath, ""));
        if (result != SettingsSuccess)
            return result;
    }
    *key = MakeKeyHandle(fullPath);
    // A new key is already in the file here: if its handle cannot be made, the section stays, and
    // the next create reports it as existing.
    if (!*key)
        return SettingsCannotWrite;
    if (disposition)
        *disposition = existed ? OpenedExistingKey : CreatedNewKey;
    return SettingsSuccess;
}

int32_t SetSettingsValue(KeyHandle key, const WideChar* name, uint32_t reserved, uint32_t type,
                         const void* data, uint32_t length)
{
    // Null data is accepted only with length 0, which stores an empty value.
    if (!data && length > 0)
        return SettingsInvalidParameter;
    std::u16string fullPath;
    int32_t result = FullKeyPath(key, nullptr, &fullPath);
    if (result != SettingsSuccess)
        return result;
    StoreValue value;
    // A null name and an empty one mean the same value, here and in QuerySettingsValue.
    value.name = name ? name : u"";
    value.type = type;
    value.data.assign(static_cast<const char*>(data), length);
    std::string valueLine = FormatValueLine(value);
    std::lock_guard<std::mutex> hold(storeLock);
    StorePlace lockedFolder;
    LockStoreFolder(&lockedFolder);
    StoreFile file;
    ReadStore(&file);
    StoreFound found;
    FindInStore(file.text, fullPath, &value.name, &found);
    StoreEdit edit;
    // The edit replaces the text from its first offset up to its second. The value line carries no
    // line break, so replacing up to the end of the old line's content keeps that line's own
    // break.
    if (found.hasValue) {  // its own line, in place
        edit =
            StoreEdit{found.valueLine.start, LineContentEnd(file.text, found.valueLine), valueLine};
    } else if (found.hasSection) {
        // Equal offsets insert without replacing: at 120, the edit is 120 to 120. The break goes
        // before the value line, which then ends with whatever break already follows that point.
        edit = StoreEdit{found.insertAt, found.insertAt,
                         (found.insertAfterCr ? "\r\n" : "\n") + valueLine};
    } else {
        // No section (a root, a key on the way to one, or its section went missing): a new one.
        edit = AppendSection(file.text, fullPath, valueLine + "\n");
    }
    return WriteStore(&file, edit);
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
    StoreFile file;
    ReadStore(&file);
    StoreFound found;
    FindInStore(file.text, fullPath, &valueName, &found);
    if (!found.hasValue)
        return SettingsNotFound;
    const StoreValue& value = found.value;
    if (type)
        *type = value.type;
    uint32_t size = static_cast<uint32_t>(value.data.size());
    // Null data asks for the size alone. For a 10-byte value this gives length 10 and success; a
    // 4-byte buffer gives length 10 and SettingsMoreData with nothing copied; a 16-byte buffer
    // receives 10 bytes and length 10. The type is set in all three cases.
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

int32_t CloseSettingsKey(KeyHandle key)
{
    // Roots have no record to free, so closing one succeeds and leaves it usable.
    for (const StoreRootName& root : Roots) {
        if (key == root.root)
            return SettingsSuccess;
    }
    // The handle is given up before its record is deleted, so a later lookup cannot reach freed
    // memory.
    OpenKey* open = static_cast<OpenKey*>(ReleaseHandle(key, HandleKind::Key));
    if (!open)
        return SettingsInvalidHandle;
    delete open;
    return SettingsSuccess;
}
