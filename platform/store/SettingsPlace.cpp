// Following the settings store's path to where its text is (SettingsPlace.h). Each link is read
// from the folder it is in and its target's folder opened from there, so the place found is one
// folder descriptor and a name: the store reads, checks and replaces the file there without
// looking the path up again.
#include "platform/store/SettingsPlace.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int LinksFollowed = 40;  // as many links as the kernel follows in one path

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The link's text; false when it cannot be read or does not fit a path.
bool ReadLinkAt(int folder, const std::string& name, std::string* text)
{
    char buffer[PATH_MAX];
    ssize_t length = readlinkat(folder, name.c_str(), buffer, sizeof buffer);
    if (length < 0)
        return false;
    if (static_cast<size_t>(length) == sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    text->assign(buffer, static_cast<size_t>(length));
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

StorePlace::~StorePlace()
{
    if (folder >= 0)
        close(folder);
}

std::string FolderOfPath(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastNameOfPath(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);  // npos + 1: the whole path
}

std::string PlacePath(const StorePlace& place)
{
    return JoinPath(place.folderPath, place.name);
}

bool FindStorePlace(const std::string& path, StorePlace* place)
{
    if (place->folder >= 0)
        close(place->folder);
    place->folderPath = FolderOfPath(path);
    place->name = LastNameOfPath(path);
    place->links = 0;
    place->folder = open(place->folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (place->folder < 0)
        return false;
    for (;;) {
        if (!IsPlainName(place->name)) {
            errno = EISDIR;
            return false;
        }
        struct stat info;
        if (fstatat(place->folder, place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(info.st_mode))
            return true;
        if (place->links == LinksFollowed) {
            errno = ELOOP;
            return false;
        }
        std::string target;
        if (!ReadLinkAt(place->folder, place->name, &target))
            return false;
        place->links++;
        place->name = LastNameOfPath(target);
        if (target.find('/') == std::string::npos)
            continue;  // beside the link
        std::string folder = FolderOfPath(target);
        place->folderPath = folder[0] == '/' ? folder : JoinPath(place->folderPath, folder);
        int next = openat(place->folder, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int error = errno;
        close(place->folder);
        place->folder = next;
        if (next < 0) {
            errno = error;
            return false;
        }
    }
}
