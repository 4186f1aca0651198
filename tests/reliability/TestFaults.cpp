// The fault tests' shared part; see TestFaults.h.
#include "tests/reliability/TestFaults.h"

#include "app/AppState.h"
#include "app/Shell.h"
#include "browser/FolderScan.h"
#include "browser/ThumbnailWorker.h"
#include "platform/Internal.h"
#include "tests/browser/TestWorkers.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// [SECTION] Picture files

const char* ExtensionOf(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Jpeg:
        return ".jpg";
    case PictureKind::Png:
        return ".png";
    case PictureKind::Gif:
        return ".gif";
    case PictureKind::Bmp:
        return ".bmp";
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler that checks switches can point out a newly added kind that has no case.
    return "";
}

const char* NameOf(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Jpeg:
        return "JPEG";
    case PictureKind::Png:
        return "PNG";
    case PictureKind::Gif:
        return "GIF";
    case PictureKind::Bmp:
        return "BMP";
    }
    return "";
}

// A repeatable hash of the two coordinates: the same pair gives the same 24-bit value in every
// run, so a failing picture or scrambled file can be made again. The arithmetic is unsigned
// because the products overflow, and unsigned overflow wraps by definition.
uint32_t Noise(int x, int y)
{
    uint32_t value = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    value ^= value >> 13;
    value *= 0x5bd1e995u;
    return (value ^ value >> 15) & 0xFFFFFF;
}

namespace {

// 24-bit, bottom-up.
bool WriteBmp(const std::string& path, int width, int height, const PixelPattern& pattern)
{
    return WriteEncodedFile(path, EncodeBmp(PatternPicture(width, height, pattern)));
}

// 256 colours (3-3-2 bits), one frame.
bool WriteGif(const std::string& path, int width, int height, const PixelPattern& pattern)
{
    GifPicture gif;
    gif.width = width;
    gif.height = height;
    gif.version89 = false;  // no extension blocks
    // Entry i is the colour that index i stands for: bits 7 to 5 are red, 4 to 2 green, 1 and 0
    // blue, each stretched to 0..255. Index 0xE0 has red 7, and 7 * 255 / 7 is 255, so it is pure
    // red. This layout must match the packing of the indices below.
    for (int i = 0; i < 256; i++) {
        gif.palette.push_back(static_cast<uint8_t>((i >> 5) * 255 / 7));
        gif.palette.push_back(static_cast<uint8_t>((i >> 2 & 7) * 255 / 7));
        gif.palette.push_back(static_cast<uint8_t>((i & 3) * 255 / 3));
    }
    GifFrame frame;
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t c = pattern(x, y);
            // Keeps the top three bits of red and green and the top two of blue from 0xRRGGBB.
            // Colours therefore come back only roughly: 0x00C000 has green bits 6, giving index
            // 24, whose palette green is 6 * 255 / 7 = 218 rather than 192.
            frame.indices.push_back(
                static_cast<uint8_t>((c >> 21 & 7) << 5 | (c >> 13 & 7) << 2 | (c >> 6 & 3)));
        }
    gif.frames.push_back(frame);
    return WriteEncodedFile(path, EncodeGif(gif));
}

}  // namespace

bool WritePicture(const std::string& path, PictureKind kind, int width, int height,
                  const PixelPattern& pattern)
{
    switch (kind) {
    case PictureKind::Jpeg:
        return WriteJpeg(path, width, height, pattern);
    case PictureKind::Png:
        return WritePng(path, width, height, pattern);
    case PictureKind::Gif:
        return WriteGif(path, width, height, pattern);
    case PictureKind::Bmp:
        return WriteBmp(path, width, height, pattern);
    }
    return false;
}

bool WritePicture(const std::string& path, PictureKind kind, int width, int height, uint32_t colour)
{
    return WritePicture(path, kind, width, height, [colour](int, int) { return colour; });
}

// [SECTION] Faults

const char* NameOf(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Remove:
        return "removed";
    case FaultKind::TruncateHalf:
        return "cut to half";
    case FaultKind::TruncateEmpty:
        return "cut to nothing";
    case FaultKind::Scramble:
        return "scrambled";
    case FaultKind::Rewrite:
        return "rewritten as another picture";
    case FaultKind::RenameOver:
        return "replaced by a rename";
    case FaultKind::RemoveFolder:
        return "folder removed";
    }
    return "";
}

namespace {

// A plan with its progress: passesSeen counts the calls at position 0 that matched its step and
// file, and done keeps the fault from happening twice.
struct ArmedPlan {
    FaultPlan plan;
    int passesSeen;
    bool done;
};

std::mutex faultLock;
std::vector<ArmedPlan> armed;  // under faultLock

// Compares each reported file step with every armed plan and does the fault on the calling thread,
// in the middle of the program's own file work. The watched file and the victim are separate, so
// reaching one file can damage another.
void FaultHook(DeviceFileStep step, const char* hostPath, int64_t position)
{
    // Held while the fault is done, so other threads arriving here wait until it is complete. The
    // mutex is not recursive: a fault must never itself lead back into this hook.
    std::lock_guard<std::mutex> hold(faultLock);
    for (ArmedPlan& entry : armed) {
        const FaultPlan& plan = entry.plan;
        if (entry.done || step != plan.step || plan.watched != hostPath)
            continue;
        // Position 0 starts a new pass, and plan.pass is how many passes go by untouched. With
        // pass 1, the first start makes the count 1 and is skipped; the second makes it 2 and goes
        // on to the position test.
        if (position == 0 && ++entry.passesSeen <= plan.pass)
            continue;
        // The first half skips later positions of a pass that is still to be left alone. The
        // second waits for the place: with atPosition 5000 and calls at 0, 4096 and 8192, the
        // fault comes at 8192.
        if (entry.passesSeen <= plan.pass || position < plan.atPosition)
            continue;
        DoFault(plan.kind, plan.victim, plan.replacement);
        entry.done = true;
    }
}

}  // namespace

// Replaces whatever was armed before and starts all counts from zero.
void ArmFaults(const std::vector<FaultPlan>& plans)
{
    std::lock_guard<std::mutex> hold(faultLock);
    armed.clear();
    for (const FaultPlan& plan : plans)
        armed.push_back(ArmedPlan{plan, 0, false});
    SetDeviceFileHook(FaultHook);
}

void DisarmFaults()
{
    // The hook goes first, so that no new calls come in. Taking the lock then waits for a fault in
    // progress, and a call that was already on its way finds an empty list.
    SetDeviceFileHook(nullptr);
    std::lock_guard<std::mutex> hold(faultLock);
    armed.clear();
}

// Counts plans carried out since the last arming. Disarming empties the list, so a test has to ask
// before that.
int FaultsDone()
{
    std::lock_guard<std::mutex> hold(faultLock);
    int done = 0;
    for (const ArmedPlan& entry : armed)
        done += entry.done;
    return done;
}

void DoFault(FaultKind kind, const std::string& victim, const std::string& replacement)
{
    struct stat info = {};
    stat(victim.c_str(), &info);
    switch (kind) {
    case FaultKind::Remove:
        unlink(victim.c_str());
        break;
    case FaultKind::TruncateHalf:
        // The division rounds down: a file of 1001 bytes keeps its first 500.
        if (truncate(victim.c_str(), info.st_size / 2) != 0)
            ADD_FAILURE() << "cannot cut " << victim;
        break;
    case FaultKind::TruncateEmpty:
        if (truncate(victim.c_str(), 0) != 0)
            ADD_FAILURE() << "cannot cut " << victim;
        break;
    case FaultKind::Scramble: {
        std::string noise;
        for (off_t i = 0; i < info.st_size; i++)
            noise.push_back(static_cast<char>(Noise(static_cast<int>(i), 7)));
        // Opened without O_TRUNC and overwritten from offset 0 with as many bytes as it had, so
        // the size stays the same and only the content is spoilt.
        int descriptor = open(victim.c_str(), O_WRONLY);
        if (descriptor < 0 ||
            pwrite(descriptor, noise.data(), noise.size(), 0) != static_cast<ssize_t>(noise.size()))
            ADD_FAILURE() << "cannot scramble " << victim;
        if (descriptor >= 0)
            close(descriptor);
        break;
    }
    case FaultKind::Rewrite:
        if (!WriteWholeFile(victim, replacement))
            ADD_FAILURE() << "cannot rewrite " << victim;
        break;
    case FaultKind::RenameOver: {
        // Written in the victim's own folder because rename cannot cross file systems. A reader
        // that already has the victim open keeps the old content; the next open by path gets the
        // replacement.
        std::string beside = victim + ".new";
        if (!WriteWholeFile(beside, replacement) || rename(beside.c_str(), victim.c_str()) != 0)
            ADD_FAILURE() << "cannot rename onto " << victim;
        break;
    }
    case FaultKind::RemoveFolder:
        RemoveTree(victim);
        break;
    }
}

// [SECTION] Host files

std::string RealPath(const std::string& path)
{
    char buffer[PATH_MAX];
    // A path that cannot be resolved, such as one that does not exist, comes back as it was given.
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

void RemoveTree(const std::string& path)
{
    struct stat info;
    // lstat does not follow links, so a link to a folder is itself removed and the folder it leads
    // to keeps its content. A path that is not there is no error.
    if (lstat(path.c_str(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        // rmdir takes only an empty folder, so the content goes first. The names are collected
        // before anything is deleted, so no listing is open while its folder changes.
        for (const std::string& name : NamesIn(path))
            RemoveTree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// The names come in whatever order the file system gives them. A folder that cannot be opened
// gives the same empty result as one with nothing in it.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        return names;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(listing);
    return names;
}

namespace {

bool SetImmutable(const std::string& path, bool on)
{
    // Read-only access is enough for the attribute calls, and needed to clear the flag again,
    // since an immutable file cannot be opened for writing.
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    int flags = 0;
    bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Changes one bit of the flags just read, so the path's other attributes survive.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(descriptor);
    return done;
}

}  // namespace

// Permission bits do not stop a superuser, so for one the path is made immutable instead, which
// not every file system or container allows; false then lets the test skip. For other users a
// folder at 0500 can still be entered and listed, but no name in it can be added, replaced or
// removed.
bool LockPath(const std::string& path)
{
    if (geteuid() != 0) {
        struct stat info;
        if (stat(path.c_str(), &info) != 0)
            return false;
        return chmod(path.c_str(), S_ISDIR(info.st_mode) ? 0500 : 0400) == 0;
    }
    return SetImmutable(path, true);
}

// Does no harm to a path that was never locked or is gone, so a test can call it whichever fault
// it made. A lock left on would keep the temporary tree from being deleted.
void UnlockPath(const std::string& path)
{
    if (geteuid() == 0)
        SetImmutable(path, false);
    else
        chmod(path.c_str(), 0700);
}

// [SECTION] Devices and runs

void FaultDeviceTest::SetUp()
{
    ASSERT_FALSE(temporary.Path().empty());
    root = RealPath(temporary.MakeFolder("root"));
    // Beside the root and not in it, so the settings never turn up in the folders the device
    // lists.
    state = RealPath(temporary.Path()) + "/state";
    settings = state + "/settings";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);  // a given store makes no folder for itself
    DeviceOptions options = {};
    options.headless = true;
    options.deviceRoot = root.c_str();
    options.settingsFile = settings.c_str();
    ASSERT_TRUE(OpenDevice(&options));
    ResetAppState();
}

// Faults are disarmed first so that none strikes during the cleanup. Threads are waited for before
// the folder list and state are cleared, and the device closes last.
void FaultDeviceTest::TearDown()
{
    DisarmFaults();
    FailSettingsWritesAfter(-1);
    WaitForAllThreads();
    ClearFolderList();
    ResetAppState();
    CloseDevice();
}

void FaultDeviceTest::SetCurrentFolder(const std::u16string& folder)
{
    // Strictly less, to leave room for the terminating zero. A failed assertion leaves only this
    // helper, and the calling test goes on with the folder unchanged.
    ASSERT_LT(folder.size(), size_t(PathCapacity));
    CopyWide(appState.currentFolder, folder.c_str());
}

std::u16string FaultDeviceTest::CurrentFolder() const
{
    return std::u16string(appState.currentFolder);
}

void FaultDeviceTest::FinishThumbnails()
{
    // The wait has to come first: storing earlier would miss thumbnails still being made.
    WaitForAllThreads();
    StoreFinishedThumbnails();
}

// Runs the program in a forked process, so what prepare sets up there cannot leak into the test or
// its later runs. Gives the program's exit code, or -1 when the script cannot be written, the fork
// fails or a signal ends the child.
int RunProgramInChild(const std::string& deviceRoot, const std::string& settingsFile,
                      const std::string& shotsFolder, const std::string& script,
                      const std::function<void()>& prepare)
{
    // Next to the shots folder, which must exist for the ".." to resolve. Each run removes its
    // script, so the next one can use the same name.
    std::string scriptFile = shotsFolder + "/../script-" + std::to_string(getpid());
    if (!WriteWholeFile(scriptFile, script))
        return -1;
    // Text still buffered at the fork would be in both processes and be printed twice, as the
    // child's exit flushes its copy.
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        alarm(120);  // a hang ends the child, and the test sees a signal
        prepare();
        ResetAppState();
        std::vector<std::string> arguments = {"varnok-viewer", "--headless", "--script",
                                              scriptFile,      "--shots",    shotsFolder,
                                              "--settings",    settingsFile, deviceRoot};
        // These pointers lead into the strings of arguments, which must not change or go away
        // while the program runs. The closing null is not counted in the argument count.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int result = RunDevice(static_cast<int>(arguments.size()), argv.data(), AppMain);
        std::exit(result);  // exit, not _exit: the leak checker looks at the child too
    }
    int status = 0;
    waitpid(child, &status, 0);
    unlink(scriptFile.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
