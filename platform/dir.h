// Folder creation with every missing folder above it.
#ifndef ZIPEX_PLATFORM_DIR_H
#define ZIPEX_PLATFORM_DIR_H

#include <cstddef>

#include "base/sizes.h"

// 1 when the folder exists at the end (created now or already there), 0 when it was not made.
// Converts the path with NameToOem first.
int DirCreatePath(const char* path);
// The same on an already converted path; recursive, creating the missing folders nearest the
// root first.
int DirCreateChain(const char* path);

// Folders that one extraction has made, or found to be folders that are no link, junction or
// device, in the system's spelling: while nothing has changed them they need not be looked at
// again. The loop keeps one for a whole call and decides when to forget it. Its few slots are
// reused in turn, so that it stays small whatever the archive; a folder that no longer has a
// slot is simply looked at again.
constexpr int DirKnownSlots = 16;
struct DirKnownFolders {
    char paths[DirKnownSlots][MaxPathLength + 1];
    int used;
    int next;  // the slot taken next once all are used
};
void DirKnownForget(DirKnownFolders& known);

// What a walk over the folders of a path found.
enum class DirWalk {
    AllFolders,  // each part is a folder, none special; each is now known
    Missing,     // the walk ended at a part that does not exist or is no folder: nothing
                 // below it exists either
    Special,     // a part is a symbolic link, a junction or a device: nothing may be created
                 // or written through it
};
// Walks the folders of path from the byte at start on: each part up to the separator behind
// it, so that every folder is judged by its own attributes, not by those of what a link in it
// leads to; with last, path's last part too. The part before start (the destination a host
// chose) is not looked at. A part that known holds counts as looked at; every part found to be
// a folder joins it. A path that cannot be spelled for the system is Special. Converts the
// path with NameToOem first.
DirWalk DirWalkFolders(const char* path, size_t start, bool last, DirKnownFolders& known);
// One folder: 0 on success, -1 on failure with errno ENOENT (nothing there), EACCES
// (something there) or ELOOP (a folder on the way is a link, SystemFailureIsLinkOnTheWay).
int DirCreate(const char* path);

#endif
