// Opening files and folders beneath the device root's descriptor.
//
// OpenDevice opens the root folder once and keeps its descriptor until CloseDevice. Every name
// below it is resolved from that descriptor, one step after another on descriptors already
// held, so a link or folder swapped in at any moment cannot lead a step outside: there is no
// path text resolved twice, no check apart from the use.
//
// The kernel does it with openat2 and RESOLVE_BENEATH where it can. Where it cannot (a kernel
// without the call, a seccomp filter that refuses it) or will not (an absolute link, which
// RESOLVE_BENEATH always refuses, or a rename racing a ".."), the walk below does it: one openat
// per name with O_NOFOLLOW, each link read and followed by the walk itself, ".." taken back
// along the folders it entered, and nothing ever above the root. Links that stay inside the root
// are followed, absolute ones included; any other is refused. The walk costs what the kernel's
// resolution does, one look-up per name and one read per link followed, so a chain of absolute
// links costs in proportion to its links.
//
// What no descriptor can tell: a folder moved out of the root while a path goes through it.
// That takes a rename from inside the root to a place outside it, on the same file system.
#include "platform/Internal.h"
#include "platform/TestHooks.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Links followed in one resolution before it is refused, as the kernel's own limit.
constexpr int MaxLinksFollowed = 40;
// Tries of openat2 that a racing rename elsewhere made give up, before the walk takes over.
constexpr int KernelAttempts = 3;

// False once the kernel has said it has no openat2 (or a filter refuses it).
std::atomic<bool> kernelResolves{true};
// Tests only: every resolution takes the walk (ForceRootWalk).
std::atomic<bool> walkForced{false};

// The names of a '/'-separated path; empty names and "." are dropped, but a path that ends in
// "/" or "." keeps one "." last: what comes before it must be a folder.
void AppendNames(const std::string& path, std::vector<std::string>* names)
{
    size_t start = 0;
    bool endsInFolder = false;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string name = path.substr(start, end - start);
        endsInFolder = name.empty() || name == ".";
        if (!endsInFolder)
            names->push_back(std::move(name));
        start = end + 1;
    }
    if (endsInFolder && !path.empty())
        names->push_back(".");
}

#ifdef VARNOK_TEST_HOOKS
std::atomic<int64_t> linkReads{0};
std::atomic<int64_t> walkSteps{0};
void CountLinkRead()
{
    linkReads.fetch_add(1, std::memory_order_relaxed);
}
void CountWalkStep()
{
    walkSteps.fetch_add(1, std::memory_order_relaxed);
}
#else
void CountLinkRead() {}
void CountWalkStep() {}
#endif

// The text of the link `name` in `folder`, one look-up of the name in the folder held. False
// when `name` is no link (or is gone).
bool ReadLinkIn(int folder, const std::string& name, std::string* text)
{
    char buffer[PATH_MAX];
    ssize_t length = readlinkat(folder, name.c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return false;
    CountLinkRead();
    text->assign(buffer, static_cast<size_t>(length));
    return true;
}

// A link's target as names below the root: relative targets as they stand, absolute ones only
// when they name the root or a path under it. False for one that leads out.
bool LinkTargetBelowRoot(const std::string& target, std::string* relative, bool* fromRoot)
{
    *fromRoot = target[0] == '/';
    if (!*fromRoot) {
        *relative = target;
        return true;
    }
    const std::string& root = device.deviceRoot;
    if (root == "/") {
        *relative = target;
        return true;
    }
    if (target.compare(0, root.size(), root) != 0 ||
        (target.size() > root.size() && target[root.size()] != '/'))
        return false;
    *relative = target.substr(root.size());
    return true;
}

// Where a walk beneath a folder stopped when it had to go on from the root (a step above the
// folder, or an absolute link): the names from the folder to that step or link (the folders
// entered, then it, then what was left), and the links it had followed before it.
struct Climb {
    bool climbed;
    std::string rest;
    int linksFollowed;
};

// Opens `path` beneath `start`: the root, or (with `climb`) a folder of it, where a step above
// the folder or an absolute link fills *climb and refuses: the caller then goes on from the
// root through the folder's names and the rest, the links of both counted, as the kernel's
// resolution from the root counts them. `linksBefore` links are already followed.
//
// Each name is looked up once, each link read once, as the kernel does: the folders entered are
// kept by name, so a link whose target goes back through them (an absolute link naming a folder
// the walk is in) steps from the folder it holds rather than opening the way again from the
// root.
int Walk(int start, const std::string& path, int flags, int linksBefore = 0, Climb* climb = nullptr,
         int* linksAtEnd = nullptr)
{
    struct Entered {
        std::string name;
        int folder;
    };
    std::vector<Entered> entered;  // folders entered below `start`, innermost last
    auto current = [&] { return entered.empty() ? start : entered.back().folder; };
    auto leaveTo = [&](size_t kept) {
        while (entered.size() > kept) {
            close(entered.back().folder);
            entered.pop_back();
        }
    };
    std::vector<std::string> pending;  // names still to take, the next one last
    AppendNames(path, &pending);
    std::vector<std::string> reversed(pending.rbegin(), pending.rend());
    pending.swap(reversed);
    // What the step opens: the last name with the caller's flags, a folder on the way.
    bool describing = (flags & O_PATH) && !(flags & O_DIRECTORY);

    int linksFollowed = linksBefore;
    int result = -1;
    bool refused = false;
    // Below a folder: refuses, and tells the caller to go on from the root at `first`.
    auto climbOut = [&](const std::string& first, int linksBeforeFirst) {
        refused = true;
        if (!climb || start == device.rootFolder)
            return;
        climb->climbed = true;
        climb->linksFollowed = linksBeforeFirst;
        climb->rest.clear();
        for (const Entered& folder : entered)  // where the walk is, below the folder
            climb->rest += folder.name + "/";
        climb->rest += first;
        for (auto next = pending.rbegin(); next != pending.rend(); ++next)
            climb->rest += "/" + *next;
    };
    while (!pending.empty() && !refused) {
        std::string name = std::move(pending.back());
        pending.pop_back();
        bool last = pending.empty();
        if (name == ".")
            continue;  // the folder it is in (the end below opens it when it is the last)
        if (name == "..") {
            if (entered.empty())
                climbOut("..", linksFollowed);  // above the root, or above the folder
            else
                leaveTo(entered.size() - 1);
            continue;
        }
        CountWalkStep();
        std::string target;
        // A last name opened as a path is most often a link in a listing: asked as one first,
        // so that a link costs one look-up; anything else is opened after.
        bool isLink = last && describing && ReadLinkIn(current(), name, &target);
        if (!isLink) {
            int stepFlags = last ? flags : O_PATH | O_DIRECTORY;
            int opened = openat(current(), name.c_str(), stepFlags | O_NOFOLLOW | O_CLOEXEC);
            bool openedLink = false;
            if (opened >= 0 && (stepFlags & O_PATH) && !(stepFlags & O_DIRECTORY)) {
                // O_PATH with O_NOFOLLOW opens a link itself rather than failing.
                struct stat info;
                openedLink = fstat(opened, &info) == 0 && S_ISLNK(info.st_mode);
                if (openedLink)
                    close(opened);
            }
            if (opened >= 0 && !openedLink) {
                if (last) {
                    result = opened;
                    break;
                }
                entered.push_back(Entered{std::move(name), opened});
                continue;
            }
            isLink = ReadLinkIn(current(), name, &target);
        }
        std::string relative;
        bool fromRoot = false;
        if (!isLink || ++linksFollowed > MaxLinksFollowed ||
            !LinkTargetBelowRoot(target, &relative, &fromRoot)) {
            refused = true;
            continue;
        }
        std::vector<std::string> names;
        AppendNames(relative, &names);
        size_t kept = entered.size();
        if (fromRoot && start != device.rootFolder) {
            climbOut(name, linksFollowed - 1);  // read again from the root
            continue;
        }
        if (fromRoot) {
            // The folders already entered that begin the target are stepped from, not opened
            // again.
            kept = 0;
            while (kept < entered.size() && kept + 1 < names.size() &&
                   entered[kept].name == names[kept])
                kept++;
            leaveTo(kept);
            names.erase(names.begin(), names.begin() + static_cast<long>(kept));
        }
        pending.insert(pending.end(), names.rbegin(), names.rend());
    }
    // A path that ends at a folder it has entered (or the root): that folder itself.
    if (result < 0 && !refused && pending.empty())
        result = openat(current(), ".", flags | O_CLOEXEC);
    leaveTo(0);
    if (linksAtEnd)
        *linksAtEnd = linksFollowed;
    return result;
}

// openat2 beneath `folder`. -1 with `fallBack` set when the walk must decide instead.
int OpenByKernel(int folder, const std::string& path, int flags, bool* fallBack)
{
    *fallBack = false;
    open_how how = {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long opened = -1;
    // A ".." gives up (EAGAIN) when a rename anywhere in the system raced it: tried again a
    // few times before the walk takes over.
    for (int attempt = 0; attempt < KernelAttempts; attempt++) {
        opened = syscall(SYS_openat2, folder, path.empty() ? "." : path.c_str(), &how, sizeof how);
        if (opened >= 0 || errno != EAGAIN)
            break;
    }
    if (opened >= 0)
        return static_cast<int>(opened);
    if (errno == ENOSYS || errno == EPERM) {
        kernelResolves.store(false);
        *fallBack = true;
    } else if (errno == EXDEV || errno == EAGAIN) {
        *fallBack = true;  // an absolute link or a step above `folder`, or a racing rename
    }
    return -1;
}

}  // namespace

#ifdef VARNOK_TEST_HOOKS
void ForceRootWalk(bool forced)
{
    walkForced.store(forced);
}

int64_t RootWalkLinkReads()
{
    return linkReads.load();
}

int64_t RootWalkSteps()
{
    return walkSteps.load();
}
#endif

bool OpenRootFolder()
{
    device.rootFolder = open(device.deviceRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return device.rootFolder >= 0;
}

void CloseRootFolder()
{
    if (device.rootFolder >= 0)
        close(device.rootFolder);
    device.rootFolder = -1;
}

int OpenBeneathRoot(const std::string& names, int flags)
{
    if (device.rootFolder < 0)
        return -1;
    if (!walkForced.load() && kernelResolves.load()) {
        bool fallBack = false;
        int opened = OpenByKernel(device.rootFolder, names, flags, &fallBack);
        if (opened >= 0 || !fallBack)
            return opened;
    }
    return Walk(device.rootFolder, names, flags);
}

namespace {

// A name in an open folder of the root: beneath that folder first, as the kernel's
// RESOLVE_BENEATH does, and from the root only when its link climbs out of the folder.
int WalkFromFolder(int folder, const std::string& folderNames, const std::string& name, int flags,
                   int linksBefore = 0)
{
    Climb climb = {false, "", 0};
    int opened = Walk(folder, name, flags, linksBefore, &climb);
    if (opened >= 0 || !climb.climbed)
        return opened;
    // On from the root where the walk stopped: the folder's names, then what was left.
    return Walk(device.rootFolder,
                folderNames.empty() ? climb.rest : folderNames + "/" + climb.rest, flags,
                climb.linksFollowed);
}

}  // namespace

int OpenBeneathFolder(int folder, const std::string& folderNames, const std::string& name,
                      int flags)
{
    if (!walkForced.load() && kernelResolves.load()) {
        bool fallBack = false;
        int opened = OpenByKernel(folder, name, flags, &fallBack);
        if (opened >= 0 || !fallBack)
            return opened;
        return OpenBeneathRoot(folderNames.empty() ? name : folderNames + "/" + name, flags);
    }
    return WalkFromFolder(folder, folderNames, name, flags);
}

namespace {

// The links a folder's names follow from the root; -1 when they no longer lead to a folder.
int CountFolderLinks(const std::string& folderNames)
{
    int links = 0;
    int folder = Walk(device.rootFolder, folderNames, O_PATH | O_DIRECTORY, 0, nullptr, &links);
    if (folder < 0)
        return -1;
    close(folder);
    return links;
}

}  // namespace

int OpenListedLink(int folder, const std::string& folderNames, const std::string& name, int flags,
                   int* folderLinks)
{
    // The kernel first: most links stay in their folder.
    bool byKernel = !walkForced.load() && kernelResolves.load();
    if (byKernel) {
        bool fallBack = false;
        int opened = OpenByKernel(folder, name, flags, &fallBack);
        if (opened >= 0 || !fallBack)
            return opened;
    }
    std::string text;
    if (!ReadLinkIn(folder, name, &text))
        return OpenBeneathFolder(folder, folderNames, name, flags);  // no link (any more)
    std::string relative;
    bool fromRoot = false;
    if (!LinkTargetBelowRoot(text, &relative, &fromRoot))
        return -1;
    if (!fromRoot) {
        if (byKernel)  // it climbs out of the folder: from the root, as OpenBeneathFolder does
            return OpenBeneathRoot(folderNames.empty() ? name : folderNames + "/" + name, flags);
        return WalkFromFolder(folder, folderNames, text, flags, 1);
    }
    // Absolute: taken from the root at once, as the kernel's resolution from the root would
    // come to it, the folder's own links counted.
    if (*folderLinks < 0)
        *folderLinks = CountFolderLinks(folderNames);
    if (*folderLinks < 0 || *folderLinks + 1 > MaxLinksFollowed)
        return -1;
    return Walk(device.rootFolder, relative, flags, *folderLinks + 1);
}
