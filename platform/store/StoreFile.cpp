// Reading the settings store's file and writing it safely.
//
// Reading: every operation reads the file afresh, so the file is the only truth, and finds
// what it needs in one pass over the lines, comparing section lines where they stand: time in
// proportion to the file, and no table of keys. A file that cannot be read holds no keys; a
// line that does not parse (or a value line before any section) is skipped.
// Writing: a change touches one place of the text: a value's own line is replaced, a new value
// goes after the last line its key's section understands, a new key's section goes at the end.
// Every other line (comments, damaged lines) stays as it was. The text is written to a
// temporary file beside the store ("NAME.partial-XXXXXX", held under an flock while it is
// written), flushed to the disk and renamed over the old one (then the folder is flushed), so a
// crash leaves the old file or the new one, never a torn one; a temporary file whose writer has
// died is removed by the next write. The store's folder is locked from the read to the rename,
// so two processes writing one store lose nothing of each other's. Only the default store makes
// its missing folders. A write that fails leaves the old file as it was and returns an error:
// SettingsDiskFull (112) when the disk is full, SettingsCannotWrite (1013) otherwise.
// Links: a store whose name is a symbolic link is the file the link names (followed link by
// link, each operation afresh). That file is read, checked and replaced in its own folder,
// through one descriptor of that folder, so the link stays a link and a link changed meanwhile
// never leads a write to a file that was not the one read and found to be a store.
#include "platform/TestHooks.h"
#include "platform/store/StoreInternal.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t ReadChunk = 65536;
const char TemporaryInfix[] = ".partial-";
constexpr int LockWaitMs = 2000;  // for another process's write, which takes milliseconds
constexpr int LockPollMs = 5;
constexpr size_t TemporaryRandomLength = 6;  // mkostemp's XXXXXX
constexpr int TemporaryAttempts = 8;
constexpr mode_t TemporaryMode = 0600;  // the store is private to the user

// The failed write last said (under storeLock): the same failure is not said again until a
// write has succeeded.
std::string saidFailure;

#ifdef VARNOK_TEST_HOOKS
// Test hooks: a write fails (disk full) or the process ends once this many bytes went out.
int failWritesAfter = -1;
int endProcessAfter = -1;
#endif

// [SECTION] Reading the file

constexpr int PlaceAttempts = 4;  // looks when a link is swapped in while the file is opened

// Opens the store's file for reading at its place, found afresh (a link may have been changed
// since the last operation). -1 with errno ENOENT when there is no file there (nor, perhaps, a
// folder: then the place is not open).
int OpenAtPlace(StorePlace* place)
{
    for (int attempt = 0; attempt < PlaceAttempts; attempt++) {
        if (!FindStorePlace(device.settingsFile, place))
            return -1;
        int descriptor = openat(place->folder, place->name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0 || errno != ELOOP)
            return descriptor;
        // The name became a link after it was looked at: follow it again.
    }
    return -1;
}

// [SECTION] Writing the file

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

bool IsTemporarySuffix(const char* suffix)
{
    size_t length = std::strlen(suffix);
    if (length != TemporaryRandomLength)
        return false;
    for (size_t i = 0; i < length; i++) {
        if (!std::isalnum(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

// Removes the temporary files of this store that a killed write left: regular files named
// NAME.partial-XXXXXX whose writer no longer holds their lock. Other files are not touched.
void RemoveLeftovers(int folder, const std::string& name)
{
    int folderDescriptor = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0)
        return;
    DIR* listing = fdopendir(folderDescriptor);
    if (!listing) {
        close(folderDescriptor);
        return;
    }
    std::string prefix = name + TemporaryInfix;
    while (dirent* entry = readdir(listing)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0 ||
            !IsTemporarySuffix(entry->d_name + prefix.size()))
            continue;
        int descriptor =
            openat(folderDescriptor, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        struct stat opened, named;
        if (fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
            flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(folderDescriptor, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
            unlinkat(folderDescriptor, entry->d_name, 0);
        close(descriptor);
    }
    closedir(listing);
}

// A part of the text to write.
struct Piece {
    const char* data;
    size_t size;
};

// Writes the pieces in order, the way a full disk or a killed process would stop it in the
// tests.
bool WriteAll(int descriptor, const Piece* pieces, int count)
{
    [[maybe_unused]] size_t total = 0;  // what the test hooks count

    for (int piece = 0; piece < count; piece++) {
        size_t done = 0;
        while (done < pieces[piece].size) {
            size_t chunk = pieces[piece].size - done;
#ifdef VARNOK_TEST_HOOKS
            if (failWritesAfter >= 0 || endProcessAfter >= 0) {
                int limit = failWritesAfter >= 0 ? failWritesAfter : endProcessAfter;
                size_t room =
                    total < static_cast<size_t>(limit) ? static_cast<size_t>(limit) - total : 0;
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
            ssize_t wrote = write(descriptor, pieces[piece].data + done, chunk);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            done += static_cast<size_t>(wrote);
            total += static_cast<size_t>(wrote);
        }
    }
    return true;
}

int32_t WriteError(int error)
{
    return error == ENOSPC || error == EDQUOT ? SettingsDiskFull : SettingsCannotWrite;
}

// A name for a temporary file: the store's name, the infix, and letters and digits.
std::string TemporaryName(const std::string& name)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[TemporaryRandomLength];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        for (unsigned char& byte : random)  // no random source: unique enough with O_EXCL
            byte = static_cast<unsigned char>(std::rand());
    }
    std::string made = name + TemporaryInfix;
    for (unsigned char byte : random)
        made.push_back(letters[byte % (sizeof letters - 1)]);
    return made;
}

// A new temporary file beside the store in its folder, locked; -1 when none can be made (errno
// says why).
int MakeTemporaryFile(const StorePlace& place, std::string* temporary)
{
    for (int attempt = 0; attempt < TemporaryAttempts; attempt++) {
        *temporary = TemporaryName(place.name);
        int descriptor = openat(place.folder, temporary->c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, TemporaryMode);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // Another process's clean-up may have taken it for a leftover before it was locked.
        struct stat info;
        if (flock(descriptor, LOCK_EX) == 0 && fstat(descriptor, &info) == 0 &&
            info.st_nlink == 0) {
            close(descriptor);
            continue;
        }
        return descriptor;
    }
    errno = EEXIST;
    return -1;
}

// A write that failed, said on standard error: the store's file and why. The change is lost
// (the old file stays), the program goes on, and the user knows; the same failure again (the
// key made at the start, then the folder entered) is not said twice.
int32_t ReportFailedWrite(int32_t result, const std::string& reason)
{
    std::string line = "varnok-viewer: cannot write the settings file " +
                       QuotedForMessage(device.settingsFile) + ": " + reason + "\n";
    if (line != saidFailure)
        fputs(line.c_str(), stderr);
    saidFailure = line;
    return result;
}

int32_t ReportFailedWrite(int error)
{
    return ReportFailedWrite(WriteError(error), std::strerror(error));
}

}  // namespace

void ReadStore(StoreFile* file)
{
    file->text.clear();
    file->isStore = false;
    if (device.settingsFile.empty())
        return;
    int descriptor = OpenAtPlace(&file->place);
    if (descriptor < 0) {
        file->isStore = errno == ENOENT;
        return;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > LargestFile) {
        close(descriptor);
        return;
    }
    std::string& text = file->text;
    text.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    bool failed = false;
    for (;;) {
        if (done == text.size())
            text.resize(done + ReadChunk);  // the file grew while it was read
        ssize_t got = read(descriptor, &text[done], text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || done + static_cast<size_t>(got) > LargestFile) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    close(descriptor);
    text.resize(failed ? 0 : done);
    file->isStore = !failed && BeginsAsStore(text);
    if (!file->isStore)
        text.clear();
}

// Another process may write the store between this one's read and its write. The folder the
// store is in is locked (flock, shared by every process that writes it this way) for the whole
// read-change-write, so no change of another's is lost; the lock is let go with the place (its
// folder closed), and by the system when a process dies. A writer that holds it too long (a
// stopped process) is waited for no more than LockWaitMs: the write then goes on unlocked, as
// it would where the folder cannot be locked or is not made yet (the default store before its
// first write).
void LockStoreFolder(StorePlace* place)
{
    if (device.settingsFile.empty() || !FindStorePlace(device.settingsFile, place))
        return;
    for (int waited = 0; waited < LockWaitMs; waited += LockPollMs) {
        if (flock(place->folder, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
            return;
        usleep(LockPollMs * 1000);
    }
}

int32_t WriteStore(StoreFile* file, const StoreEdit& edit)
{
    const std::string& path = device.settingsFile;
    if (path.empty())
        return SettingsCannotWrite;
    if (!file->isStore)
        return ReportFailedWrite(SettingsCannotWrite,
                                 "it is not a settings file, and is left as it is");
    StorePlace& place = file->place;
    if (place.folder < 0) {
        // No folder when it was read: only the default store makes its own, and then nothing
        // may have come to stand at its name meanwhile.
        if (!SettingsFolderOwned())
            return ReportFailedWrite(ENOENT);
        if (!MakeFolders(FolderOfPath(path)) || !FindStorePlace(path, &place))
            return ReportFailedWrite(errno);
        struct stat info;
        if (fstatat(place.folder, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            return ReportFailedWrite(EEXIST);
    }
    RemoveLeftovers(place.folder, place.name);

    std::string temporary;
    int descriptor = MakeTemporaryFile(place, &temporary);
    if (descriptor < 0)
        return ReportFailedWrite(errno);
    const Piece pieces[] = {
        {file->text.data(), edit.from},
        {edit.with.data(), edit.with.size()},
        {file->text.data() + edit.to, file->text.size() - edit.to},
    };
    bool done = WriteAll(descriptor, pieces, 3) && fsync(descriptor) == 0;
    int error = errno;
    if (close(descriptor) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && renameat(place.folder, temporary.c_str(), place.folder, place.name.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        unlinkat(place.folder, temporary.c_str(), 0);
        return ReportFailedWrite(error);
    }
    fsync(place.folder);  // the rename itself reaches the disk
    saidFailure.clear();
    return SettingsSuccess;
}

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
