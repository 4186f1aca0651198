// Folder search, files and byte streams on the device root.
//
// Every device path goes through DevicePathToNames (Paths.cpp), which refuses any path whose
// text would leave the root, and is then opened beneath the root's descriptor (RootFolder.cpp):
// a link that ends inside the device root is followed like the folder or file it names; one
// that leads outside the root, or nowhere, is neither listed nor opened, and a path through it
// is refused, whatever is swapped in while it is resolved. A folder search reads the
// descriptor it opened, and looks up sizes and links from it.
//
// The device is read-only: files open for reading an existing regular file, byte streams only
// with mode "rb". Folders list folders and regular files; devices, pipes and sockets are left
// out. No state is shared between calls but the handle table, so the worker thread may read
// files while the user-interface thread lists folders.
#include "platform/Internal.h"
#include "platform/TestHooks.h"
#include "platform/runtime/CaseFolding.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

// The build sets _FILE_OFFSET_BITS=64: on a 32-bit machine without it, a file of 2 GiB or more
// fails fstatat and drops out of the listing, and readdir fails on file systems with 64-bit
// folder offsets.
static_assert(sizeof(off_t) == 8, "build with 64-bit file offsets (_FILE_OFFSET_BITS=64)");

namespace {

constexpr size_t MaxItemName = 259;  // wide characters of a listed name

struct Search {
    DIR* folder;
    std::string folderNames;     // below the root, as DevicePathToNames gives them
    std::string hostFolder;      // the root's folder and folderNames, for the test hook
    std::u16string namePattern;  // after the last backslash of the pattern
    bool everything;             // "*" or "*.*"
    bool sizes;                  // files' sizes looked up (a stat each)
    int64_t listed;              // items given so far
    // The sizes of the files that listed links name, by host name: FindItemSize asks the
    // search again, and a link's chain is resolved once a listing.
    std::unordered_map<std::string, uint64_t> linkedFileSizes;
    int folderLinks;  // links the folder's names follow from the root; -1 until asked
};

struct File {
    int descriptor;
    std::string hostPath;       // for the test hook
    std::u16string devicePath;  // as opened, for the decoders' messages
};

// Tests' hook into every read and folder search step (TestHooks.h); none in the program.
#ifdef VARNOK_TEST_HOOKS
std::atomic<DeviceFileHook> fileHook{nullptr};

bool FileHookSet()
{
    return fileHook.load() != nullptr;
}

void RunFileHook(DeviceFileStep step, const std::string& hostPath, int64_t position)
{
    if (DeviceFileHook hook = fileHook.load())
        hook(step, hostPath.c_str(), position);
}
#else
constexpr bool FileHookSet()
{
    return false;
}

void RunFileHook(DeviceFileStep step, const std::string& hostPath, int64_t position) {}
#endif

// The host path of names below the root, as the test hook is told it.
std::string HostPathOf(const std::string& names)
{
    const std::string& root = device.deviceRoot;
    if (names.empty())
        return root;
    return root == "/" ? "/" + names : root + "/" + names;
}

// Opens a regular file of the device for reading. -1 when the path is refused, the file does
// not exist or is no regular file (folders included).
int OpenDeviceFile(const WideChar* path, std::string* hostPathOut = nullptr)
{
    std::string names;
    if (!DevicePathToNames(path, &names))
        return -1;
    // Non-blocking so that a pipe cannot hold the caller; it is refused just below anyway.
    int descriptor = OpenBeneathRoot(names, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return -1;
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        return -1;
    }
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    if (hostPathOut)
        *hostPathOut = HostPathOf(names);
    return descriptor;
}

// '*' matches any run of characters, '?' any one; letters match in either case, as the
// device's strings compare them (Unicode simple case folding of the Basic Multilingual Plane).
bool MatchesPattern(const char16_t* pattern, const char16_t* name)
{
    const char16_t* starPattern = nullptr;
    const char16_t* starName = nullptr;
    while (*name) {
        if (*pattern == u'*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == u'?' || (*pattern && FoldCase(*pattern) == FoldCase(*name))) {
            pattern++;
            name++;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == u'*')
        pattern++;
    return *pattern == 0;
}

// What a link in the searched folder names, when that is inside the root.
bool DescribeLinkTarget(Search* search, const char* hostName, struct stat* info)
{
    int target = OpenListedLink(dirfd(search->folder), search->folderNames, hostName, O_PATH,
                                &search->folderLinks);
    if (target < 0)
        return false;
    bool described = fstat(target, info) == 0;
    close(target);
    return described;
}

// Fills `item` from one directory entry. False for an item that is not listed: ".", "..", a
// name too long for the item, a link leading out of the root or nowhere, a special file.
bool DescribeEntry(Search* search, const dirent* entry, FindItem* item)
{
    const char* hostName = entry->d_name;
    if (hostName[0] == '.' && (hostName[1] == 0 || (hostName[1] == '.' && hostName[2] == 0)))
        return false;
    // A host name of n bytes gives at most n units, so any d_name fits the buffer.
    char16_t name[sizeof(entry->d_name) + 1];
    size_t length = HostNameToDeviceUnits(hostName, strlen(hostName), name);
    name[length] = 0;
    if (length > MaxItemName)
        return false;
    if (!search->everything && !MatchesPattern(search->namePattern.c_str(), name))
        return false;

    struct stat info;
    bool known = true;
    switch (entry->d_type) {
    case DT_DIR:
        info.st_mode = S_IFDIR;
        info.st_size = 0;
        break;
    case DT_REG:
        if (!search->sizes) {
            info.st_mode = S_IFREG;
            info.st_size = 0;
            break;
        }
        [[fallthrough]];
    case DT_UNKNOWN:
        if (fstatat(dirfd(search->folder), hostName, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        known = !S_ISLNK(info.st_mode);
        break;
    case DT_LNK:
        known = false;
        break;
    default:  // devices, pipes, sockets
        return false;
    }
    if (!known) {
        // A link: listed as what it names, if that is inside the root.
        if (!DescribeLinkTarget(search, hostName, &info))
            return false;
        if (S_ISREG(info.st_mode))
            search->linkedFileSizes[hostName] = static_cast<uint64_t>(info.st_size);
        if (!search->sizes)
            info.st_size = 0;
    }
    if (S_ISDIR(info.st_mode)) {
        item->attributes = AttributeFolder;
        item->sizeHigh = 0;
        item->sizeLow = 0;
    } else if (S_ISREG(info.st_mode)) {
        uint64_t size = static_cast<uint64_t>(info.st_size);
        item->attributes = AttributeNormal;
        item->sizeHigh = static_cast<uint32_t>(size >> 32);
        item->sizeLow = static_cast<uint32_t>(size);
    } else {
        return false;
    }
    memcpy(item->name, name, (length + 1) * sizeof(char16_t));
    return true;
}

bool NextListedItem(Search* search, FindItem* item)
{
    RunFileHook(DeviceFileStep::ListNext, search->hostFolder, search->listed);
    for (;;) {
        errno = 0;
        dirent* entry = readdir(search->folder);
        if (!entry)
            return false;
        if (DescribeEntry(search, entry, item)) {
            search->listed++;
            return true;
        }
    }
}

#ifdef VARNOK_TEST_HOOKS
// A byte stream whose reads go past the test hook first (fopencookie), made only while a hook
// is set.
struct HookedStream {
    int descriptor;
    std::string hostPath;
};

ssize_t ReadHookedStream(void* cookie, char* buffer, size_t size)
{
    HookedStream* stream = static_cast<HookedStream*>(cookie);
    RunFileHook(DeviceFileStep::Read, stream->hostPath, lseek(stream->descriptor, 0, SEEK_CUR));
    ssize_t got;
    do {
        got = read(stream->descriptor, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

int SeekHookedStream(void* cookie, off64_t* offset, int whence)
{
    off_t moved = lseek(static_cast<HookedStream*>(cookie)->descriptor, *offset, whence);
    if (moved < 0)
        return -1;
    *offset = moved;
    return 0;
}

int CloseHookedStream(void* cookie)
{
    HookedStream* stream = static_cast<HookedStream*>(cookie);
    int result = close(stream->descriptor);
    delete stream;
    return result;
}
#endif

void EndSearch(Search* search)
{
    if (search->folder)
        closedir(search->folder);
    delete search;
}

}  // namespace

#ifdef VARNOK_TEST_HOOKS
void SetDeviceFileHook(DeviceFileHook hook)
{
    fileHook.store(hook);
}
#endif

namespace {

SearchHandle StartSearch(const WideChar* pattern, FindItem* item, bool sizes)
{
    if (!pattern || !item)
        return InvalidHandle;
    const WideChar* lastSeparator = nullptr;
    for (const WideChar* p = pattern; *p; p++) {
        if (*p == u'\\')
            lastSeparator = p;
    }
    if (!lastSeparator || lastSeparator[1] == 0)
        return InvalidHandle;

    std::u16string folder(pattern, static_cast<size_t>(lastSeparator - pattern));
    std::string names;
    if (!DevicePathToNames(folder.c_str(), &names))
        return InvalidHandle;

    Search* search = new (std::nothrow) Search{};
    if (!search)
        return InvalidHandle;
    search->namePattern = lastSeparator + 1;
    search->everything = search->namePattern == u"*" || search->namePattern == u"*.*";
    search->folderNames = names;
    search->hostFolder = HostPathOf(names);
    search->sizes = sizes;
    search->folderLinks = -1;
    int descriptor = OpenBeneathRoot(names, O_RDONLY | O_DIRECTORY);
    if (descriptor >= 0) {
        search->folder = fdopendir(descriptor);
        if (!search->folder)
            close(descriptor);
    }
    if (!search->folder || !NextListedItem(search, item)) {
        EndSearch(search);
        return InvalidHandle;
    }
    Handle handle = CreateHandle(HandleKind::Search, search);
    if (handle == NoHandle) {
        EndSearch(search);
        return InvalidHandle;
    }
    return handle;
}

}  // namespace

SearchHandle FindFirstItem(const WideChar* pattern, FindItem* item)
{
    return StartSearch(pattern, item, true);
}

SearchHandle FindFirstItemWithoutSizes(const WideChar* pattern, FindItem* item)
{
    return StartSearch(pattern, item, false);
}

bool FindNextItem(SearchHandle search, FindItem* item)
{
    Search* found = static_cast<Search*>(LookUpHandle(search, HandleKind::Search));
    if (!found || !item)
        return false;
    return NextListedItem(found, item);
}

bool FindItemSize(SearchHandle search, const WideChar* name, uint32_t* sizeHigh, uint32_t* sizeLow)
{
    Search* found = static_cast<Search*>(LookUpHandle(search, HandleKind::Search));
    std::string hostName;
    if (!found || !name || !DeviceNameToHost(name, &hostName))
        return false;
    struct stat info;
    if (fstatat(dirfd(found->folder), hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(info.st_mode)) {
        // A link: the size of what it names, if that is inside the root, as the listing found
        // it (or finds it now, for a name the listing has not given).
        auto listed = found->linkedFileSizes.find(hostName);
        if (listed != found->linkedFileSizes.end()) {
            info.st_mode = S_IFREG;
            info.st_size = static_cast<off_t>(listed->second);
        } else if (!DescribeLinkTarget(found, hostName.c_str(), &info)) {
            return false;
        }
    }
    if (!S_ISREG(info.st_mode))
        return false;
    uint64_t size = static_cast<uint64_t>(info.st_size);
    *sizeHigh = static_cast<uint32_t>(size >> 32);
    *sizeLow = static_cast<uint32_t>(size);
    return true;
}

bool EndItemSearch(SearchHandle search)
{
    Search* found = static_cast<Search*>(ReleaseHandle(search, HandleKind::Search));
    if (!found)
        return false;
    EndSearch(found);
    return true;
}

FileHandle OpenFileOf(const WideChar* path, uint32_t access, uint32_t shareMode, void* security,
                      uint32_t disposition, uint32_t attributes, Handle templateFile)
{
    // Read-only device: reading an existing file is the only way in.
    if (access != AccessRead || disposition != OpenExisting)
        return InvalidHandle;
    std::string hostPath;
    int descriptor = OpenDeviceFile(path, &hostPath);
    if (descriptor < 0)
        return InvalidHandle;
    File* file = new (std::nothrow) File{descriptor, hostPath, path};
    Handle handle = file ? CreateHandle(HandleKind::File, file) : NoHandle;
    if (handle == NoHandle) {
        delete file;
        close(descriptor);
        return InvalidHandle;
    }
    return handle;
}

bool GetFileStamp(const WideChar* path, FileStamp* stamp)
{
    int descriptor = OpenDeviceFile(path);
    if (descriptor < 0)
        return false;
    struct stat info;
    bool described = fstat(descriptor, &info) == 0;
    close(descriptor);
    if (!described)
        return false;
    stamp->size = static_cast<int64_t>(info.st_size);
    stamp->modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    stamp->modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    return true;
}

bool ReadFromFile(FileHandle file, void* buffer, uint32_t size, uint32_t* bytesRead,
                  void* overlapped)
{
    if (bytesRead)
        *bytesRead = 0;
    File* found = static_cast<File*>(LookUpHandle(file, HandleKind::File));
    if (!found || (!buffer && size > 0))
        return false;
    if (FileHookSet())
        RunFileHook(DeviceFileStep::Read, found->hostPath, lseek(found->descriptor, 0, SEEK_CUR));
    uint32_t total = 0;
    while (total < size) {
        ssize_t got = read(found->descriptor, static_cast<char*>(buffer) + total, size - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            if (bytesRead)
                *bytesRead = total;
            return false;
        }
        if (got == 0)
            break;
        total += static_cast<uint32_t>(got);
    }
    if (bytesRead)
        *bytesRead = total;
    return true;
}

bool DevicePathOfFile(FileHandle file, std::u16string* devicePath)
{
    File* found = static_cast<File*>(LookUpHandle(file, HandleKind::File));
    if (!found)
        return false;
    *devicePath = found->devicePath;
    return true;
}

bool CloseFileHandle(FileHandle file)
{
    File* found = static_cast<File*>(ReleaseHandle(file, HandleKind::File));
    if (!found)
        return false;
    close(found->descriptor);
    delete found;
    return true;
}

FILE* OpenByteStream(const WideChar* path, const WideChar* mode)
{
    if (!mode || std::u16string(mode) != u"rb")
        return nullptr;
    std::string hostPath;
    int descriptor = OpenDeviceFile(path, &hostPath);
    if (descriptor < 0)
        return nullptr;
#ifdef VARNOK_TEST_HOOKS
    if (FileHookSet()) {
        HookedStream* hooked = new (std::nothrow) HookedStream{descriptor, hostPath};
        FILE* stream =
            hooked ? fopencookie(hooked, "rb",
                                 {ReadHookedStream, nullptr, SeekHookedStream, CloseHookedStream})
                   : nullptr;
        if (!stream) {
            delete hooked;
            close(descriptor);
        }
        return stream;
    }
#endif
    FILE* stream = fdopen(descriptor, "rb");
    if (!stream)
        close(descriptor);
    return stream;
}

int CloseByteStream(FILE* stream)
{
    return stream ? fclose(stream) : EOF;
}
