// Device paths resolved beneath the root through a tree of folders, files and links made from
// the input, inside the device root and in a folder beside it.
//
// What must hold: no open, byte stream or folder search ever reaches anything outside the root
// (every file outside holds "OUT" and every folder outside a file "xmark", while inside files
// hold "IN" and no inside name starts with 'x'), and the kernel's resolution and the walk agree
// on every path: the same files open with the same bytes, the same folders list the same items.
#include "fuzz/FuzzSupport.h"
#include "platform/Internal.h"
#include "platform/TestHooks.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MaxEntries = 24;     // folders, files and links made from one input
constexpr size_t MaxTargetNames = 6;  // names in one link's target
constexpr size_t MaxPathNames = 8;    // names in one device path
constexpr size_t MaxPaths = 16;       // device paths tried on one tree
const char* const InsideContent = "IN";
const char* const OutsideContent = "OUT";
const char* const OutsideMark = "xmark";

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool More() const { return at < size; }
    unsigned Next() { return at < size ? data[at++] : 0; }
};

void Empty(const std::string& path);

struct Places {
    std::string base;     // holds root/, outside/ and the settings file
    std::string root;     // the device root
    std::string outside;  // beside it
};

const Places& OpenLinkTreeDevice()
{
    static Places places;
    if (!places.base.empty())
        return places;
    const char* shared = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    char pattern[256];
    std::snprintf(pattern, sizeof pattern, "%s/varnok-links-XXXXXX", shared);
    Require(mkdtemp(pattern) != nullptr, "no temporary folder");
    places.base = pattern;
    places.root = places.base + "/root";
    places.outside = places.base + "/outside";
    Require(mkdir(places.root.c_str(), 0755) == 0 && mkdir(places.outside.c_str(), 0755) == 0,
            "no folders");
    static std::string settings = places.base + "/settings";
    DeviceOptions options = {};
    options.deviceRoot = places.root.c_str();
    options.settingsFile = settings.c_str();
    options.headless = true;
    Require(OpenDevice(&options), "the device does not open");
    std::atexit([] {
        CloseDevice();
        Empty(places.base);
        rmdir(places.base.c_str());
    });
    return places;
}

// Removes everything inside `folder` (links themselves, never what they name).
void EmptyFolder(int folder)
{
    DIR* listing = fdopendir(dup(folder));
    if (!listing)
        return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(listing);
    for (const std::string& name : names) {
        struct stat info;
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (inner >= 0) {
                EmptyFolder(inner);
                close(inner);
            }
            unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(folder, name.c_str(), 0);
        }
    }
}

void Empty(const std::string& path)
{
    int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    Require(folder >= 0, "a base folder is gone");
    EmptyFolder(folder);
    close(folder);
}

void WriteText(const std::string& path, const char* text)
{
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (file < 0)
        return;
    ssize_t written = write(file, text, std::string(text).size());
    (void)written;
    close(file);
}

const char* const InsideNames[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
const char* const TargetNames[] = {"..", "..", ".",  "",   "a",    "b",
                                   "c",  "d",  "xa", "xb", "root", "outside"};
const char* const PathNames[] = {"a", "b", "c", "d", "e", "f", "g", "h", "xa", "root", ".."};

// Builds the tree: each entry a folder, a file or a link (relative or absolute) in a folder
// made before it, inside the root (names a..h) or outside (names xa..xh).
void BuildTree(Reader* input, const Places& places)
{
    std::vector<std::string> folders[2] = {{places.root}, {places.outside}};
    size_t entries = input->Next() % (MaxEntries + 1);
    for (size_t i = 0; i < entries && input->More(); i++) {
        unsigned op = input->Next();
        unsigned kind = op & 3;
        int side = op >> 2 & 1;
        std::string name = InsideNames[op >> 3 & 7];
        if (side == 1)
            name = "x" + name;
        const std::vector<std::string>& sideFolders = folders[side];
        std::string path = sideFolders[input->Next() % sideFolders.size()] + "/" + name;
        if (kind == 0) {
            if (mkdir(path.c_str(), 0755) == 0) {
                folders[side].push_back(path);
                if (side == 1)
                    WriteText(path + "/" + OutsideMark, OutsideContent);
            }
        } else if (kind == 1) {
            WriteText(path, side == 1 ? OutsideContent : InsideContent);
        } else {
            std::string target;
            if (kind == 3) {
                const std::string starts[] = {places.root, places.outside, places.base, ""};
                target = starts[input->Next() % 4] + "/";
            }
            size_t names = input->Next() % (MaxTargetNames + 1);
            for (size_t n = 0; n < names; n++) {
                if (n > 0)
                    target += "/";
                target += TargetNames[input->Next() % std::size(TargetNames)];
            }
            if (target.empty())
                target = ".";
            if (symlink(target.c_str(), path.c_str()) != 0)
                continue;
        }
    }
}

struct Reached {
    std::string file;    // the bytes read, or "-" when not opened
    std::string stream;  // the same by byte stream
    std::map<std::u16string, std::pair<uint32_t, uint32_t>> items;  // attributes, size
    bool listed = false;
};

std::string ReadFile(const std::u16string& path)
{
    FileHandle file = OpenFileOf(path.c_str(), AccessRead, ShareRead, nullptr, OpenExisting,
                                 AttributeNormal, NoHandle);
    if (file == InvalidHandle)
        return "-";
    char buffer[16];
    uint32_t got = 0;
    std::string bytes;
    while (ReadFromFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseFileHandle(file);
    return bytes;
}

std::string ReadStream(const std::u16string& path)
{
    FILE* stream = OpenByteStream(path.c_str(), u"rb");
    if (!stream)
        return "-";
    char buffer[16];
    size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    CloseByteStream(stream);
    return std::string(buffer, got);
}

Reached Reach(const std::u16string& path)
{
    Reached reached;
    reached.file = ReadFile(path);
    reached.stream = ReadStream(path);
    FindItem item = {};
    SearchHandle search = FindFirstItem((path + u"\\*").c_str(), &item);
    if (search != InvalidHandle) {
        reached.listed = true;
        do {
            reached.items[item.name] = {item.attributes, item.sizeLow};
        } while (FindNextItem(search, &item));
        EndItemSearch(search);
    }
    return reached;
}

void CheckInside(const Reached& reached)
{
    Require(reached.file == "-" || reached.file == InsideContent, "a file outside was read");
    Require(reached.stream == "-" || reached.stream == InsideContent,
            "a byte stream outside was read");
    for (const auto& [name, described] : reached.items) {
        Require(name[0] != u'x', "a name outside was listed");
        if (!(described.first & AttributeFolder))
            Require(described.second == 2, "a file outside was listed by its size");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OpenLinkTreeDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Places& places = OpenLinkTreeDevice();
    Empty(places.root);
    Empty(places.outside);
    Reader input = {data, size, 0};
    BuildTree(&input, places);

    for (size_t p = 0; p < MaxPaths && input.More(); p++) {
        std::u16string path;
        size_t names = input.Next() % (MaxPathNames + 1);
        for (size_t n = 0; n < names; n++) {
            path += u"\\";
            for (const char* c = PathNames[input.Next() % std::size(PathNames)]; *c; c++)
                path.push_back(static_cast<char16_t>(*c));
        }
        ForceRootWalk(false);
        Reached byKernel = Reach(path);
        ForceRootWalk(true);
        Reached byWalk = Reach(path);
        ForceRootWalk(false);
        CheckInside(byKernel);
        CheckInside(byWalk);
        Require(byKernel.file == byWalk.file && byKernel.stream == byWalk.stream,
                "the kernel and the walk open different files");
        Require(byKernel.listed == byWalk.listed && byKernel.items == byWalk.items,
                "the kernel and the walk list differently");
    }
    return 0;
}
