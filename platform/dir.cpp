// Folder creation with every missing folder above it, nearest the root first, and the walk
// over the folders of a path.
#include "platform/dir.h"

#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/path.h"
#include "platform/system.h"

namespace {

SystemFailure lastCreateFailure = {SystemFailureKind::None, 0};
// What DirCreate found at the path after a failed attempt, so that its caller need not ask
// the system a second time.
PathKind lastCreateKind = PathKind::Nothing;

bool IsFile(PathKind kind) {
    return kind != PathKind::Nothing && kind != PathKind::Folder && kind != PathKind::FolderLink;
}

// After a failed DirCreate: something is there, and it is no file, so the folder stands.
bool FolderStandsAfterCreate() { return errno == EACCES && !IsFile(lastCreateKind); }

}  // namespace

int DirCreatePath(const char* path) {
    // A link that stopped an earlier creation says nothing about this one.
    if (SystemFailureIsLinkOnTheWay(lastCreateFailure)) {
        lastCreateFailure = {SystemFailureKind::None, 0};
    }
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return 0;
    return DirCreateChain(name);
}

// Tries the folder itself first; only when nothing is there does it make the parent (by the
// same rule) and try again. A drive ends the walk: its folder part is the drive itself (D: of
// D:\a), which exists as the drive's current folder. Another process (or another extraction)
// may make the folder between the two tries: a folder there is what was asked for.
int DirCreateChain(const char* path) {
    if (*path == '\0') return 1;
    if (std::strlen(path) > MaxPathLength) return 0;
    if (DirCreate(path) == 0) return 1;
    if (errno == EACCES) return FolderStandsAfterCreate() ? 1 : 0;
    if (errno != ENOENT) return 0;
    char parent[MaxPathLength + 1];
    char name[MaxPathLength + 1];
    PathSplit(path, parent, name);
    // No parent to make (a single name), or a path ending in a backslash: nothing to recurse on.
    if (parent[0] == '\0' || name[0] == '\0') return 0;
    if (DirCreateChain(parent) == 0) return 0;
    if (DirCreate(path) == 0) return 1;
    return FolderStandsAfterCreate() ? 1 : 0;
}

namespace {

bool DirIsKnown(const DirKnownFolders& known, const char* name) {
    for (int slot = 0; slot < known.used; ++slot) {
        if (std::strcmp(known.paths[slot], name) == 0) return true;
    }
    return false;
}

void DirRemember(DirKnownFolders& known, const char* name) {
    int slot = known.used;
    if (slot < DirKnownSlots) {
        ++known.used;
    } else {
        slot = known.next;
        known.next = (known.next + 1) % DirKnownSlots;
    }
    PathCopy(known.paths[slot], name);
}

// One part of a walk: name is the path up to it, in the system's spelling.
DirWalk DirLookAt(const char* name, DirKnownFolders& known) {
    if (DirIsKnown(known, name)) return DirWalk::AllFolders;
    const PathKind kind = SystemKindAt(name);
    // A folder above this part is a link now, though the walk may have known it as a folder.
    if (kind == PathKind::Nothing) {
        return SystemFailureIsLinkOnTheWay(SystemFailureNow()) ? DirWalk::Special : DirWalk::Missing;
    }
    if (PathKindIsSpecial(kind)) return DirWalk::Special;
    if (kind != PathKind::Folder) return DirWalk::Missing;
    DirRemember(known, name);
    return DirWalk::AllFolders;
}

}  // namespace

void DirKnownForget(DirKnownFolders& known) {
    known.used = 0;
    known.next = 0;
}

DirWalk DirWalkFolders(const char* path, size_t start, bool last, DirKnownFolders& known) {
    char name[MaxPathLength + 1];
    // A path that cannot even be spelled for the system is not walked into either.
    if (!NameForSystem(name, path) || start > std::strlen(name)) return DirWalk::Special;
    char* const first = name + start;
    if (SystemFoldersArePlain(name, start, last)) return DirWalk::AllFolders;
    for (char* p = first; *p != '\0'; p = PathNextChar(p)) {
        if (*p != '\\' || p == first) continue;
        *p = '\0';
        const DirWalk part = DirLookAt(name, known);
        *p = '\\';
        if (part != DirWalk::AllFolders) return part;
    }
    if (!last || *first == '\0') return DirWalk::AllFolders;
    return DirLookAt(name, known);
}

// The system's own error code is not consulted: what matters is whether something is there.
int DirCreate(const char* path) {
    if (SystemCreateFolder(path)) return 0;
    lastCreateFailure = SystemFailureNow();
    if (SystemFailureIsLinkOnTheWay(lastCreateFailure)) {
        lastCreateKind = PathKind::Nothing;
        errno = ELOOP;
        return -1;
    }
    lastCreateKind = SystemKindAt(path);
    errno = lastCreateKind == PathKind::Nothing ? ENOENT : EACCES;
    return -1;
}

SystemFailure DirLastCreateFailure() { return lastCreateFailure; }
