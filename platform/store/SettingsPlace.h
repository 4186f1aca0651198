// Where the settings store's text is: the store's path followed while its name is a symbolic
// link, to a folder held open and a name in it. A store kept in a managed folder and linked
// into place is then written as the file the link names, so the link stays a link.
#pragma once

#include <string>

struct StorePlace {
    int folder = -1;         // open while the place is known
    std::string folderPath;  // the folder as a path, for messages
    std::string name;        // in the folder: not a link when the place was found
    int links = 0;           // followed to get here

    StorePlace() = default;
    StorePlace(const StorePlace&) = delete;
    StorePlace& operator=(const StorePlace&) = delete;
    ~StorePlace();
};

// Follows `path` while its name is a link, each step from the folder the link is in. True when
// the place's name is not a link: a file, something else, or nothing yet (a new store there).
// False with errno: ENOENT when a folder on the way is missing (folderPath names it), ELOOP for
// a loop or too long a chain of links, EISDIR for a name that can only be a folder ("x/", "..").
// Any place held before is let go.
bool FindStorePlace(const std::string& path, StorePlace* place);

// The place's name as a path.
std::string PlacePath(const StorePlace& place);

// The folder part of a path ("." when it has none) and its last name.
std::string FolderOfPath(const std::string& path);
std::string LastNameOfPath(const std::string& path);
