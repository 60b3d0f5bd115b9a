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
struct BeneathRoot {
    char prefix[PATH_MAX];
    size_t length = 0;
    bool named = false;
    int folder = -1;
};

// Names the destination below which paths are resolved (null: none, every path is used as it
// stands); a descriptor held for an earlier name is closed.
void BeneathRootName(BeneathRoot* root, const char* destination);
// Closes the descriptor, so that the next path below the destination opens it afresh (the
// destination may have been changed by whoever chose it).
void BeneathRootRefresh(BeneathRoot* root);

// Where a path's last part lies: a folder descriptor (AT_FDCWD for a path not below the
// destination, used as it stands) and the part's name in it.
struct BeneathPlace {
    int folder;
    const char* name;
    int opened;  // the descriptor to close, or -1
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
