// Paths below a destination, resolved beneath an open descriptor of it: every folder on the
// way is entered from the one above it and never through a symbolic link, so that a folder
// swapped for a link while a run goes on is refused rather than followed, however long ago it
// was looked at. The destination itself is the caller's choice and is opened following links.
// Paths are in the system's spelling (slashes).
#ifndef ZIPEX_PLATFORM_POSIX_BENEATH_H
#define ZIPEX_PLATFORM_POSIX_BENEATH_H

#include <climits>
#include <cstddef>

// A destination: its path with a slash at the end ("" for the current folder), and its
// descriptor once a path below it has been resolved (-1 until then, and again once forgotten).
// The folder last reached below it stays open with its path, so that the calls about one
// member (look, create, rename, mode) resolve its way once; it is let go with the root, or on
// its own with BeneathRootForgetHeld.
struct BeneathRoot {
    char prefix[PATH_MAX];
    size_t length = 0;
    bool named = false;
    int folder = -1;
    char heldPath[PATH_MAX] = {};  // below the destination, as it was asked for
    int held = -1;
    int heldBorrowers = 0;  // places that use the held folder now: it is not let go under them
};

// Names the destination below which paths are resolved (null: none, every path is used as it
// stands); a descriptor held for an earlier name is closed.
void BeneathRootName(BeneathRoot* root, const char* destination);
// Closes the descriptor, so that the next path below the destination opens it afresh (the
// destination may have been changed by whoever chose it).
void BeneathRootRefresh(BeneathRoot* root);
// Lets go of the folder held below the destination: the next path's way is walked afresh, so
// that a folder swapped for a link since is met. The destination's descriptor stays.
void BeneathRootForgetHeld(BeneathRoot* root);

// Where a path's last part lies: a folder descriptor (AT_FDCWD for a path not below the
// destination, used as it stands; the root's own or its held folder otherwise, valid until the
// root lets go of it) and the part's name in it.
struct BeneathPlace {
    int folder;
    const char* name;
    int opened;             // the descriptor to close, or -1
    BeneathRoot* borrowed;  // the root whose held folder this is, or null
    char buffer[PATH_MAX];
};

// The place of path. False with errno set when it cannot be reached: ELOOP when a part on the
// way below the destination is a symbolic link, ENOENT or ENOTDIR when one is missing or no
// folder, EACCES for a part "..", which would leave the destination.
bool BeneathPlaceOf(BeneathRoot* root, const char* path, BeneathPlace* place);
// Closes what the place opened.
void BeneathPlaceRelease(BeneathPlace* place);

// Test selector: true resolves by the walk alone, as where the kernel has no openat2.
void BeneathSelectWalk(bool walk);

#endif
